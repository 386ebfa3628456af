// The parameter requests on their way to a device. Each request goes out with a number of its own
// in the upper half of the message tag (the lower half is the parameter code), and the device
// sends it back with the reply or set result: an answer belongs to exactly the request that bears
// its number, code and kind, and an answer no request waits for (never asked, late, cancelled, a
// number from before a reconnection) is dropped. A request is either one of the caller's handlers
// (device_net_work_param_callback) or one with an answer callback of its own
// (device_net_work_request_param); both have a deadline, after which their answer is not taken.
// Not locked: the instance keeps it under its state lock.
#pragma once

#include "haldenlink.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace hl {

class ParamWaiters {
public:
    using Clock = std::chrono::steady_clock;
    struct Waiter {
        std::uint32_t request = 0; // 0: the caller's handler
        bool set = false;
        std::uint16_t code = 0;
        HL_REQUEST_CB cb = nullptr;
        void* user = nullptr;
        Clock::time_point deadline;
    };
    static constexpr std::size_t kMaxHandlerWaiting = 16;   // per code and kind
    static constexpr std::size_t kMaxOwnRequests = 64;      // waiting at once
    static constexpr std::chrono::seconds kHandlerWait{30}; // a handler's request is forgotten then

    // A request of the caller's handler: the number to send it with, 0 (its answer is not taken)
    // when too many of its code already wait.
    std::uint16_t addHandlerRequest(bool set, std::uint16_t code, Clock::time_point now);
    // A request with its own answer: the number to send it with, 0 when too many wait.
    std::uint16_t addOwnRequest(const Waiter& waiter);
    // The request an answer belongs to; nothing when none waits for it.
    std::optional<Waiter> answer(bool set, std::uint16_t code, std::uint16_t number);
    // Own requests past their deadline, taken out; handler requests past theirs are forgotten.
    std::vector<Waiter> expired(Clock::time_point now);
    // Every request taken out (the connection is gone); the own ones are returned.
    std::vector<Waiter> clear();
    // The request no longer waits, and its answer is not delivered if it is on its way.
    void cancel(std::uint32_t request);
    // The answer of an own request is about to be delivered: false when it was cancelled.
    bool deliver(std::uint32_t request) { return live_.erase(request) != 0; }

    std::size_t waiting() const { return waiting_.size(); }

private:
    std::uint16_t take(const Waiter& waiter);

    std::map<std::uint16_t, Waiter> waiting_; // by number
    std::set<std::uint32_t> live_;            // own requests not yet delivered nor cancelled
    std::uint16_t next_ = 1;
};

} // namespace hl
