/*
 * Numbers parameter requests so that a device's answer finds its waiter again: each waiter sits in
 * waiting_ under a 16-bit number, request 0 marking one made for the caller's handlers and a
 * nonzero request one with its own callback. Answers, deadlines, a lost connection and cancelling
 * remove waiters; expired and clear hand back only those with their own callback.
 */
#include "param_waiters.h"

#include <algorithm>

namespace hl {

std::uint16_t ParamWaiters::take(const Waiter& waiter) {
    // The next number that no waiting request bears (at most 64 + 16 per code wait, far fewer
    // than the numbers there are); 0 stays unused, it marks an answer nobody asked for.
    for (int tries = 0; tries < 0x10000; ++tries) {
        const std::uint16_t number = next_;
        // Wraps from 0xFFFF to 1, so 0 is never handed out; a number still waiting makes emplace
        // fail and the loop tries the next one.
        next_ = static_cast<std::uint16_t>(next_ == 0xFFFF ? 1 : next_ + 1);
        if (waiting_.emplace(number, waiter).second) {
            return number;
        }
    }
    return 0;
}

std::uint16_t ParamWaiters::addHandlerRequest(bool set, std::uint16_t code, Clock::time_point now) {
    const auto sameCode = std::count_if(waiting_.begin(), waiting_.end(), [&](const auto& entry) {
        const Waiter& w = entry.second;
        return w.request == 0 && w.set == set && w.code == code;
    });
    // Counts only handler waiters of the same kind and code, so repeated requests for one code
    // cannot fill the table.
    if (static_cast<std::size_t>(sameCode) >= kMaxHandlerWaiting) {
        return 0;
    }
    return take(Waiter{0, set, code, nullptr, nullptr, now + kHandlerWait});
}

std::uint16_t ParamWaiters::addOwnRequest(const Waiter& waiter) {
    if (waiter.request == 0 || live_.size() >= kMaxOwnRequests) {
        return 0;
    }
    const std::uint16_t number = take(waiter);
    if (number != 0) {
        live_.insert(waiter.request);
    }
    return number;
}

std::optional<ParamWaiters::Waiter> ParamWaiters::answer(bool set, std::uint16_t code, std::uint16_t number) {
    const auto it = waiting_.find(number);
    // An answer whose number is known but whose kind or code differs counts as unasked and leaves
    // the waiter in place.
    if (it == waiting_.end() || it->second.set != set || it->second.code != code) {
        return std::nullopt;
    }
    const Waiter w = it->second;
    waiting_.erase(it);
    return w;
}

std::vector<ParamWaiters::Waiter> ParamWaiters::expired(Clock::time_point now) {
    std::vector<Waiter> out;
    std::erase_if(waiting_, [&](const auto& entry) {
        const Waiter& w = entry.second;
        if (now < w.deadline) {
            return false;
        }
        if (w.request != 0) {
            out.push_back(w);
        }
        return true;
    });
    return out;
}

std::vector<ParamWaiters::Waiter> ParamWaiters::clear() {
    std::vector<Waiter> out;
    for (const auto& [number, w] : waiting_) {
        if (w.request != 0) {
            out.push_back(w);
        }
    }
    waiting_.clear();
    return out;
}

void ParamWaiters::cancel(std::uint32_t request) {
    // Erases from waiting_ only when live_ held the request, so an unknown or zero id changes
    // nothing.
    if (request == 0 || live_.erase(request) == 0) {
        return;
    }
    std::erase_if(waiting_, [&](const auto& entry) { return entry.second.request == request; });
}

} // namespace hl
