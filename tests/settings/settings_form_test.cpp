// The settings dialog's values without a window: the limits OK refuses and the message each gives,
// the split list's fallbacks, the flags the dialog reads from the file itself, the plan carried
// through OK into sys.ini, and folders that cannot take a file.
#include "Vistrel/settings/program_strings.h"
#include "Vistrel/settings/settings_form.h"
#include "common/language.h"
#include "platform/file_system.h"
#include "platform/ini_profile.h"
#include "tests/support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace vs;
using vs::test::TempFolder;
using vs::test::writeBytes;

// checkLimits tests the file length, then the time, then the reserve, and returns the first one
// out of range. The cases show the bounds: file length 100 to 1000, time 5 to 120, and reserve at
// least 200. Text that does not read as a number, such as "abc" or "", counts as 0 and is refused.
TEST(SettingsForm, LimitsAreRefusedInOrderWithTheirMessages) {
    const struct {
        const char* file;
        const char* time;
        const char* reserve;
        LimitProblem problem;
    } cases[] = {
        {"100", "5", "200", LimitProblem::None},
        {"1000", "120", "100000", LimitProblem::None},
        {" 500MB", "30", "2000", LimitProblem::None}, // read as the C runtime reads a number
        {"99", "5", "200", LimitProblem::FileLength},
        {"1001", "5", "200", LimitProblem::FileLength},
        {"-5", "5", "200", LimitProblem::FileLength},
        {"abc", "5", "200", LimitProblem::FileLength},
        {"", "", "", LimitProblem::FileLength}, // the first failing one speaks
        {"100", "4", "200", LimitProblem::TimeLength},
        {"100", "121", "200", LimitProblem::TimeLength},
        {"100", "5", "199", LimitProblem::ReserveSpace},
        {"100", "5", "", LimitProblem::ReserveSpace},
        {"100", "5", "99999999999999999999", LimitProblem::None}, // no upper bound; clamped, not wrapped
    };
    for (const auto& c : cases) {
        // A fresh form for each case keeps one case's values from leaking into the next.
        SettingsForm f;
        f.fileLength = c.file;
        f.timeLength = c.time;
        f.reserveSpace = c.reserve;
        // The inputs are streamed into the message so that a failing case can be identified.
        EXPECT_EQ(checkLimits(f), c.problem) << c.file << " " << c.time << " " << c.reserve;
    }
    // Each limit has a message number with text in both string tables.
    const struct {
        int number;
        const char* english;
        const char* chinese;
    } messages[] = {
        {17016, "Out bound of record file length", "录像打包文件大小不合理"},
        {17017, "Out bound of record time", "录像打包时长不合理"},
        {17018, "Reserve disk space too small", "保留磁盘空间不合理"},
    };
    for (const auto& m : messages) {
        EXPECT_EQ(programString(m.number, StringTable::English), m.english);
        EXPECT_EQ(programString(m.number, StringTable::Chinese), m.chinese);
    }
    // A number with no entry gives empty text instead of failing.
    EXPECT_EQ(programString(1, StringTable::English), "");
}

// The split list holds at least 8 entries: position 0 is 1 window, 1 is 4, 2 is 9 and 7 is 64. Any
// count or position outside the list falls back to position 1, the 4-window entry. Position 8 is
// past the end, so it also gives 4.
TEST(SettingsForm, SplitListFallsBackToFourWindows) {
    EXPECT_EQ(splitIndexOf(1), 0);
    EXPECT_EQ(splitIndexOf(64), 7);
    EXPECT_EQ(splitIndexOf(6), 1) << "a count not in the list selects the 4-window entry";
    EXPECT_EQ(splitIndexOf(0), 1);
    EXPECT_EQ(splitCountOf(2), 9);
    EXPECT_EQ(splitCountOf(-1), 4) << "no selection";
    EXPECT_EQ(splitCountOf(8), 4);
    // The first argument is whether video starts automatically; recording is allowed only when it
    // is true.
    EXPECT_TRUE(autoRecordAllowed(true, true));
    EXPECT_FALSE(autoRecordAllowed(false, true)) << "automatic recording only with automatic video";
}

