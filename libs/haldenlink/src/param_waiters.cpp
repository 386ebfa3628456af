#include "param_waiters.h"

#include <algorithm>

namespace hl {

void ParamWaiters::addHandlerRequest(bool set, std::uint16_t code) {
    auto& queue = waiting_[{set, code}];
    const auto handlers =
        std::count_if(queue.begin(), queue.end(), [](const Waiter& w) { return w.request == 0; });
    if (static_cast<std::size_t>(handlers) < kMaxHandlerWaiting) {
        queue.push_back(Waiter{0, set, code, nullptr, nullptr, {}});
    }
}

bool ParamWaiters::addOwnRequest(const Waiter& waiter) {
    if (live_.size() + gone_ >= kMaxOwnRequests) {
        return false;
    }
    waiting_[{waiter.set, waiter.code}].push_back(waiter);
    live_.insert(waiter.request);
    return true;
}

std::optional<ParamWaiters::Waiter> ParamWaiters::answer(bool set, std::uint16_t code) {
    const auto it = waiting_.find({set, code});
    if (it == waiting_.end() || it->second.empty()) {
        return std::nullopt;
    }
    const Waiter w = it->second.front();
    it->second.pop_front();
    if (it->second.empty()) {
        waiting_.erase(it);
    }
    if (w.gone) {
        --gone_;
        return std::nullopt; // the late answer of a request nobody waits for any more
    }
    return w;
}

std::vector<ParamWaiters::Waiter> ParamWaiters::expired(Clock::time_point now) {
    std::vector<Waiter> out;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        std::erase_if(it->second, [&](Waiter& w) {
            if (w.request == 0 || now < w.deadline) {
                return false;
            }
            if (w.gone) {
                --gone_; // its answer never came
                return true;
            }
            out.push_back(w);
            w.gone = true;
            w.deadline = now + kLateGrace;
            ++gone_;
            return false;
        });
        it = it->second.empty() ? waiting_.erase(it) : std::next(it);
    }
    return out;
}

std::vector<ParamWaiters::Waiter> ParamWaiters::clear() {
    std::vector<Waiter> out;
    for (const auto& [key, queue] : waiting_) {
        std::copy_if(queue.begin(), queue.end(), std::back_inserter(out),
                     [](const Waiter& w) { return w.request != 0 && !w.gone; });
    }
    waiting_.clear();
    gone_ = 0;
    return out;
}

void ParamWaiters::cancel(std::uint32_t request) {
    if (request == 0 || live_.erase(request) == 0) {
        return;
    }
    for (auto& [key, queue] : waiting_) {
        for (auto& w : queue) {
            if (w.request == request && !w.gone) {
                w.gone = true;
                w.deadline = Clock::now() + kLateGrace;
                ++gone_;
                return;
            }
        }
    }
}

} // namespace hl
