// One thread that runs the library's non-media callbacks (events, parameter replies, search
// results) in order, so that network threads never wait for a caller's callback. Each task has
// an owner (an instance handle) that must be open; closing an owner drops its queued tasks and
// waits for its running one, so that no callback of that owner follows.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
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
    // Queues a task; dropped unless the owner is open. The queue is bounded: a caller that never
    // returns from its callbacks loses the oldest tasks, never memory.
    void post(std::uint32_t owner, std::function<void()> task);
    // No task of the owner runs after this returns (unless called from a task of that owner).
    void close(std::uint32_t owner);
    bool onDispatcherThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    struct Task {
        std::uint32_t owner;
        std::function<void()> run;
    };
    void loop();

    static constexpr std::size_t kMaxQueued = 65536;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Task> queue_;
    std::set<std::uint32_t> open_;
    std::uint32_t running_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace hl
