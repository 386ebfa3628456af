#include "Quorvel/local/local_files.h"

#include "platform/file_system.h"
#include "platform/ini_profile.h"
#include "platform/text_convert.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {
namespace {

constexpr std::size_t kNameBytes = sizeof(LocalFileEntry::name) - 1;
constexpr std::size_t kPathBytes = sizeof(LocalFileEntry::path) - 1;
constexpr std::size_t kMaxDateFolders = 100;
// Entries read from one folder at most, so that a folder of millions of names never holds the
// window for long; our own folders hold a few hundred (a date folder per day, a recording every
// few minutes at most).
constexpr int kMaxFolderEntries = 10000;

// A folder being read, opened through its descriptor so that its entries are looked at relative
// to it (nothing swapped in between the checks and the use of a name).
class Folder {
public:
    // at: a parent Folder's fd() or AT_FDCWD. Without followLink a symbolic link is not opened.
    Folder(int at, const std::string& name, bool followLink) {
        const int flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
        const int fd = name.empty() ? -1 : ::openat(at, name.c_str(), flags);
        if (fd >= 0) {
            dir_ = ::fdopendir(fd);
            if (dir_ == nullptr) {
                ::close(fd);
            }
        }
    }
    ~Folder() {
        if (dir_ != nullptr) {
            ::closedir(dir_);
        }
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool isOpen() const { return dir_ != nullptr; }
    int fd() const { return ::dirfd(dir_); }

    // The next name, "." and ".." left out; nothing at the end, after a read error and after
    // kMaxFolderEntries entries.
    std::optional<std::string_view> next() {
        while (dir_ != nullptr && read_ < kMaxFolderEntries) {
            const dirent* e = ::readdir(dir_);
            if (e == nullptr) {
                break;
            }
            ++read_;
            const std::string_view name(e->d_name);
            if (name != "." && name != "..") {
                return name;
            }
        }
        return std::nullopt;
    }

private:
    DIR* dir_ = nullptr;
    int read_ = 0;
};

bool isRealFolder(int at, const std::string& name) {
    struct stat st {};
    return ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// The length of a regular file (not a link) in the folder; nothing for anything else.
std::optional<std::uint64_t> regularFileLength(int folderFd, const std::string& name) {
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

// The recorder claims a recording's name by creating the file empty and then holds an exclusive
// flock on it until the file is closed and renamed to its end time (the recovery of cut
// recordings goes by the same lock). A file that was cut off keeps its name but not the lock.
bool isBeingRecorded(int folderFd, const std::string& name, std::uint64_t length) {
    if (length == 0) {
        return true;
    }
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

// Valid UTF-8 as it is: a name that would come back changed is not one the table can hold.
std::optional<std::u16string> wideName(std::string_view name) {
    std::u16string wide = platform::utf8ToUtf16(name);
    if (platform::utf16ToUtf8(wide) != name) {
        return std::nullopt;
    }
    return wide;
}

bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYYMMDD_hhmmss", then anything, ending in ".avi" (any case).
bool hasRecordingForm(std::string_view name) {
    return name.size() >= 19 && allDigits(name.substr(0, 8)) && name[8] == '_' &&
           allDigits(name.substr(9, 6)) && platform::equalsIgnoreCase(name.substr(name.size() - 4), ".avi");
}

std::string formatNumbers(const char* format, int a, int b, int c, int d = 0, int e = 0, int f = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c, d, e, f);
    return text;
}

// The span's date as the number "%d%02d%02d" reads as.
long dateNumber(int year, int month, int day) {
    return platform::leadingInt(formatNumbers("%d%02d%02d", year, month, day));
}

// m: the name from its tenth character, without the last four; start and end time when it has
// 13 characters ("hhmmss_hhmmss"), else the start time and "0:0:0" as the end.
std::string recordingTimeText(const std::u16string& name) {
    const std::u16string m = name.substr(9, name.size() - 13);
    const auto two = [&](std::size_t at) { return m.substr(at, 2); };
    std::u16string text = two(0) + u":" + two(2) + u":" + two(4) + u"-";
    text += m.size() == 13 ? two(7) + u":" + two(9) + u":" + two(11) : std::u16string(u"0:0:0");
    return platform::utf16ToUtf8(text);
}

// "hh:mm:ss" of a downloaded file's name: from character 9 after "YYYYMMDD_", else from
// character 8 ("YYYYMMDDhhmmss"); empty when the name is too short for it.
std::string downloadTimeText(const std::u16string& name) {
    const std::size_t at = name.size() > 8 && name[8] == u'_' ? 9 : 8;
    if (name.size() < at + 6) {
        return {};
    }
    return platform::utf16ToUtf8(name.substr(at, 2) + u":" + name.substr(at + 2, 2) + u":" +
                                 name.substr(at + 4, 2));
}

struct Candidate {
    std::string name;
    std::string path;
    std::uint64_t length = 0;
};

// The first `limit` candidates by name of all offered, holding no more than `limit` at a time
// (a heap whose top is the last of them).
class FirstByName {
public:
    explicit FirstByName(std::size_t limit) : limit_(limit) {}

    // Whether a candidate of this name would be kept (checked before the file is looked at).
    bool wants(std::string_view name) const {
        return heap_.size() < limit_ || (!heap_.empty() && name < heap_.front().name);
    }
    void offer(Candidate c) {
        if (!wants(c.name)) {
            return;
        }
        if (heap_.size() == limit_) {
            std::pop_heap(heap_.begin(), heap_.end(), byName);
            heap_.pop_back();
        }
        heap_.push_back(std::move(c));
        std::push_heap(heap_.begin(), heap_.end(), byName);
    }
    std::vector<Candidate> take() && {
        std::sort_heap(heap_.begin(), heap_.end(), byName);
        return std::move(heap_);
    }

private:
    static bool byName(const Candidate& a, const Candidate& b) { return a.name < b.name; }

    std::size_t limit_;
    std::vector<Candidate> heap_;
};

LocalFileRow rowFor(std::size_t number, const Candidate& c, std::string date, std::string time) {
    LocalFileRow row;
    row.columns[kColumnNumber] = std::to_string(number);
    row.columns[kColumnDate] = std::move(date);
    row.columns[kColumnTime] = std::move(time);
    row.columns[kColumnName] = c.name;
    row.columns[kColumnSize] = std::to_string(c.length);
    return row;
}

} // namespace

void LocalFileTable::clear() {
    count = 0;
    std::memset(entries, 0, sizeof entries);
}

bool LocalFileTable::add(std::string_view name, std::string_view path, std::uint64_t length) {
    if (count < 0 || count >= kLocalFileSlots || name.size() > kNameBytes || path.size() > kPathBytes ||
        name.find('\0') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
        return false;
    }
    LocalFileEntry& e = entries[count];
    platform::copyUtf8ToField(e.name, name);
    platform::copyUtf8ToField(e.path, path);
    e.size = static_cast<std::uint32_t>(length);
    ++count;
    return true;
}

int LocalFileTable::find(std::string_view name) const {
    for (int i = 0; i < count && i < kLocalFileSlots; ++i) {
        if (platform::fieldText(entries[i].name) == name) {
            return i;
        }
    }
    return -1;
}

std::string recordRoot(const platform::AppFolders& folders) {
    std::string folder = platform::readProfileString(folders.settingsFile(), "PATH", "Record", "");
    if (folder.empty()) {
        folder = folders.records;
    }
    return platform::joinPath(folder, "RecordFiles");
}

LocalListing searchLocalRecordings(const std::string& root, const std::string& deviceName,
                                   const RecordQuery& span, LocalFileTable& table) {
    table.clear();
    Folder rootFolder(AT_FDCWD, root, true);
    if (!rootFolder.isOpen()) {
        return std::nullopt;
    }
    const std::string device = platform::safeFolderName(deviceName);
    const long startDate = dateNumber(span.startYear, span.startMonth, span.startDay);
    const long endDate = dateNumber(span.endYear, span.endMonth, span.endDay);
    const std::string startKey =
        formatNumbers("%d%02d%02d_%02d%02d%02d", span.startYear, span.startMonth, span.startDay,
                      span.startHour, span.startMinute, span.startSecond);
    const std::string endKey = formatNumbers("%d%02d%02d_%02d%02d%02d", span.endYear, span.endMonth,
                                             span.endDay, span.endHour, span.endMinute, span.endSecond);

    // The date folders are taken in name order, which is date order: the rows come out by date,
    // and of more than 100 date folders in the span the earliest 100 are searched. Only those
    // with a folder of the device count (the others would take a place and give nothing).
    std::set<std::string> dates;
    while (const auto name = rootFolder.next()) {
        if (name->size() < 8) {
            continue;
        }
        const std::string date(name->substr(0, 8));
        const auto number = platform::wholeNumber(date, 0, 99999999);
        if (!number || *number < startDate || *number > endDate || dates.contains(date) ||
            (dates.size() == kMaxDateFolders && date > *dates.rbegin())) {
            continue;
        }
        if (!isRealFolder(rootFolder.fd(), date) || !isRealFolder(rootFolder.fd(), date + "/" + device)) {
            continue;
        }
        dates.insert(date);
        if (dates.size() > kMaxDateFolders) {
            dates.erase(std::prev(dates.end()));
        }
    }

    std::vector<LocalFileRow> rows;
    for (const std::string& date : dates) {
        if (table.count >= kLocalFileSlots) {
            break;
        }
        const Folder dateFolder(rootFolder.fd(), date, false);
        if (!dateFolder.isOpen()) {
            continue;
        }
        Folder deviceFolder(dateFolder.fd(), device, false);
        if (!deviceFolder.isOpen()) {
            continue;
        }
        const std::string folderPath = platform::joinPath(platform::joinPath(root, date), device);
        // Files by name: the order of a folder's entries on Linux says nothing.
        FirstByName found(static_cast<std::size_t>(kLocalFileSlots - table.count));
        while (const auto entry = deviceFolder.next()) {
            const std::string_view name = *entry;
            if (name.size() > kNameBytes || !hasRecordingForm(name) || name.substr(0, 15) < startKey ||
                name.substr(0, 15) > endKey || !found.wants(name)) {
                continue;
            }
            const auto wide = wideName(name);
            std::string path = platform::joinPath(folderPath, name);
            if (!wide || path.size() > kPathBytes) {
                continue;
            }
            const std::string file(name);
            const auto length = regularFileLength(deviceFolder.fd(), file);
            const bool complete = wide->size() == 26; // start and end time in the name
            if (!length || (!complete && isBeingRecorded(deviceFolder.fd(), file, *length))) {
                continue;
            }
            found.offer({file, std::move(path), *length});
        }
        for (const Candidate& c : std::move(found).take()) {
            if (!table.add(c.name, c.path, c.length)) {
                continue;
            }
            rows.push_back(rowFor(rows.size() + 1, c, c.name.substr(0, 8),
                                  recordingTimeText(platform::utf8ToUtf16(c.name))));
        }
    }
    return rows;
}

LocalListing listDownloads(const std::string& downloadsFolder, const std::string& deviceName,
                           LocalFileTable& table) {
    table.clear();
    const std::string folderPath = platform::joinPath(downloadsFolder, platform::safeFolderName(deviceName));
    Folder folder(AT_FDCWD, folderPath, true);
    if (!folder.isOpen()) {
        return std::nullopt;
    }
    FirstByName found(kLocalFileSlots);
    while (const auto entry = folder.next()) {
        const std::string_view name = *entry;
        if (name.front() == '.' || name.size() > kNameBytes || !found.wants(name) || !wideName(name)) {
            continue;
        }
        std::string path = platform::joinPath(folderPath, name);
        if (path.size() > kPathBytes) {
            continue;
        }
        const std::string file(name);
        if (const auto length = regularFileLength(folder.fd(), file)) {
            found.offer({file, std::move(path), *length});
        }
    }
    std::vector<LocalFileRow> rows;
    for (const Candidate& c : std::move(found).take()) {
        if (!table.add(c.name, c.path, c.length)) {
            continue;
        }
        const std::u16string wide = platform::utf8ToUtf16(c.name);
        rows.push_back(
            rowFor(rows.size() + 1, c, platform::utf16ToUtf8(wide.substr(0, 8)), downloadTimeText(wide)));
    }
    if (rows.empty()) {
        return std::nullopt;
    }
    return rows;
}

} // namespace quorvel
