// The local search over the record folder, the downloads listing and the table the rows play
// from, on small folder trees built for each case.
#include "Quorvel/local/local_files.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace quorvel;
namespace fs = std::filesystem;

using Columns = std::array<std::string, kLocalColumns>;

// A file of `bytes` bytes, with every folder above it.
void put(const std::string& path, std::size_t bytes = 1) {
    // Creating every missing parent first lets one call lay out a whole date and device tree, so
    // each case needs no folder setup of its own; with `bytes` of 0 the file is empty.
    fs::create_directories(fs::path(path).parent_path());
    vs::test::writeBytes(path, std::string(bytes, 'x'));
}

// A listing with no value gives an empty vector here, so a failed search and an empty result
// compare the same; the test cases that care about the difference check has_value() themselves.
std::vector<Columns> columnsOf(const LocalListing& listing) {
    std::vector<Columns> out;
    for (const LocalFileRow& row : listing.value_or(std::vector<LocalFileRow>{})) {
        out.push_back(row.columns);
    }
    return out;
}

// Every row has its entry at the same index, with the file's name, path and length.
void expectTableMatches(const std::vector<Columns>& rows, const LocalFileTable& table,
                        const std::function<std::string(const Columns&)>& pathOf) {
    // Asserted, not expected, so a short table stops the check before entries past its count are
    // read.
    ASSERT_EQ(table.count, static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const LocalFileEntry& e = table.entries[i];
        EXPECT_EQ(std::string(e.name), rows[i][kColumnName]);
        EXPECT_EQ(std::string(e.path), pathOf(rows[i]));
        // The size column must be the decimal text of the entry's size, and the next line also
        // ties that size to the file's real length on disk.
        EXPECT_EQ(std::to_string(e.size), rows[i][kColumnSize]);
        EXPECT_EQ(fs::file_size(e.path), e.size);
    }
}

// One static table is handed out on every call. It is cleared and seeded with a stale "old.avi"
// entry, so each case can see that a search replaces what an earlier list left behind. A reference
// kept from an earlier call sees this reset.
LocalFileTable& filledTable() {
    static LocalFileTable table;
    table.clear();
    table.add("old.avi", "/old/old.avi", 1);
    return table;
}

// From 2013-05-01 00:00:00 to 2013-05-03 12:00:00: the start's year, month, day, hour, minute and
// second, then the end's.
constexpr RecordQuery kMay1To3Noon{2013, 5, 1, 0, 0, 0, 2013, 5, 3, 12, 0, 0};

