// The timeline's arithmetic without a window: a day's search results as lanes of spans, where a
// moment is played from, what an export takes, the zoomed time axis, and the one playback clock
// that the devices' frame threads wait on.
#include "Quorvel/timeline/playback_clock.h"
#include "Quorvel/timeline/time_axis.h"
#include "Quorvel/timeline/timeline_spans.h"
#include "platform/local_time.h"
#include "recording_span.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace quorvel;
using namespace std::chrono_literals;

constexpr std::int64_t kSecond = 1000;

// Converts a local wall-clock time on the tests' fixed day into ms since 1970; timeOfLocal gives
// seconds, so the result is always a whole second.
std::int64_t localMs(int hour, int minute, int second) {
    return std::int64_t{*platform::timeOfLocal(2026, 12, 15, hour, minute, second)} * 1000;
}

// Builds a recorder's span name from its start and end. The division drops the milliseconds, so a
// name only ever carries whole seconds.
std::string recorderSpan(std::int64_t fromMs, std::int64_t toMs) {
    return onvif::spanName({"rec1", fromMs / 1000, toMs / 1000});
}

// Ours are named by their start time and get their length from their size. For example, 2,500,000
// bytes at 125 bytes/ms is 20 s, but the first is cut at the second's start 10 s in. The second's
// 1,250,000 bytes give exactly 10 s. Entries with an unreadable time or a zero size are dropped,
// and the earlier recorder span sorts first.
TEST(TimelineSpans, SearchResultsBecomeSpansInTimeOrder) {
    const std::int64_t eight = localMs(8, 0, 0);
    const std::vector<FoundRecording> found = {
        // ours: 20 s at 125 bytes/ms, but the next one begins after 10 s
        {"20261215080000.h264", "2026-12-15 08:00:00", 2500000},
        {"20261215080010.h264", "2026-12-15 08:00:10", 1250000},
        {"junk", "15/12/2026 08:00", 1000},                                         // no time: left out
        {"20261215090000.h264", "2026-12-15 09:00:00", 0},                          // no size: left out
        {recorderSpan(eight - 3600 * kSecond, eight - 3000 * kSecond), "", 600000}, // a recorder's, earlier
    };
    const std::int64_t day = localMs(0, 0, 0);
    // The lane covers the day from its local midnight to 24 hours later; only recordings starting
    // inside that window are kept.
    const auto spans = laneSpans(found, kAssumedBytesPerMs, day, day + 86400 * kSecond);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0],
              (LaneSpan{eight - 3600 * kSecond, eight - 3000 * kSecond, found[4].fileName, 600000, true}));
    EXPECT_EQ(spans[1].startMs, eight);
    EXPECT_EQ(spans[1].endMs, eight + 10 * kSecond) << "never past the next recording's start";
    EXPECT_EQ(spans[2].endMs, eight + 20 * kSecond) << "its size at the assumed rate";
    EXPECT_FALSE(spans[2].byTime);
    // A hostile size does not make a span longer than a day.
    const auto huge =
        laneSpans({{"x.h264", "2026-12-15 08:00:00", 2147483647}}, 0.0, day, day + 86400 * kSecond);
    ASSERT_EQ(huge.size(), 1u);
    EXPECT_LE(huge[0].endMs - huge[0].startMs, 86400 * kSecond);
    // A recording of another day is not this day's.
    EXPECT_TRUE(laneSpans({{"y.h264", "2026-12-16 08:00:00", 1000}, {"z.h264", "1999-01-01 08:00:00", 1000}},
                          kAssumedBytesPerMs, day, day + 86400 * kSecond)
                    .empty());
}

