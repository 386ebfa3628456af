/*
 * Keeps a map of pull-point subscriptions keyed by a number that only grows, all under one mutex.
 * One condition variable is signalled by notify, remove and close, and pull waits on it. create,
 * renew and pull first drop subscriptions whose end has passed. notify and remove do not drop
 * them, so an ended subscription can still queue alarms until one of those calls runs. Once close
 * has run, every pull returns without waiting.
 */
#include "onvif_pull_points.h"

namespace devsim {

void OnvifPullPoints::dropEnded() {
    const auto now = Clock::now();
    std::erase_if(subscriptions_, [&](const auto& s) { return s.second.ends <= now; });
}

int OnvifPullPoints::create(std::chrono::seconds termination) {
    std::lock_guard lock(mutex_);
    dropEnded();
    if (subscriptions_.size() >= kMaxSubscriptions) {
        // The map is ordered by number and numbers only grow, so begin() is the earliest-made
        // subscription still held; with eight held, a ninth create drops it.
        subscriptions_.erase(subscriptions_.begin()); // (the oldest number)
    }
    const int id = next_++;
    subscriptions_[id].ends = Clock::now() + termination;
    return id;
}

bool OnvifPullPoints::renew(int id, std::chrono::seconds termination) {
    std::lock_guard lock(mutex_);
    dropEnded();
    const auto s = subscriptions_.find(id);
    if (s == subscriptions_.end()) {
        return false;
    }
    s->second.ends = Clock::now() + termination;
    return true;
}

bool OnvifPullPoints::remove(int id) {
    std::lock_guard lock(mutex_);
    const bool removed = subscriptions_.erase(id) != 0;
    // Wakes any pull waiting on this number, whose predicate then finds it gone, so that pull
    // returns nothing instead of waiting out its time.
    changed_.notify_all();
    return removed;
}

std::optional<std::vector<std::uint16_t>> OnvifPullPoints::pull(int id, std::chrono::milliseconds wait,
                                                                std::size_t limit) {
    std::unique_lock lock(mutex_);
    dropEnded();
    if (subscriptions_.count(id) == 0) {
        return std::nullopt;
    }
    // Stops early on close, removal or a first alarm; on timeout the subscription still exists, so
    // the pull answers an empty list rather than nothing. A subscription that ended during the
    // wait is not dropped here.
    changed_.wait_for(lock, wait, [&] {
        const auto s = subscriptions_.find(id);
        return closed_ || s == subscriptions_.end() || !s->second.alarms.empty();
    });
    const auto s = subscriptions_.find(id);
    if (s == subscriptions_.end()) {
        return std::nullopt;
    }
    std::vector<std::uint16_t> taken;
    while (!s->second.alarms.empty() && taken.size() < limit) {
        taken.push_back(s->second.alarms.front());
        s->second.alarms.pop_front();
    }
    return taken;
}

void OnvifPullPoints::notify(std::uint16_t code) {
    std::lock_guard lock(mutex_);
    for (auto& [id, s] : subscriptions_) {
        // With 100 alarms queued the oldest is dropped first, so a subscription nobody pulls keeps
        // the newest 100.
        if (s.alarms.size() >= kMaxQueued) {
            s.alarms.pop_front();
        }
        s.alarms.push_back(code);
    }
    changed_.notify_all();
}

void OnvifPullPoints::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

} // namespace devsim