TEST(LocalFiles, SearchListsTheDevicesRecordingsOfTheSpanByDateAndName) {
    vs::test::TempFolder tmp;
    const std::string root = tmp.file("Record/RecordFiles");
    // Builds paths below the record root; the same helper gives the expected entry paths further
    // down.
    const auto at = [&](const std::string& relative) { return root + "/" + relative; };

    put(at("20130430/Cam 1/20130430_235959_000000.avi"));     // the day before the span
    put(at("20130501/Cam 1/20130501_000000_000500.avi"), 11); // the span's first second
    put(at("20130501/Cam 1/20130501_101500_103000.avi"), 12);
    put(at("20130501/Cam 1/20130501_101500.avi"), 13);        // cut off, no end time
    put(at("20130501/Cam 1/20130501_110000.avi"), 14);        // being recorded (locked below)
    put(at("20130501/Cam 1/20130501_113000.avi"), 0);         // just claimed by a recorder
    put(at("20130501/Cam 1/20130501_1015.avi"));              // too short for a start time
    put(at("20130501/Cam 1/20130501_120000.avi.recovering")); // a recovery's work file
    // 16 bytes of date and start, 108 nines and ".avi" make 128 bytes, one more than the longest
    // name the table takes, so this file is not among the rows.
    put(at("20130501/Cam 1/20130501_000001_" + std::string(108, '9') + ".avi")); // 128 bytes
    fs::create_directories(at("20130501/Cam 1/20130501_140000_141000.avi"));     // a folder
    put(at("20130501/Cam 2/20130501_110000_111000.avi"), 20);
    // A link in Cam 1 to Cam 2's recording is not one of Cam 1's rows, though Cam 2 lists the file
    // itself.
    fs::create_symlink(at("20130501/Cam 2/20130501_110000_111000.avi"),
                       at("20130501/Cam 1/20130501_150000_151000.avi"));
    // No row carries the date 20130502, so the date folder reached only through this link is not
    // searched.
    fs::create_directory_symlink(at("20130501"), at("20130502")); // a date folder as a link
    put(at("20130502_notes.txt"));                                // a file named like a date
    put(at("20130503/Cam 1/20130503_120000_121000.avi"), 15);     // the span's last second
    put(at("20130503/Cam 1/20130503_120001_121000.avi"));         // a second after it
    put(at("20130504/Cam 1/20130504_000000_001000.avi"));         // the day after
    put(at("2013/Cam 1/20130501_090000_091000.avi"));             // not a date folder
    put(at("abc/Cam 1/20130501_090000_091000.avi"));

    // The exclusive flock stands for a recorder still writing. The file is left out until the
    // descriptor is closed further down.
    const int recording = ::open(at("20130501/Cam 1/20130501_110000.avi").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(recording, 0);
    ASSERT_EQ(::flock(recording, LOCK_EX), 0);

    struct Case {
        const char* device;
        std::vector<Columns> rows;
    };
    // Rows are ordered by date, then by name: "20130501_101500.avi" comes before
    // "20130501_101500_103000.avi" because '.' sorts below '_'. A cut-off file shows "0:0:0" as
    // its end time. "Cam" finds nothing, so device names are not matched as prefixes.
    const Case cases[] = {
        {"Cam 1",
         {{"1", "20130501", "00:00:00-00:05:00", "20130501_000000_000500.avi", "11"},
          {"2", "20130501", "10:15:00-0:0:0", "20130501_101500.avi", "13"},
          {"3", "20130501", "10:15:00-10:30:00", "20130501_101500_103000.avi", "12"},
          {"4", "20130503", "12:00:00-12:10:00", "20130503_120000_121000.avi", "15"}}},
        {"Cam 2", {{"1", "20130501", "11:00:00-11:10:00", "20130501_110000_111000.avi", "20"}}},
        // Names that would lead out of the date folder find nothing, and the list is emptied.
        {"..", {}},
        {".", {}},
        {"", {}},
        {"../20130501/Cam 1", {}},
        {"Cam 1/../Cam 2", {}},
        {"Cam", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // Each case starts from the seeded table, so a case with no rows also shows that the stale
        // entry is gone.
        LocalFileTable& table = filledTable();
        const LocalListing listing = searchLocalRecordings(root, c.device, kMay1To3Noon, table);
        ASSERT_TRUE(listing.has_value());
        EXPECT_EQ(columnsOf(listing), c.rows);
        expectTableMatches(c.rows, table, [&](const Columns& row) {
            // Entry paths are rebuilt from the row's date folder, the device and the name, so
            // every entry must point into the device folder of its own date.
            return at(row[kColumnDate] + "/" + c.device + "/" + row[kColumnName]);
        });
    }

    // A row plays the entry of its name; a name not in the table plays nothing.
    LocalFileTable& table = filledTable();
    searchLocalRecordings(root, "Cam 1", kMay1To3Noon, table);
    // The table is zero-based and in row order: row "2" is entry 1.
    EXPECT_EQ(table.find("20130501_101500.avi"), 1);
    EXPECT_EQ(table.find("old.avi"), -1);

    // Once the recorder lets go of the file, it is listed.
    ::close(recording);
    // With the lock released, the 110000 recording becomes the fourth of five rows, between the
    // 101500 ones and the 20130503 one.
    const auto rows = columnsOf(searchLocalRecordings(root, "Cam 1", kMay1To3Noon, table));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[3][kColumnName], "20130501_110000.avi");
}

TEST(LocalFiles, SearchListsTheFirstHundredByDateAndName) {
    struct Case {
        const char* what;
        std::function<void(const std::string& root)> build;
        const char* hundredth;
    };
    // The minute count becomes HHMM00, so minute 99 gives "013900" and minute 139 gives "021900".
    // Every recording ends at 235959, so every one falls inside the year's span.
    const auto recording = [](const std::string& root, const std::string& date, int minute) {
        char time[16];
        std::snprintf(time, sizeof time, "%02d%02d00", minute / 60, minute % 60);
        put(root + "/" + date + "/Cam 1/" + date + "_" + time + "_235959.avi");
    };
    const Case cases[] = {
        {"150 recordings in one folder",
         [&](const std::string& root) {
             // Recordings are made in descending order, so a sorted result cannot come from the
             // order of creation. The hundredth is minute 99.
             for (int minute = 149; minute >= 0; --minute) {
                 recording(root, "20130601", minute);
             }
         },
         "20130601_013900_235959.avi"},
        {"60 recordings in each of two folders",
         [&](const std::string& root) {
             // The two dates are interleaved. By date, 20130601 gives the first 60 rows and
             // 20130602's minutes 0 to 39 give the rest, so the hundredth is "003900".
             for (int minute = 59; minute >= 0; --minute) {
                 recording(root, "20130602", minute);
                 recording(root, "20130601", minute);
             }
         },
         "20130602_003900_235959.avi"},
        // Days 1-10 of each month have a recording of the device; days 20-24 hold only another
        // device's folder and take no place among the hundred date folders.
        {"180 date folders, 120 of them with the device",
         [&](const std::string& root) {
             // Twelve months of 24 days: days 1-10 hold Cam 1, days 20-24 hold Cam 2 and days
             // 11-19 make no folder at all. That gives 180 date folders. With ten Cam 1 days a
             // month, the hundredth row is 20131010.
             for (int month = 12; month >= 1; --month) {
                 for (int day = 24; day >= 1; --day) {
                     char date[16];
                     std::snprintf(date, sizeof date, "2013%02d%02d", month, day);
                     if (day <= 10) {
                         recording(root, date, 0);
                     } else if (day >= 20) {
                         put(root + "/" + date + "/Cam 2/" + date + "_000000_235959.avi");
                     }
                 }
             }
         },
         "20131010_000000_235959.avi"},
    };
    // The whole of 2013, so the hundred-row limit, not the span, cuts every case.
    constexpr RecordQuery kYear2013{2013, 1, 1, 0, 0, 0, 2013, 12, 31, 23, 59, 59};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vs::test::TempFolder tmp;
        c.build(tmp.path());
        // A fresh, unseeded table, since only the count and order matter here.
        LocalFileTable table;
        const auto rows = columnsOf(searchLocalRecordings(tmp.path(), "Cam 1", kYear2013, table));
        ASSERT_EQ(rows.size(), 100u);
        EXPECT_EQ(table.count, 100);
        EXPECT_EQ(rows.back()[kColumnNumber], "100");
        EXPECT_EQ(rows.back()[kColumnName], c.hundredth);
        // Rows are sorted by name, which for these names also orders them by date and time.
        EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const Columns& a, const Columns& b) {
            return a[kColumnName] < b[kColumnName];
        }));
        EXPECT_EQ(std::string(table.entries[99].name), c.hundredth);
    }
}