// For ours the position is in bytes at the span's own rate, 2,000,000 over 20 s, so 100 bytes/ms.
// It is taken 2 s before the moment: 12 s gives 10 s × 100 = 1,000,000, and 1 s gives 0 rather
// than a negative position. For a recorder's span the position is ms from its start: 65 − 60 gives
// 5000.
TEST(TimelineSpans, PlayingFromAMomentBeginsInTheSpanThatHoldsItOrTheNext) {
    const std::int64_t eight = localMs(8, 0, 0);
    const std::vector<LaneSpan> spans = {
        {eight, eight + 20 * kSecond, "a.h264", 2000000, false},
        {eight + 60 * kSecond, eight + 80 * kSecond, recorderSpan(eight + 60 * kSecond, eight + 80 * kSecond),
         20000, true},
    };
    struct Case {
        std::int64_t at;
        std::optional<PlayStart> expected;
    };
    const Case cases[] = {
        {eight - 5 * kSecond, PlayStart{0, eight, 0}},                       // before: its start
        {eight + 1 * kSecond, PlayStart{0, eight + 1 * kSecond, 0}},         // early in ours: from 0
        {eight + 12 * kSecond, PlayStart{0, eight + 12 * kSecond, 1000000}}, // 2 s early in bytes
        {eight + 30 * kSecond, PlayStart{1, eight + 60 * kSecond, 0}},       // a gap: the next one
        {eight + 65 * kSecond, PlayStart{1, eight + 65 * kSecond, 5000}},    // a recorder's: ms
        {eight + 80 * kSecond, std::nullopt},                                // after the last
    };
    for (const Case& c : cases) {
        const auto got = playStart(spans, c.at);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.at - eight;
        if (got) {
            EXPECT_EQ(got->span, c.expected->span) << c.at - eight;
            EXPECT_EQ(got->atMs, c.expected->atMs) << c.at - eight;
            EXPECT_EQ(got->position, c.expected->position) << c.at - eight;
        }
    }
}

// Ours come whole, at their full size, because the export keeps no part of them. A recorder's span
// is cut to the chosen stretch with the end rounded up to a whole second: 130.5 s becomes 131 s.
// Its size here counts ms, so 131 − 60 = 71 s gives 71,000.
TEST(TimelineSpans, AnExportTakesTheRecordersPartsAndOurRecordingsWhole) {
    const std::int64_t eight = localMs(8, 0, 0);
    const std::vector<LaneSpan> spans = {
        {eight, eight + 20 * kSecond, "a.h264", 2000000, false},
        {eight + 60 * kSecond, eight + 600 * kSecond,
         recorderSpan(eight + 60 * kSecond, eight + 600 * kSecond), 540000, true},
    };
    const auto parts = exportParts(spans, eight + 10 * kSecond, eight + 130 * kSecond + 500);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "a.h264");
    EXPECT_EQ(parts[0].size, 2000000);
    EXPECT_EQ(parts[1].name, recorderSpan(eight + 60 * kSecond, eight + 131 * kSecond))
        << "to the whole second";
    EXPECT_EQ(parts[1].size, 71000);
    // Ours ends exactly at 20 s and the recorder's begins at 60 s, so a choice lying wholly
    // between them takes nothing.
    EXPECT_TRUE(exportParts(spans, eight + 20 * kSecond, eight + 60 * kSecond).empty()) << "a gap";
}

TEST(TimeAxis, ZoomsAroundAMomentWithinTheDay) {
    TimeAxis axis;
    const std::int64_t day = localMs(0, 0, 0);
    axis.setDay(day, 24 * TimeAxis::kHourMs);
    EXPECT_EQ(axis.length(), 24 * TimeAxis::kHourMs);
    // zoomOut reports false when the axis is already as wide as the day.
    EXPECT_FALSE(axis.zoomOut(day)) << "a day is the widest";
    const std::int64_t nine = day + 9 * TimeAxis::kHourMs;
    const double x = axis.xOf(nine, 960);
    ASSERT_TRUE(axis.zoomIn(nine));
    EXPECT_EQ(axis.length(), 12 * TimeAxis::kHourMs);
    // Zooming keeps the moment at the same x within the 960-pixel width, so the wheel zooms about
    // the pointer.
    EXPECT_NEAR(axis.xOf(nine, 960), x, 1.0) << "the moment stays under the pointer";
    EXPECT_NEAR(static_cast<double>(axis.timeAt(x, 960)), static_cast<double>(nine), 60000.0);
    int steps = 1;
    while (axis.zoomIn(nine)) {
        ++steps;
    }
    // From a whole day the ladder of zooms takes seven steps to reach five minutes; zoomIn then
    // returns false.
    EXPECT_EQ(steps, 7);
    EXPECT_EQ(axis.length(), 5 * TimeAxis::kMinuteMs);
    EXPECT_LE(axis.from(), nine);
    EXPECT_GT(axis.to(), nine);
    // At the day's edges the view stays within it.
    axis.pan(-48 * TimeAxis::kHourMs);
    EXPECT_EQ(axis.from(), day);
    axis.follow(day + 23 * TimeAxis::kHourMs + 59 * TimeAxis::kMinuteMs);
    EXPECT_EQ(axis.to(), day + 24 * TimeAxis::kHourMs);
    // An x beyond the width maps to the day's last millisecond, never to the next day.
    EXPECT_EQ(axis.timeAt(5000, 960), day + 24 * TimeAxis::kHourMs - 1);
    // A day of 23 hours (daylight saving) is all in view at the widest.
    axis.setDay(day, 23 * TimeAxis::kHourMs);
    EXPECT_EQ(axis.to(), day + 23 * TimeAxis::kHourMs);
}

