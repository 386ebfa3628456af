// The parameter requests on their way to a device, code by code in the order they were sent: a
// reply (or set result) belongs to the oldest request of its code. A request is either one of the
// caller's handlers (device_net_work_param_callback), or one with an answer callback of its own
// (device_net_work_request_param) and a deadline. What no request waits for is dropped. An own
// request that ran out of time or was cancelled keeps its place for a while (kLateGrace): its late
// answer is dropped there instead of being taken for the answer of the next request of its code.
// Not locked: the instance keeps it under its state lock.
#pragma once

#include "haldenlink.h"

#include <chrono>
#include <cstdint>
#include <deque>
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
        Clock::time_point deadline; // of a request that is gone: the end of its grace
        bool gone = false;          // timed out or cancelled: its answer is dropped
    };
    static constexpr std::size_t kMaxHandlerWaiting = 16; // per code
    static constexpr std::size_t kMaxOwnRequests = 64;    // waiting, or gone within their grace
    static constexpr std::chrono::seconds kLateGrace{10};

    // A request of the caller's handler (beyond the bound it is sent, and its reply not taken).
    void addHandlerRequest(bool set, std::uint16_t code);
    // A request with its own answer: false when too many wait.
    bool addOwnRequest(const Waiter& waiter);
    // The request an answer belongs to; nothing when none waits for it.
    std::optional<Waiter> answer(bool set, std::uint16_t code);
    // Own requests past their deadline (they are gone from now on); the grace of gone ones ends.
    std::vector<Waiter> expired(Clock::time_point now);
    // Every request taken out (the connection is gone); the own ones are returned.
    std::vector<Waiter> clear();
    // The request no longer waits, and its answer is not delivered if it is on its way.
    void cancel(std::uint32_t request);
    // The answer of an own request is about to be delivered: false when it was cancelled.
    bool deliver(std::uint32_t request) { return live_.erase(request) != 0; }

private:
    std::map<std::pair<bool, std::uint16_t>, std::deque<Waiter>> waiting_;
    std::set<std::uint32_t> live_; // own requests not yet delivered nor cancelled
    std::size_t gone_ = 0;         // gone requests still keeping their place
};

} // namespace hl
