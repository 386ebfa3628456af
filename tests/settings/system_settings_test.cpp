/*
 * Checks how sys.ini's PATH section is read into SystemSettings and written back from it. The
 * tests cover first-start defaults, the rules for flags and numbers, the spelling of the plan
 * keys, cutting long values, the order of saved keys, keeping lines that belong to no key, and a
 * folder path taken by a file. Each test works in its own TempFolder: loadSystemSettings fills the
 * object from that folder's sys.ini, and saveSystemSettings writes it and reports success.
 */
#include "Vistrel/settings/system_settings.h"
#include "platform/file_system.h"
#include "platform/ini_profile.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

using namespace vs;
using vs::test::readBytes;
using vs::test::TempFolder;
using vs::test::writeBytes;

// With no sys.ini, loading writes one and creates the two default folders below the program
// folder.
TEST(SystemSettings, FirstStartWritesTheDefaultFoldersAndCreatesThem) {
    TempFolder dir;
    SystemSettings s;
    loadSystemSettings(dir.folders(), s);
    EXPECT_EQ(s.pictureFolder, dir.file("Picture"));
    EXPECT_EQ(s.recordFolder, dir.file("Record"));
    EXPECT_TRUE(platform::isFolder(s.pictureFolder));
    EXPECT_TRUE(platform::isFolder(s.recordFolder));
    // The exact bytes prove the first start writes only PICTURE and RECORD; the other keys stay
    // absent until a save.
    EXPECT_EQ(readBytes(dir.file("sys.ini")),
              "[PATH]\nPICTURE=" + dir.file("Picture") + "\nRECORD=" + dir.file("Record") + "\n");
    // The limit texts stay empty as read, and only the accessors below turn empty into numbers.
    EXPECT_EQ(s.fileLength, "");
    // Limits the file does not hold are the defaults: a recording rolls and keeps its reserve.
    EXPECT_EQ(s.fileLengthMb(), 500);
    EXPECT_EQ(s.timeLengthMinutes(), 30);
    EXPECT_EQ(s.reserveSpaceMb(), 1000);
    // A missing INIT_SPLIT_SCRN gives 4 windows, and a missing VIDEOMODE gives keepProportions 0.
    EXPECT_EQ(s.initialSplitCount, 4);
    EXPECT_EQ(s.keepProportions, 0);
    EXPECT_FALSE(s.overwrite || s.timedRecording || s.selectAllHours || s.autoStartVideo ||
                 s.openOsdOnStart || s.autoStartRecord);
    EXPECT_TRUE(s.sharpSingleView) << "on unless the file says 0";
    EXPECT_EQ(s.plan, RecordPlan{});
}

// An empty value, "1", "yes" and "00" all set the flag, while "0" and " 0" clear it, so "00" is
// not read as a number. Saving always writes the flag back as "1" or "0".
TEST(SystemSettings, FlagsAndIntegersFollowTheirRules) {
    const struct {
        const char* value;
        bool set;
    } flags[] = {{"", true}, {"0", false}, {"1", true}, {"yes", true}, {"00", true}, {" 0", false}};
    for (const auto& f : flags) {
        TempFolder dir;
        writeBytes(dir.file("sys.ini"), std::string("[PATH]\nRECCOVER=") + f.value + "\n");
        SystemSettings s;
        loadSystemSettings(dir.folders(), s);
        EXPECT_EQ(s.overwrite, f.set) << '"' << f.value << '"';
        ASSERT_TRUE(saveSystemSettings(dir.folders(), s));
        EXPECT_EQ(platform::readProfileString(dir.file("sys.ini"), "PATH", "RECCOVER", ""),
                  f.set ? "1" : "0");
    }
    // Integers are read like the C runtime reads them: "9abc" gives 9 and "x" gives 0.
    const struct {
        const char* value;
        int split;
    } splits[] = {{"9abc", 9}, {"x", 0}, {"16", 16}, {"10", 10}};
    for (const auto& c : splits) {
        TempFolder dir;
        // The section and key are written in lower case here, so names are matched without regard
        // to case.
        writeBytes(dir.file("sys.ini"), std::string("[path]\ninit_split_scrn=") + c.value + "\n");
        SystemSettings s;
        loadSystemSettings(dir.folders(), s);
        EXPECT_EQ(s.initialSplitCount, c.split) << c.value;
    }
    TempFolder dir;
    writeBytes(dir.file("sys.ini"), "[PATH]\nSHARP_SINGLE_VIEW=0\n");
    SystemSettings s;
    loadSystemSettings(dir.folders(), s);
    EXPECT_FALSE(s.sharpSingleView) << "a flag that is on when absent is off only when it says so";
    ASSERT_TRUE(saveSystemSettings(dir.folders(), s));
    EXPECT_EQ(platform::readProfileString(dir.file("sys.ini"), "PATH", "SHARP_SINGLE_VIEW", ""), "0");
}