// The clock starts paused after a seek, and at(t) is the seek point plus the elapsed time times
// the speed. From 2 s at speed 4, at 3 s it reads 1,002,000 + 4,000. Speeds snap down (5 gives 4)
// and stop at 8. So pausing at 4 s after a second at 8 gives 1,014,000.
TEST(PlaybackClock, RunsAtItsSpeedStandsWhilePausedAndSteps) {
    PlaybackClock clock;
    const auto t0 = PlaybackClock::Steady::now();
    clock.seek(1000000, t0);
    EXPECT_TRUE(clock.paused());
    EXPECT_EQ(clock.at(t0 + 5s), 1000000) << "paused: it stands";
    clock.play(t0);
    EXPECT_EQ(clock.at(t0 + 2s), 1002000);
    clock.setSpeed(4, t0 + 2s);
    EXPECT_EQ(clock.at(t0 + 3s), 1006000);
    clock.setSpeed(5, t0 + 3s); // taken as 4
    EXPECT_EQ(clock.speed(), 4);
    clock.setSpeed(100, t0 + 3s);
    EXPECT_EQ(clock.speed(), 8);
    clock.pause(t0 + 4s);
    EXPECT_EQ(clock.at(t0 + 60s), 1014000);
    clock.step(40);
    EXPECT_EQ(clock.at(t0 + 60s), 1014040);
    clock.play(t0 + 10s);
    // step only moves a paused clock. After play at 10 s at speed 8, one second later the clock
    // has gained 8,000.
    clock.step(40); // only while paused
    EXPECT_EQ(clock.at(t0 + 11s), 1014040 + 8000);
    const std::uint64_t before = clock.seeks();
    clock.seek(5, t0 + 12s);
    EXPECT_EQ(clock.seeks(), before + 1);
}

// waitUntil returns Reached once the clock passes the frame's time. It returns Moved when the seek
// count differs from the one passed in, and Stopped when the predicate holds after a wake.
TEST(PlaybackClock, AWaitingFrameIsReleasedByTheClockASeekOrAStop) {
    PlaybackClock clock;
    clock.seek(0);
    clock.play();
    std::atomic<bool> stop{false};
    const auto stopped = [&] { return stop.load(); };
    EXPECT_EQ(clock.waitUntil(30, clock.seeks(), stopped), PlaybackClock::Wait::Reached);
    clock.pause();

    // A frame far ahead of a paused clock waits until something happens.
    const auto waitFar = [&](auto action) {
        PlaybackClock::Wait result = PlaybackClock::Wait::Reached;
        // The seek count is taken before the waiter starts, so a seek made during the 50 ms sleep
        // still counts as a move.
        const std::uint64_t seeks = clock.seeks();
        std::thread waiter([&] { result = clock.waitUntil(1000000000, seeks, stopped); });
        std::this_thread::sleep_for(50ms);
        action();
        waiter.join();
        return result;
    };
    EXPECT_EQ(waitFar([&] { clock.seek(10); }), PlaybackClock::Wait::Moved);
    EXPECT_EQ(waitFar([&] {
                  stop = true;
                  clock.wake();
              }),
              PlaybackClock::Wait::Stopped);
    stop = false;
    // A seek even past the waiting frame's time gives Moved, not Reached: any seek ends the wait
    // as a move.
    EXPECT_EQ(waitFar([&] { clock.seek(2000000000); }), PlaybackClock::Wait::Moved);
}

} // namespace
