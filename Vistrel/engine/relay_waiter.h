// The relay time limit: a connection that runs through a relay is closed three minutes after its
// relay event. Each wait is a thread of its own that waits on its session's event (signalled at
// shutdown) and then asks the engine, by a posted message, to close the window; the request names
// the open it was started for, so it never closes a device opened later in that window.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vistrel {

class RelayWaiter {
public:
    // timeout: 180 s in the program; tests set a short one.
    explicit RelayWaiter(std::chrono::milliseconds timeout) : timeout_(timeout) {}
    ~RelayWaiter() { signalAll(); }
    RelayWaiter(const RelayWaiter&) = delete;
    RelayWaiter& operator=(const RelayWaiter&) = delete;

    // Starts a wait for a session (tag) and its open; expired(tag, openCount) runs on the waiting
    // thread when the time is up.
    void start(std::uintptr_t tag, std::uint64_t openCount,
               std::function<void(std::uintptr_t, std::uint64_t)> expired);
    // Releases every waiting thread at once without calling expired, and waits for them.
    void signalAll();
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    // Waits still running.
    std::size_t running();

private:
    std::chrono::milliseconds timeout_;
    std::mutex mutex_;
    std::condition_variable signalled_;
    bool shutdown_ = false;
    struct Wait {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Wait> waits_;
};

} // namespace vistrel
