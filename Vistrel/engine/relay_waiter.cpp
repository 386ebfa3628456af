/*
 * Runs one thread per relay wait, all sleeping on one condition variable that only signalAll
 * wakes. start reaps finished threads; signalAll releases and joins the rest, and after it no new
 * wait starts.
 */
#include "Vistrel/engine/relay_waiter.h"

#include <algorithm>

namespace vistrel {

void RelayWaiter::start(std::uintptr_t tag, std::uint64_t openCount,
                        std::function<void(std::uintptr_t, std::uint64_t)> expired) {
    std::lock_guard lock(mutex_);
    if (shutdown_) {
        return;
    }
    // Waits that have ended are joined here, so they never pile up.
    std::erase_if(waits_, [](Wait& w) {
        if (*w.done) {
            w.thread.join();
            return true;
        }
        return false;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The timeout is copied now, so setTimeout changes only later waits.
    std::thread thread([this, tag, openCount, expired = std::move(expired), timeout = timeout_, done] {
        std::unique_lock lock(mutex_);
        if (!signalled_.wait_for(lock, timeout, [this] { return shutdown_; })) {
            // expired runs without the mutex held, so it does not block start, running or
            // signalAll while it works.
            lock.unlock();
            expired(tag, openCount);
        }
        *done = true;
    });
    waits_.push_back(Wait{std::move(thread), done});
}

std::size_t RelayWaiter::running() {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(waits_.begin(), waits_.end(), [](const Wait& w) { return !*w.done; }));
}

void RelayWaiter::signalAll() {
    std::vector<Wait> waits;
    {
        std::lock_guard lock(mutex_);
        shutdown_ = true;
        waits.swap(waits_);
    }
    signalled_.notify_all();
    for (auto& w : waits) {
        w.thread.join();
    }
}

} // namespace vistrel