TEST(SettingsForm, OpeningReadsThePlanFlagsFromTheFileAndOkCarriesThemBack) {
    TempFolder dir;
    // The first test file mixes value forms the dialog reads in its own way: "yes" for RECCOVER,
    // "01" for RECSCHEME, "x1" for a plan hour, and a key with the wrong weekday spelling.
    writeBytes(dir.file("sys.ini"),
               "[PATH]\nRECCOVER=yes\nRECSCHEME=01\nHOURWES5=1\nHOURWED6=1\nHOURSUN0=x1\n"
               "INIT_SPLIT_SCRN=6\nFILELEN=300\n");
    SystemSettings s;
    loadSystemSettings(dir.folders(), s);
    ASSERT_TRUE(s.overwrite) << "the main window's flag rule";
    // open takes the folders as well as the loaded settings because it reads some flags straight
    // from the file.
    SettingsForm f = SettingsForm::open(s, dir.folders());
    EXPECT_FALSE(f.overwrite) << "the dialog reads the key as a number";
    EXPECT_TRUE(f.timedRecording) << "a text ending in 1";
    EXPECT_TRUE(f.plan.hours[RecordPlan::index(3, 5)]);
    EXPECT_FALSE(f.plan.hours[RecordPlan::index(3, 6)]) << "HOURWED is no key of the plan";
    // "x1" still selects Sunday hour 0 in the dialog.
    EXPECT_TRUE(f.plan.hours[0]);
    // A split count that is not in the list is kept as 6 rather than replaced.
    EXPECT_EQ(f.splitCount, 6);
    EXPECT_EQ(f.fileLength, "300");

    // Every hour selected: OK writes all 168 plan keys as "1".
    writeBytes(dir.file("sys.ini"), "[PATH]\nRECSELALL=1\n");
    loadSystemSettings(dir.folders(), s);
    f = SettingsForm::open(s, dir.folders());
    EXPECT_TRUE(f.selectAllHours);
    // A display mode of 2 is saved as VIDEOMODE=1, checked below.
    f.displayMode = 2; // the third entry of a longer list
    // With no selection, splitCountOf gives 4, so INIT_SPLIT_SCRN is saved as 4.
    f.splitCount = splitCountOf(-1);
    f.applyTo(s);
    ASSERT_TRUE(saveSystemSettings(dir.folders(), s));
    const auto file = platform::IniDocument::load(dir.file("sys.ini"));
    // ASSERT stops at the first wrong key and names it.
    for (int i = 0; i < kPlanHours; ++i) {
        ASSERT_EQ(file.read("PATH", RecordPlan::keyName(i), ""), "1") << RecordPlan::keyName(i);
    }
    EXPECT_EQ(file.read("PATH", "VIDEOMODE", ""), "1");
    EXPECT_EQ(file.read("PATH", "INIT_SPLIT_SCRN", ""), "4");
    EXPECT_TRUE(f.sharpSingleView) << "on by default";
    f.sharpSingleView = false;
    f.applyTo(s);
    ASSERT_TRUE(saveSystemSettings(dir.folders(), s));
    // Reopening the dialog after OK shows the flag off, so the value went through applyTo, the
    // file and back.
    EXPECT_FALSE(SettingsForm::open(s, dir.folders()).sharpSingleView);
    SystemSettings again;
    loadSystemSettings(dir.folders(), again);
    // A fresh load must equal the applied settings field for field.
    EXPECT_EQ(again, s);
}

