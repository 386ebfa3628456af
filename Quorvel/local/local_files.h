// The recordings on this computer: the local recordings that the live client's player writes and
// the files the download wrote. A local search or a download listing gives the rows of the result
// list and fills the LocalFileTable from which a row is played (entry i belongs to row i).
//
// Local recordings lie in <record folder>/RecordFiles/<YYYYMMDD>/<device folder>/, one file per
// recording, named by its start and end time "YYYYMMDD_hhmmss_hhmmss.avi" once complete and by its
// start time alone "YYYYMMDD_hhmmss.avi" while it is being written (or after it was cut off).
// Downloads lie in <downloads folder>/<device folder>/ (platform::AppFolders::downloads). The
// device folder is the device name made into one folder name (platform::safeFolderName), as the
// recorder and the download make it, so no device name leads outside the folder it is looked for
// in.
//
// Nothing on the disk is trusted: no folder is read beyond its first 10,000 entries, nothing is
// read below the folders named here (no recursion), a file or a date or device folder that is a
// symbolic link is left out, and a name that does not fit its entry (127 bytes of name, 255 bytes
// of path, as UTF-8) or is not valid UTF-8 is left out, never cut.
#pragma once

#include "haldenlink.h"
#include "platform/app_folders.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// A file that a row of the result list plays: 388 bytes.
struct LocalFileEntry {
    char name[128];     // UTF-8, NUL-terminated: the file name without its folder
    char path[256];     // UTF-8, NUL-terminated: the full path
    std::uint32_t size; // length in bytes, low 32 bits
};
static_assert(sizeof(LocalFileEntry) == 388, "LocalFileEntry is 388 bytes");

constexpr int kLocalFileSlots = 100;

// The files of the result list's rows, in row order.
struct LocalFileTable {
    std::int32_t count = 0;
    LocalFileEntry entries[kLocalFileSlots]{};

    // Zeroes every entry and the count.
    void clear();
    // Appends an entry; false (nothing added) when the table is full or the name or path does
    // not fit its field whole.
    bool add(std::string_view name, std::string_view path, std::uint64_t length);
    // The index of the first entry with exactly this name, or -1.
    int find(std::string_view name) const;
};

// The columns of a row of the result list.
enum LocalColumn : int {
    kColumnNumber = 0, // "1", "2", … (the row's number)
    kColumnDate = 1,   // the first eight characters of the name
    kColumnTime = 2,   // the time the name gives (below)
    kColumnName = 3,   // the file name
    kColumnSize = 4,   // the file's whole length in bytes, decimal
    kLocalColumns = 5
};

struct LocalFileRow {
    std::array<std::string, kLocalColumns> columns; // UTF-8
};

// What a search or listing does to the result list: nothing means the list stays as it is;
// otherwise the rows replace the whole list (an empty vector empties it).
using LocalListing = std::optional<std::vector<LocalFileRow>>;

// The folder of local recordings: key "Record" of section "PATH" in the live client's sys.ini
// (at most 259 characters) followed by "/RecordFiles". When the key is missing or empty, the live
// client records into the folders' default record folder, and so that folder's RecordFiles is
// given.
std::string recordRoot(const platform::AppFolders& folders);

// The device's local recordings whose start time lies in the span (date and time of the start
// and of the end, as the pickers give them; both ends included).
// - Date folders: every folder of root whose name begins with eight digits that, read as a
//   number, lie within the span's start and end dates (as "%d%02d%02d" numbers); a folder is
//   addressed by those eight digits, so "20130501" and "20130501.old" are the one folder
//   "20130501". Of these, the 100 earliest that hold a folder of the device are searched, in
//   date order.
// - Recordings: the regular files of the device's folder whose names are at most 127 bytes and
//   have the form "YYYYMMDD_hhmmss….avi" (digits, ".avi" in any case, at least 19 characters),
//   whose first 15 characters lie within "YYYYMMDD_hhmmss" of the span's start and of its end,
//   in name order. A recording that is still being written (its name has no end time and the
//   recorder holds its lock, or it is still empty) is left out; one that was cut off and not
//   yet finished is listed and shows "0:0:0" as its end.
// - Time column: "hh:mm:ss-hh:mm:ss" for a name with start and end time, "hh:mm:ss-0:0:0" for a
//   name with the start time alone.
// The search ends when the table holds 100 entries. The table is emptied first in every case;
// nothing is returned (the list stays) when root is empty or cannot be read as a folder.
LocalListing searchLocalRecordings(const std::string& root, const std::string& deviceName,
                                   const RecordQuery& span, LocalFileTable& table);

// The downloaded files of a device, in name order, at most 100: regular files (not links, not
// names beginning with '.') of <downloads folder>/<device folder>/.
// - Date column: the first eight characters of the name.
// - Time column: "hh:mm:ss" from the name's characters 8–9, 10–11 and 12–13, as devices name
//   their recordings ("YYYYMMDDhhmmss…"); from 9–10, 11–12 and 13–14 when the ninth character is
//   '_', as in our own recordings' names ("YYYYMMDD_hhmmss…"); empty when the name is too short
//   for it.
// The table is emptied first in every case; nothing is returned (the list stays) when no file
// is listed: the folder is missing, unreadable, or holds nothing to list.
LocalListing listDownloads(const std::string& downloadsFolder, const std::string& deviceName,
                           LocalFileTable& table);

} // namespace quorvel
