// Slows password guessing: every login from an address that failed more than once in the last
// minute waits, before it is checked, a pause that grows with those failures, right or wrong alike
// (so that no quick answer tells a guess), and few logins of such an address are checked at once,
// so that trying many connections side by side gains little. In devsim every client comes from
// 127.0.0.1: one guesser there slows every client of the device, which is what a simulator of an
// attacked device may do.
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
    static constexpr std::chrono::milliseconds kLongestPause{3000}; // (below the client's 5 s for a login)
    static constexpr std::chrono::seconds kMemory{60}; // an address's failures are forgotten after it
    static constexpr int kMaxInProgress = 4;           // logins of a guessing address checked at once
    static constexpr std::size_t kMaxAddresses = 1024; // the oldest is forgotten beyond it

    // A login from the address arrives: the pause before it is checked, or nothing when a
    // guessing address has its most logins in progress (the connection is closed unchecked).
    // Every pause given must be ended with finished().
    std::optional<std::chrono::milliseconds> begin(const std::string& address, Clock::time_point now);
    void finished(const std::string& address, bool refused, Clock::time_point now);

private:
    struct Address {
        int failures = 0;
        int inProgress = 0;
        Clock::time_point last;
    };
    void forgetOld(Clock::time_point now);

    std::mutex mutex_;
    std::map<std::string, Address> addresses_;
};

} // namespace devsim
