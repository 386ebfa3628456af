// One device's lane of the timeline against the library double, playing the device's side: which
// recording and position it reads, which frames reach the player, how often a silent or lagging
// reading is read anew, a recording of ours that ends early, and a stop while a frame waits for
// the clock.
#include "Quorvel/timeline/timeline_lane.h"
#include "frame_header.h"
#include "platform/local_time.h"
#include "tests/support/library_double.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace quorvel;
using namespace std::chrono_literals;

constexpr std::int64_t kStart = 1797300000000; // a recording's start (ms since 1970)

std::vector<unsigned char> frameAt(std::int64_t ms) {
    std::vector<unsigned char> bytes(sizeof(FrameHeader) + 16);
    FrameHeader h{};
    h.frameType = FRAME_TYPE_VIDEO;
    h.frameSeconds = static_cast<std::uint32_t>(ms / 1000);
    h.frameMillis = static_cast<std::uint16_t>(ms % 1000);
    h.payloadLength = 16;
    std::memcpy(bytes.data(), &h, sizeof h);
    return bytes;
}

int deliver(vs::test::LibraryDouble& libs, std::int64_t ms) {
    const auto bytes = frameAt(ms);
    return libs.frameCb(bytes.data(), static_cast<int>(bytes.size()), libs.frameUser);
}

long count(vs::test::LibraryDouble& libs, const char* name) {
    const auto names = libs.names();
    return std::count(names.begin(), names.end(), name);
}

struct Lane {
    vs::test::LibraryDouble libs;
    PlaybackClock clock;
    TimelineLane lane{libs, clock};
    Lane(std::vector<LaneSpan> spans, std::int64_t at) {
        lane.setDevice(7, 0, nullptr);
        lane.setSpans(std::move(spans));
        clock.seek(at);
        clock.play();
        libs.clear();
    }
};

TEST(TimelineLane, ReadsTheRecordingAtTheClockAndShowsOnlyFramesItCanHold) {
    Lane l({{kStart, kStart + 20000, "a.h264", 2000000, false}}, kStart + 12000);
    // (kStart + 25000: within the stamps' slack after the recording, but far ahead of the clock)
    ASSERT_TRUE(l.lane.playFromClock(platform::monotonicMs()));
    const auto calls = l.libs.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "recordStart");
    EXPECT_EQ(std::string(calls[0].data.begin(), calls[0].data.end()), "a.h264");
    EXPECT_EQ(calls[1].name, "recordSetPos");
    EXPECT_EQ(calls[1].value, 1000000) << "bytes reckoned for 2 s before the moment";
    // Frames from before the clock pass at once; stamps the recording cannot have do not.
    for (const std::int64_t ms :
         {kStart + 10000, kStart + 11000, std::int64_t{0}, kStart + 3600000, kStart - 60000}) {
        deliver(l.libs, ms);
    }
    EXPECT_EQ(count(l.libs, "playInputFrame"), 2);
    EXPECT_EQ(l.lane.pictureMs(), kStart + 11000);
}

TEST(TimelineLane, ASilentReadingIsReadAnewEachTimeAfterALongerWait) {
    Lane l({{kStart, kStart + 3600000, "rec@x", 3600000, true}}, kStart + 1000);
    const std::int64_t t0 = platform::monotonicMs();
    ASSERT_TRUE(l.lane.playFromClock(t0));
    // Two minutes of ticks of a device that never sends: the new readings come after 8 s (a first
    // frame may take that), 8, 8, 16, 32 and 32 s.
    for (std::int64_t t = t0; t <= t0 + 120000; t += 100) {
        l.lane.keepInStep(t);
    }
    EXPECT_EQ(count(l.libs, "recordStart"), 7);
    EXPECT_EQ(l.lane.readings(), 7);
    // The operator's own choice of a moment is read at once, and judged after the first wait again.
    l.lane.playFromClock(t0 + 120000);
    EXPECT_EQ(l.lane.readings(), 1);
}

TEST(TimelineLane, ARecordingOfOursThatEndsEarlyGetsItsTrueEnd) {
    Lane l({{kStart, kStart + 20000, "a.h264", 2500000, false}}, kStart + 1000);
    ASSERT_TRUE(l.lane.playFromClock(platform::monotonicMs()));
    deliver(l.libs, kStart);
    deliver(l.libs, kStart + 40); // and then nothing more: the file ended
    const std::int64_t t = platform::monotonicMs();
    l.lane.keepInStep(t + 2500);
    EXPECT_FALSE(l.lane.reading());
    EXPECT_EQ(l.lane.spans()[0].endMs, kStart + 80);
    EXPECT_EQ(count(l.libs, "recordStart"), 1) << "not read again";
    l.lane.keepInStep(t + 5000);
    EXPECT_EQ(count(l.libs, "recordStart"), 1) << "the clock is past its end";
}

TEST(TimelineLane, AStopLetsAFrameThatWaitsForTheClockGo) {
    Lane l({{kStart, kStart + 600000, "rec@x", 600000, true}}, kStart);
    l.clock.pause();
    ASSERT_TRUE(l.lane.playFromClock(platform::monotonicMs()));
    std::thread device([&] { deliver(l.libs, kStart + 2000); }); // ahead of the paused clock
    std::this_thread::sleep_for(50ms);
    l.lane.stop();
    device.join();
    EXPECT_EQ(count(l.libs, "playInputFrame"), 0);
    EXPECT_EQ(count(l.libs, "recordStop"), 1);
}

} // namespace
