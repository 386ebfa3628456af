// Slows password guessing: a device answers a refused login from an address that failed before
// only after a pause that grows with that address's recent failures, and holds few such answers
// at once, so that trying many connections side by side gains little.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace devsim {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFirstPause{250};
    static constexpr std::chrono::milliseconds kLongestPause{2000};
    static constexpr std::chrono::seconds kMemory{60}; // an address's failures are forgotten after it
    static constexpr int kMaxWaiting = 4;              // refusals of one address held at once
    static constexpr std::size_t kMaxAddresses = 1024; // the oldest is forgotten beyond it

    // A refused login from the address: the pause before its answer, or nothing when the address
    // already has its most refusals waiting (the connection is closed without an answer). Every
    // pause given must be ended with answered().
    std::optional<std::chrono::milliseconds> refused(const std::string& address, Clock::time_point now);
    void answered(const std::string& address);

private:
    struct Address {
        int failures = 0;
        int waiting = 0;
        Clock::time_point last;
    };
    void forgetOld(Clock::time_point now);

    std::mutex mutex_;
    std::map<std::string, Address> addresses_;
};

} // namespace devsim
