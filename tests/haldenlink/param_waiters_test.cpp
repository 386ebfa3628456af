// The matching of parameter answers to their requests, without a connection: every answer reaches
// exactly the request whose number it bears, and nothing a device sends can take another
// request's answer or leave the bookkeeping full.
#include "param_waiters.h"

#include <gtest/gtest.h>

namespace {

using hl::ParamWaiters;
using namespace std::chrono_literals;

ParamWaiters::Waiter own(std::uint32_t request, bool set, std::uint16_t code,
                         ParamWaiters::Clock::time_point deadline) {
    return ParamWaiters::Waiter{request, set, code, nullptr, nullptr, deadline};
}

TEST(ParamWaiters, AnAnswerReachesOnlyTheRequestWhoseNumberItBears) {
    ParamWaiters w;
    const auto now = ParamWaiters::Clock::now();
    const std::uint16_t a = w.addOwnRequest(own(1, false, 0x2003, now + 5s));
    const std::uint16_t h = w.addHandlerRequest(false, 0x2003, now);
    const std::uint16_t b = w.addOwnRequest(own(2, false, 0x2003, now + 5s));
    const std::uint16_t s = w.addOwnRequest(own(3, true, 0x2003, now + 5s));
    ASSERT_TRUE(a && h && b && s);
    EXPECT_EQ(std::set<std::uint16_t>({a, h, b, s}).size(), 4u) << "every request has its own number";

    // A device that answers out of order, with the wrong code or kind, or twice.
    EXPECT_FALSE(w.answer(false, 0x2004, b)) << "another code";
    EXPECT_FALSE(w.answer(true, 0x2003, b)) << "a set result for a get";
    EXPECT_FALSE(w.answer(false, 0x2003, 0)) << "no number";
    EXPECT_EQ(w.answer(false, 0x2003, b)->request, 2u);
    EXPECT_FALSE(w.answer(false, 0x2003, b)) << "answered twice";
    EXPECT_EQ(w.answer(false, 0x2003, h)->request, 0u) << "the handler's";
    EXPECT_EQ(w.answer(true, 0x2003, s)->request, 3u);
    EXPECT_EQ(w.answer(false, 0x2003, a)->request, 1u);
    EXPECT_EQ(w.waiting(), 0u);
}

TEST(ParamWaiters, ALateOrCancelledAnswerIsDroppedAndTheNextRequestGetsItsOwn) {
    ParamWaiters w;
    const auto now = ParamWaiters::Clock::now();
    const std::uint16_t late = w.addOwnRequest(own(1, false, 0x2002, now + 1s));
    const std::uint16_t cancelled = w.addOwnRequest(own(2, false, 0x2002, now + 10s));
    const std::uint16_t handler = w.addHandlerRequest(false, 0x2002, now);

    const auto expired = w.expired(now + 2s);
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0].request, 1u);
    EXPECT_TRUE(w.expired(now + 2s).empty()) << "told once";
    EXPECT_TRUE(w.deliver(1)) << "its no-answer is delivered";
    w.cancel(2);
    EXPECT_FALSE(w.deliver(2));

    const std::uint16_t next = w.addOwnRequest(own(3, false, 0x2002, now + 10s));
    EXPECT_FALSE(w.answer(false, 0x2002, late));
    EXPECT_FALSE(w.answer(false, 0x2002, cancelled));
    EXPECT_EQ(w.answer(false, 0x2002, next)->request, 3u);
    EXPECT_EQ(w.answer(false, 0x2002, handler)->request, 0u)
        << "the live client's request still gets its answer";

    // A handler's request of a device that never answers is forgotten in the end, silently.
    w.addHandlerRequest(true, 0x2026, now);
    EXPECT_TRUE(w.expired(now + ParamWaiters::kHandlerWait + 1s).empty());
    EXPECT_EQ(w.waiting(), 0u);
}

TEST(ParamWaiters, BoundsHoldAndFreeAgainWhateverTheDeviceDoes) {
    ParamWaiters w;
    auto now = ParamWaiters::Clock::now();
    for (std::size_t i = 0; i < ParamWaiters::kMaxHandlerWaiting; ++i) {
        ASSERT_NE(w.addHandlerRequest(false, 0x2011, now), 0);
    }
    EXPECT_EQ(w.addHandlerRequest(false, 0x2011, now), 0) << "one more of that code is not tracked";
    EXPECT_NE(w.addHandlerRequest(true, 0x2011, now), 0) << "the other kind has its own bound";
    for (std::uint32_t r = 1; r <= ParamWaiters::kMaxOwnRequests; ++r) {
        ASSERT_NE(w.addOwnRequest(own(r, false, 0x2001, now + 1s)), 0);
    }
    EXPECT_EQ(w.addOwnRequest(own(999, false, 0x2001, now + 1s)), 0) << "too many own requests";
    EXPECT_EQ(w.clear().size(), ParamWaiters::kMaxOwnRequests) << "the lost connection answers the own ones";
    for (std::uint32_t r = 1; r <= ParamWaiters::kMaxOwnRequests; ++r) {
        w.deliver(r);
    }

    // Seventy thousand requests that time out, are cancelled or answered: the numbers go round
    // without 0 and without leaving anything behind.
    std::uint32_t request = 100;
    for (int i = 0; i < 70000; ++i) {
        now += 1ms;
        const std::uint16_t n = w.addOwnRequest(own(++request, false, 0x2010, now + 1ms));
        ASSERT_NE(n, 0) << i;
        switch (i % 3) {
        case 0:
            ASSERT_TRUE(w.answer(false, 0x2010, n));
            ASSERT_TRUE(w.deliver(request));
            break;
        case 1:
            w.cancel(request);
            break;
        default:
            ASSERT_EQ(w.expired(now + 2ms).size(), 1u);
            ASSERT_TRUE(w.deliver(request));
        }
    }
    EXPECT_EQ(w.waiting(), 0u);
    EXPECT_NE(w.addOwnRequest(own(++request, false, 0x2010, now + 1s)), 0);
}

} // namespace
