// The decoding workers every player shares: as many threads as cores by default (a setting), the
// players as tasks that do one step (a frame) per turn. Ready tasks take their turns in the order
// they became ready, the urgent ones (the enlarged or selected window) first, up to kUrgentRun in a
// row before an ordinary one; a task is
// queued once however often it is made ready, and a worker is woken only when a task becomes ready.
// The pool also tells how busy its workers were over the last second, for the players' overload
// modes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrell {

class DecodePool {
public:
    using Clock = std::chrono::steady_clock;

    class Task {
    public:
        // One step of work; whether more waits (the task then takes another turn later).
        virtual bool work() = 0;

    protected:
        ~Task() = default;
    };

    // A task's place in the pool, owned by the task's owner; add() before use, remove() before it goes.
    class Slot {
    private:
        friend class DecodePool;
        enum class State : std::uint8_t { Idle, Queued, Running };
        Task* task = nullptr;
        State state = State::Idle;
        bool again = false; // made ready while running
        bool urgent = false;
        bool removed = true;
    };

    static constexpr int kMaxWorkers = 16;
    static constexpr int kNice = 5; // the workers' niceness

    explicit DecodePool(int workers);
    ~DecodePool(); // every slot must have been removed
    DecodePool(const DecodePool&) = delete;
    DecodePool& operator=(const DecodePool&) = delete;

    // The pool of the library's players, with OMBRELL_DECODE_WORKERS workers or one per core.
    static DecodePool& shared();

    void add(Slot& slot, Task& task);
    // The task has work: it is given a turn (a removed slot is ignored).
    void ready(Slot& slot);
    void setUrgent(Slot& slot, bool urgent);
    // No step of the task runs once this returns (a running one is waited for).
    void remove(Slot& slot);

    // 1 to kMaxWorkers; fewer workers end when they are next idle.
    void setWorkers(int workers);
    int workers() const;
    // The share of the workers' time spent working, over the last whole second (0 to 1).
    double load() const;
    // When a player last stepped back from an overload mode (see OverloadGovernor).
    std::atomic<Clock::rep>& stepBackClock() { return stepBackClock_; }
    // Urgent turns in a row before an ordinary task gets one (an urgent window that always has
    // work does not stop the others).
    static constexpr int kUrgentRun = 8;

private:
    void run(int index);
    Slot* next();                                                   // under mutex_
    void queue(Slot& slot);                                         // under mutex_
    void countBusy(Clock::time_point start, Clock::time_point end); // under mutex_

    std::mutex workersMutex_; // one change of the workers at a time
    mutable std::mutex mutex_;
    std::condition_variable work_; // a task is ready, or the workers change
    std::condition_variable done_; // a step ended
    std::deque<Slot*> urgent_;
    std::deque<Slot*> normal_;
    std::vector<std::thread> threads_; // by worker index
    std::vector<bool> retire_;         // the worker of that index ends when idle
    int wanted_ = 0;
    bool stopping_ = false;

    Clock::time_point windowStart_ = Clock::now();
    Clock::duration busyInWindow_{};
    std::atomic<double> load_{0}; // (written under mutex_; read by every frame without it)
    int urgentRun_ = 0;           // urgent turns since the last ordinary one
    std::atomic<Clock::rep> stepBackClock_{0};
};

} // namespace ombrell