TEST(SettingsForm, FoldersThatCannotTakeAFileAreNamed) {
    TempFolder dir;
    // A regular file named "taken" gives paths that cannot become folders.
    writeBytes(dir.file("taken"), "a file");
    SettingsForm f;
    f.pictureFolder = dir.file("new/Picture");
    f.recordFolder = dir.file("Record");
    // The folder refused and why; nothing when both can be used.
    const auto refused = [&] {
        const auto problem = unusableFolder(f);
        // Turning the result into a pair lets one EXPECT_EQ compare both the folder and the
        // reason. An accepted pair gives an empty folder and the default kind.
        return problem ? std::pair{problem->folder, problem->kind}
                       : std::pair{std::string(), FolderProblem::Kind{}};
    };
    const auto unwritable = [](const std::string& folder) {
        return std::pair{folder, FolderProblem::NotWritable};
    };
    // Checking the folders creates them and tries writing into them, as the next two expectations
    // show.
    EXPECT_EQ(unusableFolder(f).has_value(), false);
    EXPECT_TRUE(platform::isFolder(f.pictureFolder)) << "created with its parents";
    EXPECT_TRUE(std::filesystem::is_empty(f.recordFolder)) << "the probe leaves nothing behind";
    f.recordFolder = dir.file("taken");
    EXPECT_EQ(refused(), unwritable(dir.file("taken"))) << "a file of that name";
    // The picture and record folders are both unusable now; the picture folder is reported, so it
    // is checked first.
    f.pictureFolder = dir.file("taken/Picture");
    EXPECT_EQ(refused(), unwritable(dir.file("taken/Picture"))) << "below a file; the first one is named";
    // A folder that cannot be created under /proc is also reported as not writable.
    f.pictureFolder = "/proc/vistrel";
    EXPECT_EQ(refused(), unwritable("/proc/vistrel"));

    // Names the settings file or the recorder would not give back as they are.
    const std::string base = dir.file("n");
    const auto lots = [](const std::string& part, int times) {
        std::string s;
        for (int i = 0; i < times; ++i) {
            s += part;
        }
        return s;
    };
    using K = FolderProblem::Kind;
    // The record folder's whole path may be 255 characters: a 255-character record path is
    // accepted, and 256 is refused as too long. A 256-character picture path is still accepted.
    // The kind column is read only for refused pairs.
    const struct {
        std::string picture, record;
        bool refused;
        K kind;
    } names[] = {
        {base + "/ends in a space ", base + "/r", true, K::Name},
        {base + "/line\nbreak", base + "/r", true, K::Name},
        {base + lots("/pp", 90), base + "/r", true, K::Name}, // over 259 characters of short names
        {base + lots("/pp", 70), base + "/r", false, K::Name},
        {"\"" + base + "/quoted\"", base + "/r", true, K::Name}, // refused before anything is made
        {base + "/p", base + "/" + std::string(255 - base.size() - 1, 'r'), false, K::Name},
        {base + "/p", base + "/" + std::string(255 - base.size(), 'r'), true, K::RecordFolderTooLong},
        {base + "/" + std::string(255 - base.size(), 'p'), base + "/r", false, K::Name},
    };
    for (const auto& n : names) {
        // Removing base before each case lets the check at the end tell whether this case created
        // anything.
        std::filesystem::remove_all(base);
        f.pictureFolder = n.picture;
        f.recordFolder = n.record;
        const auto problem = unusableFolder(f);
        EXPECT_EQ(problem.has_value(), n.refused) << n.picture << " | " << n.record;
        if (problem && n.refused) {
            EXPECT_EQ(problem->kind, n.kind) << "told why: " << n.picture << " | " << n.record;
        }
        // An accepted pair leaves its folders, and so base, behind.
        EXPECT_EQ(std::filesystem::exists(base), !n.refused) << "nothing is created for a refused pair";
    }
    // The record folder refused after the picture folder was made: the new folders go again.
    std::filesystem::remove_all(base);
    f.pictureFolder = base + "/deep/Picture";
    f.recordFolder = dir.file("taken/Record");
    EXPECT_EQ(refused(), unwritable(dir.file("taken/Record")));
    // Even base, above the new "deep" folder, is gone: every level the call created is removed
    // again.
    EXPECT_FALSE(std::filesystem::exists(base));
}

TEST(SettingsForm, TheStringTableFollowsTheLanguage) {
    TempFolder dir;
    std::filesystem::create_directory(dir.file("i18n"));
    // LangID in i18n/language.lg chooses the table: 1 is English and 2 is Chinese. The file is
    // rewritten for each turn of the loop.
    for (const auto& [id, table] : {std::pair{1, StringTable::English}, std::pair{2, StringTable::Chinese}}) {
        writeBytes(dir.file("i18n/language.lg"),
                   "[Current]\nLangID=" + std::to_string(id) +
                       "\n[Language]\nCount=2\nFile1=en_US.lng\nFile2=zh_CN.lng\n");
        EXPECT_EQ(stringTableOf(CLanguage(dir.path())), table) << id;
    }
}

} // namespace
