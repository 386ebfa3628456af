// One thread that runs the library's non-media callbacks (events, parameter replies, search
// results) in order, so that network threads never wait for a caller's callback. Each task has
// an owner (an instance handle) that must be open; closing an owner drops its queued tasks and
// waits for its running one, so that no callback of that owner follows.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace hl {

class Dispatcher {
public:
    Dispatcher();
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    void open(std::uint32_t owner);
    // Queues a task; dropped unless the owner is open. What a device sends on its own (its
    // events) may wait only in a bounded number per owner: what a flooding device adds beyond it
    // is dropped, so the tasks of every other owner still run. The library's own (its events, the
    // answers to the caller's requests) are bounded by the library and those requests.
    enum class Origin { Device, Library };
    void post(std::uint32_t owner, std::function<void()> task, Origin origin);
    // No task of the owner starts after this returns; one that runs is waited for, at most for
    // `wait` (a caller's callback that never returns must not hang the close). From a task of that
    // owner it returns at once.
    // False when the owner's task still ran after the wait.
    bool close(std::uint32_t owner, std::chrono::milliseconds wait);
    // Ends the thread: true when it ended within `wait` (a task that never returns keeps it).
    bool stop(std::chrono::milliseconds wait);
    bool onDispatcherThread() const { return std::this_thread::get_id() == threadId_; }

    static constexpr std::size_t kMaxQueuedPerOwner = 256;

private:
    struct Task {
        std::uint32_t owner;
        Origin origin;
        std::function<void()> run;
    };
    void loop();

    static constexpr std::size_t kMaxQueued = 65536;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Task> queue_;
    std::set<std::uint32_t> open_;
    std::map<std::uint32_t, std::size_t> queued_; // a device's own tasks waiting, by owner
    std::size_t queuedFromDevices_ = 0;
    std::uint32_t running_ = 0;
    bool stopping_ = false;
    bool ended_ = false;
    std::thread thread_;
    std::thread::id threadId_; // kept when the thread is let go
};

} // namespace hl