// Days count from Sunday as 0, so day 3 is Wednesday, spelled WES in the key. Index 167 is
// Saturday hour 23, the last of the 168.
TEST(SystemSettings, PlanKeysSpellWednesdayWes) {
    EXPECT_EQ(RecordPlan::keyName(0), "HOURSUN0");
    EXPECT_EQ(RecordPlan::keyName(RecordPlan::index(3, 13)), "HOURWES13");
    EXPECT_EQ(RecordPlan::keyName(167), "HOURSAT23");
    TempFolder dir;
    // HOURWED5 is not a plan key and is ignored, while HOURWES6 is read.
    writeBytes(dir.file("sys.ini"), "[PATH]\nHOURWED5=1\nHOURWES6=1\n");
    SystemSettings s;
    loadSystemSettings(dir.folders(), s);
    EXPECT_FALSE(s.plan.hours[RecordPlan::index(3, 5)]);
    EXPECT_TRUE(s.plan.hours[RecordPlan::index(3, 6)]);
}

TEST(SystemSettings, LongValuesAreCutWhenRead) {
    TempFolder dir;
    // A 400-character value comes back cut to 259 characters.
    writeBytes(dir.file("sys.ini"), "[PATH]\nFILELEN=" + std::string(400, '7') + "\n");
    SystemSettings s;
    loadSystemSettings(dir.folders(), s);
    EXPECT_EQ(s.fileLength, std::string(259, '7'));
}

TEST(SystemSettings, SaveWritesEveryKeyInOrderAndKeepsTheRestOfTheFile) {
    TempFolder dir;
    SystemSettings s;
    s.pictureFolder = dir.file("pics");
    s.recordFolder = dir.file("rec");
    s.keepProportions = 2; // a display-mode index: anything but 0 is stored as "1"
    s.fileLength = "500";
    s.timeLength = "30";
    s.reserveSpace = "1024";
    s.overwrite = true;
    s.initialSplitCount = 9;
    s.autoStartVideo = true;
    s.plan.hours[RecordPlan::index(6, 23)] = true;
    ASSERT_TRUE(saveSystemSettings(dir.folders(), s));

    const std::string file = readBytes(dir.file("sys.ini"));
    // Each key must appear in this order, and the listed values are what the settings above
    // produce.
    const char* order[] = {"PICTURE=",
                           "RECORD=",
                           "VIDEOMODE=1",
                           "FILELEN=500",
                           "TIMELEN=30",
                           "RESVSPACE=1024",
                           "RECCOVER=1",
                           "RECSCHEME=0",
                           "RECSELALL=0",
                           "INIT_SPLIT_SCRN=9",
                           "AUTO_START_VIDEO=1",
                           "OPEN_OSD_WHEN_START_VIDEO=0",
                           "AUTO_START_RECORD=0",
                           "HOURSUN0=0",
                           "HOURSAT23=1"};
    // Each search starts just past the previous match, and the leading newline makes every key
    // begin a line. Together these prove both that the keys are present and that they come in this
    // order.
    std::size_t at = 0;
    for (const char* key : order) {
        const auto found = file.find(std::string("\n") + key, at);
        ASSERT_NE(found, std::string::npos) << key << " in order";
        at = found + 1;
    }
    // Saving also creates both folders.
    EXPECT_TRUE(platform::isFolder(s.pictureFolder));
    EXPECT_TRUE(platform::isFolder(s.recordFolder));

    SystemSettings back;
    loadSystemSettings(dir.folders(), back);
    // keepProportions 2 was stored as "1", so it reads back as 1; the expectation is set to match
    // before the whole object is compared.
    s.keepProportions = 1;
    EXPECT_EQ(back, s);

    // A second save changes values in place and keeps lines it does not know.
    writeBytes(dir.file("sys.ini"), "; operator notes\n" + file + "[Other]\nx=1\n");
    s.fileLength = "100";
    ASSERT_TRUE(saveSystemSettings(dir.folders(), s));
    const std::string again = readBytes(dir.file("sys.ini"));
    // rfind at position 0 succeeds only when the file still begins with the note line.
    EXPECT_EQ(again.rfind("; operator notes\n", 0), 0u);
    EXPECT_NE(again.find("\nFILELEN=100\n"), std::string::npos);
    // The unknown section written after PATH survives the save untouched.
    EXPECT_NE(again.find("[Other]\nx=1\n"), std::string::npos);
}

// The picture path is an existing file. The save still succeeds, leaves that file's bytes as they
// were, and creates the record folder.
TEST(SystemSettings, AFolderNameTakenByAFileCreatesNothing) {
    TempFolder dir;
    writeBytes(dir.file("taken"), "x");
    SystemSettings s;
    s.pictureFolder = dir.file("taken");
    s.recordFolder = dir.file("rec");
    ASSERT_TRUE(saveSystemSettings(dir.folders(), s));
    EXPECT_EQ(readBytes(dir.file("taken")), "x");
    EXPECT_TRUE(platform::isFolder(dir.file("rec")));
}

} // namespace
