// devsim's recordings: a list made on an earlier day still gives a recording of today, which the
// playback tests and the playback demo search for.
#include "recordings.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/temp_folder.h"

#include <ctime>
#include <gtest/gtest.h>

namespace {

// The folder holds one recording from two days ago; loading must add one of today, and a second
// load must find both in the file.
TEST(Recordings, AListFromAnEarlierDayGainsARecordingOfToday) {
    devsim::ClipLibrary clips;
    std::string error;
    ASSERT_TRUE(clips.load(vs::test::devsimDataFolder(), 4, error)) << error;
    vs::test::TempFolder dir;
    const std::time_t now = std::time(nullptr);
    // 2 * 86400 seconds lies before today's midnight: with now at 1,000,000 the file holds 827200.
    const std::time_t twoDaysAgo = now - 2 * 86400;
    vs::test::writeBytes(dir.file("recordings.txt"),
                         std::to_string(static_cast<long long>(twoDaysAgo)) + "\n");
    devsim::RecordingList list;
    ASSERT_TRUE(list.load(dir.path(), clips, false, error)) << error;
    // Setting tm_isdst to -1 lets mktime decide whether daylight saving applies at local midnight.
    struct tm day {};
    localtime_r(&now, &day);
    day.tm_hour = day.tm_min = day.tm_sec = 0;
    day.tm_isdst = -1;
    const std::time_t midnight = mktime(&day);
    // The list is already loaded, so a skip only drops the checks.
    if (now - midnight < 10) {
        GTEST_SKIP() << "the first seconds of a day hold no whole recording";
    }
    ASSERT_EQ(list.all().size(), 2u);
    EXPECT_EQ(list.all().front().start, twoDaysAgo) << "the old ones stay";
    EXPECT_GE(list.all().back().start, midnight);
    // The start plus the same 4 given to the clip load must not pass now.
    EXPECT_LE(list.all().back().start + 4, now);
    devsim::RecordingList again;
    ASSERT_TRUE(again.load(dir.path(), clips, false, error));
    EXPECT_EQ(again.all().size(), 2u) << "kept in the file, not added twice";
}

} // namespace
