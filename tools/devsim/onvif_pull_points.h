// The pull-point subscriptions of a camera's ONVIF face: each a bounded queue of the camera's
// alarms since it was made, which PullMessages takes, waiting for the first one within its time.
// A subscription ends at its termination time unless renewed; the oldest goes when too many are
// made.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace devsim {

class OnvifPullPoints {
public:
    static constexpr std::size_t kMaxSubscriptions = 8;
    static constexpr std::size_t kMaxQueued = 100; // alarms a subscription keeps (the newest)

    // A new subscription's number.
    int create(std::chrono::seconds termination);
    bool renew(int id, std::chrono::seconds termination);
    bool remove(int id);
    // At most `limit` alarms of the subscription, waiting up to `wait` for the first; nothing when
    // there is no such subscription (or it ended).
    std::optional<std::vector<std::uint16_t>> pull(int id, std::chrono::milliseconds wait, std::size_t limit);
    // An alarm of the camera, for every subscription.
    void notify(std::uint16_t code);
    // Ends every wait, for good.
    void close();

private:
    using Clock = std::chrono::steady_clock;
    struct Subscription {
        Clock::time_point ends;
        std::deque<std::uint16_t> alarms;
    };
    void dropEnded(); // under mutex_

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, Subscription> subscriptions_;
    int next_ = 1;
    bool closed_ = false;
};

} // namespace devsim