TEST(LocalFiles, ARecordRootThatCannotBeReadLeavesTheListAsItIs) {
    vs::test::TempFolder tmp;
    put(tmp.file("a file"));
    fs::create_directories(tmp.file("empty"));
    put(tmp.file("elsewhere/20130501/Cam 1/20130501_101500_103000.avi"));
    // The root itself may be a link, unlike the date folders below it.
    fs::create_directory_symlink(tmp.file("elsewhere"), tmp.file("linked root"));

    struct Case {
        const char* what;
        std::string root;
        std::optional<std::size_t> rows; // nothing: the list is left as it is
    };
    const Case cases[] = {
        {"no record folder", "", std::nullopt},
        {"a missing folder", tmp.file("missing"), std::nullopt},
        {"a file", tmp.file("a file"), std::nullopt},
        {"an empty folder empties the list", tmp.file("empty"), 0},
        {"a link as the root is the user's choice", tmp.file("linked root"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LocalFileTable& table = filledTable();
        const LocalListing listing = searchLocalRecordings(c.root, "Cam 1", kMay1To3Noon, table);
        ASSERT_EQ(listing.has_value(), c.rows.has_value());
        if (c.rows) {
            EXPECT_EQ(listing->size(), *c.rows);
        }
        // Even when the listing has no value, the table ends up empty, so no stale entry stays
        // playable.
        EXPECT_EQ(table.count, static_cast<int>(c.rows.value_or(0)));
        EXPECT_EQ(table.find("old.avi"), -1);
    }
}

TEST(LocalFiles, DownloadsAreListedByNameWithTheTimeTheirNamesGive) {
    vs::test::TempFolder tmp;
    // A program folder deep enough that a name of 64 bytes no longer fits the path field.
    const std::string program = tmp.file(std::string(150, 'p'));
    const std::string folder = program + "/Downloads/Cam 1";
    // The 1 is the slash between folder and name, so a name of `longest` bytes gives a path of
    // exactly 255 bytes, the longest the table takes.
    const std::size_t longest = 255 - folder.size() - 1; // the longest name whose path fits
    ASSERT_LT(longest, 127u);
    // `fits` is `longest` bytes long and `tooLong` is one byte more, so exactly one of them is
    // dropped.
    const std::string fits = std::string(longest - 4, 'z') + ".avi";
    const std::string tooLong = std::string(longest - 3, 'z') + ".avi";

    put(folder + "/20261212101500.avi", 5); // a device's recording name
    put(folder + "/20261212_101600.avi", 6);
    put(folder + "/short.avi", 7);
    put(folder + "/20261212_1.avi", 8);
    put(folder + "/" + fits, 9);
    put(folder + "/" + tooLong);
    // A hidden file, a subfolder and a link are all left out of the downloads list.
    put(folder + "/.partial.avi");
    fs::create_directories(folder + "/old");
    fs::create_symlink(folder + "/short.avi", folder + "/link.avi");

    LocalFileTable& table = filledTable();
    const auto rows = columnsOf(listDownloads(program + "/Downloads", "Cam 1", table));
    // The date column is the name's first eight characters, whatever they are ("short.av"). The
    // time comes from the six characters after them, or after a '_' there, without checking them
    // as digits ("zz:zz:zz"). It is empty when fewer than six are left. By name, "20261212101500"
    // sorts before "20261212_1" because '1' is below '_'.
    const std::vector<Columns> expected = {
        {"1", "20261212", "10:15:00", "20261212101500.avi", "5"},
        {"2", "20261212", "", "20261212_1.avi", "8"},
        {"3", "20261212", "10:16:00", "20261212_101600.avi", "6"},
        {"4", "short.av", "", "short.avi", "7"},
        {"5", "zzzzzzzz", "zz:zz:zz", fits, "9"},
    };
    EXPECT_EQ(rows, expected);
    expectTableMatches(expected, table, [&](const Columns& row) { return folder + "/" + row[kColumnName]; });
}

TEST(LocalFiles, DownloadsWithNothingToListLeaveTheListAsItIs) {
    struct Case {
        const char* what;
        std::function<void(const std::string& program)> build;
        const char* device;
    };
    const Case cases[] = {
        {"no Downloads folder", [](const std::string&) {}, "Cam 1"},
        {"no folder of the device", [](const std::string& p) { put(p + "/Downloads/Cam 2/a.avi"); }, "Cam 1"},
        {"an empty folder", [](const std::string& p) { fs::create_directories(p + "/Downloads/Cam 1"); },
         "Cam 1"},
        {"only a folder and a hidden file",
         [](const std::string& p) {
             fs::create_directories(p + "/Downloads/Cam 1/sub");
             put(p + "/Downloads/Cam 1/.hidden.avi");
         },
         "Cam 1"},
        {"a device named to reach the Downloads folder itself",
         [](const std::string& p) { put(p + "/Downloads/a.avi"); }, ".."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vs::test::TempFolder tmp;
        c.build(tmp.path());
        LocalFileTable& table = filledTable();
        // Each case has nothing listable, so the listing has no value and the seeded table is
        // still emptied.
        EXPECT_FALSE(listDownloads(tmp.file("Downloads"), c.device, table).has_value());
        EXPECT_EQ(table.count, 0);
        EXPECT_EQ(table.find("old.avi"), -1);
    }
}

TEST(LocalFiles, TheRecordRootIsTheRecordFolderOfSysIni) {
    struct Case {
        const char* what;
        std::optional<std::string> sysIni;
        std::string root; // "<program>" stands for the program folder
    };
    const Case cases[] = {
        {"no sys.ini: the live client's own default", std::nullopt, "<program>/Record/RecordFiles"},
        {"the record folder", "[PATH]\nRecord=/srv/rec\n", "/srv/rec/RecordFiles"},
        {"names in any case, a quoted value", "[path]\r\nRECORD = \"/srv/my rec/\"\r\n",
         "/srv/my rec/RecordFiles"},
        {"an empty value", "[PATH]\nRecord=\n", "<program>/Record/RecordFiles"},
        {"the key in another section", "[OTHER]\nRecord=/srv/rec\n", "<program>/Record/RecordFiles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vs::test::TempFolder tmp;
        if (c.sysIni) {
            vs::test::writeBytes(tmp.file("sys.ini"), *c.sysIni);
        }
        std::string expected = c.root;
        // "<program>" is nine characters, replaced by the temporary folder's path.
        if (expected.starts_with("<program>")) {
            expected.replace(0, 9, tmp.path());
        }
        // The section and key match in any case, CRLF line ends are read, quotes are stripped and
        // a trailing slash is dropped before "/RecordFiles" is added. An empty value, or the key
        // under another section, falls back to the program folder's Record/RecordFiles.
        EXPECT_EQ(recordRoot(tmp.folders()), expected);
    }
}

TEST(LocalFiles, TheTableHoldsAHundredEntriesThatFitWhole) {
    LocalFileTable table;
    table.clear();
    // A 128-byte name and a 256-byte path are both refused, and nothing is added.
    EXPECT_FALSE(table.add(std::string(128, 'n'), "/p", 1));
    EXPECT_FALSE(table.add("n", "/" + std::string(255, 'p'), 1));
    EXPECT_EQ(table.count, 0);

    // 127 bytes of name and 255 bytes of path are the longest that fit whole.
    ASSERT_TRUE(table.add(std::string(127, 'n'), "/" + std::string(254, 'p'), 5ull * 1024 * 1024 * 1024 + 7));
    EXPECT_EQ(std::string(table.entries[0].name), std::string(127, 'n'));
    EXPECT_EQ(std::string(table.entries[0].path).size(), 255u);
    // 5 GiB + 7 is 5·2^30 + 7; modulo 2^32 that leaves 2^30 + 7.
    EXPECT_EQ(table.entries[0].size, 1024u * 1024 * 1024 + 7); // the low 32 bits

    // Entry 0 holds the long name, and every later slot is "same.avi" with a distinct path.
    while (table.count < kLocalFileSlots) {
        ASSERT_TRUE(table.add("same.avi", "/p/" + std::to_string(table.count), 1));
    }
    EXPECT_FALSE(table.add("one more.avi", "/p", 1));
    EXPECT_EQ(table.count, kLocalFileSlots);
    // For a duplicate name, find returns the first matching index, 1, not a later one.
    EXPECT_EQ(table.find("same.avi"), 1);
    EXPECT_EQ(table.find("one more.avi"), -1);
}

} // namespace
