/*
 * Drives a publisher's frame thread. subscribe starts it on demand; run produces a frame each
 * period and hands it to every living subscriber outside the lock; the thread ends itself once no
 * subscriber remains or stop is called. Subscribers are held weakly, so a destroyed session simply
 * drops out of the list.
 */
#include "publisher.h"

#include <algorithm>
#include <utility>

namespace devsim {

Publisher::~Publisher() {
    stop();
}

void Publisher::stop() {
    {
        std::lock_guard lock(mutex_);
        // Setting the flag under the lock before notifying makes the wait predicate see it, and
        // subscribe refuses everybody afterwards so the thread never restarts.
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void Publisher::subscribe(const std::shared_ptr<Subscriber>& subscriber) {
    std::lock_guard lock(mutex_);
    if (stopping_) {
        return;
    }
    subscribers_.push_back(subscriber);
    joined_ = true;
    // A thread whose run ended on its own is still joinable and must be joined before a new one is
    // assigned.
    if (!running_) {
        if (thread_.joinable()) {
            thread_.join(); // the previous run has ended (running_ is false)
        }
        running_ = true;
        thread_ = std::thread([this] { run(); });
    }
}

void Publisher::unsubscribe(const Subscriber* subscriber) {
    std::lock_guard lock(mutex_);
    std::erase_if(subscribers_, [subscriber](const std::weak_ptr<Subscriber>& w) {
        const auto s = w.lock();
        return !s || s.get() == subscriber;
    });
}

void Publisher::run() {
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now();
    std::vector<std::shared_ptr<Subscriber>> targets;
    for (;;) {
        bool newSubscriber;
        {
            std::unique_lock lock(mutex_);
            std::erase_if(subscribers_, [](const std::weak_ptr<Subscriber>& w) { return w.expired(); });
            if (stopping_ || subscribers_.empty()) {
                running_ = false;
                return;
            }
            newSubscriber = std::exchange(joined_, false);
        }
        bool key = false;
        // produce runs without the lock, so subscribe and unsubscribe are never held up by
        // encoding a frame.
        const Message message = produce(newSubscriber, key);
        {
            std::lock_guard lock(mutex_);
            targets.clear();
            for (const auto& w : subscribers_) {
                if (auto s = w.lock()) {
                    targets.push_back(std::move(s));
                }
            }
        }
        if (message) {
            for (const auto& s : targets) {
                s->deliverLive(message, isAudio(), key);
            }
        }
        targets.clear();
        // Deadlines step by a fixed period from the previous one, so the rate does not drift. For
        // example, with a 40 ms period, falling more than 200 ms behind restarts the schedule from
        // now.
        next += period_;
        const auto now = Clock::now();
        if (next < now - period_ * 5) {
            next = now; // far behind (a slow machine): do not try to catch up in a burst
        }
        std::unique_lock lock(mutex_);
        wake_.wait_until(lock, next, [&] { return stopping_; });
    }
}

} // namespace devsim
