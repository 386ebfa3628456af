/*
 * Builds recording folders and file names from local time and parses an open file's name back into
 * its start time. It also lists, checks and removes recordings when disk space must be reclaimed.
 * The listing walks the date folders and then the device folders below the record root, skipping
 * symbolic links. removeRecording then prunes device and date folders left empty, stopping at the
 * root, and isBeingWritten tests a file by trying a non-blocking exclusive flock.
 */
#include "record_layout.h"

#include "platform/file_system.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace ombrell {
namespace {

namespace fs = std::filesystem;

std::string formatLocal(std::time_t t, const char* format) {
    struct tm tm {};
    localtime_r(&t, &tm);
    char buffer[32];
    // These formats fit in 32 bytes; "%Y%m%d_%H%M%S" gives 15 characters for a four-digit year.
    std::strftime(buffer, sizeof buffer, format, &tm);
    return buffer;
}

bool isDateFolder(const std::string& name) {
    // Only the first eight characters must be digits, so any suffix after them still passes.
    return name.size() >= 8 &&
           std::all_of(name.begin(), name.begin() + 8, [](char c) { return c >= '0' && c <= '9'; });
}

// Links are not followed: what is listed here may be deleted or rewritten, and only what lies in
// the record folder itself is ours to touch.
bool isRealFolder(const fs::directory_entry& e) {
    std::error_code ec;
    return e.symlink_status(ec).type() == fs::file_type::directory;
}

} // namespace

std::string recordRoot(const std::string& folder) {
    return platform::joinPath(folder, "RecordFiles");
}

std::string recordFolder(const std::string& folder, const std::string& deviceName, std::time_t t) {
    return platform::joinPath(platform::joinPath(recordRoot(folder), formatLocal(t, "%Y%m%d")),
                              platform::safeFolderName(deviceName));
}

std::string openFileName(std::time_t start) {
    return formatLocal(start, "%Y%m%d_%H%M%S") + ".avi";
}

std::optional<std::time_t> openFileStart(const std::string& name) {
    // Exactly 19 characters: eight digits, '_', six digits, then ".avi". A closed name is longer
    // and fails here.
    const bool shaped =
        name.size() == 19 && name[8] == '_' && name.compare(15, 4, ".avi") == 0 &&
        std::all_of(name.begin(), name.begin() + 8, [](char c) { return c >= '0' && c <= '9'; }) &&
        std::all_of(name.begin() + 9, name.begin() + 15, [](char c) { return c >= '0' && c <= '9'; });
    if (!shaped) {
        return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t length) {
        return std::stoi(name.substr(at, length));
    };
    struct tm tm {};
    // Fields are only range-checked below; mktime normalises the rest, so day 31 of a 30-day month
    // rolls into the next month.
    tm.tm_year = number(0, 4) - 1900;
    tm.tm_mon = number(4, 2) - 1;
    tm.tm_mday = number(6, 2);
    tm.tm_hour = number(9, 2);
    tm.tm_min = number(11, 2);
    tm.tm_sec = number(13, 2);
    // -1 lets mktime decide whether daylight saving applied at that local time.
    tm.tm_isdst = -1;
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
        tm.tm_min > 59 || tm.tm_sec > 60) {
        return std::nullopt;
    }
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return t;
}

std::string closedFileName(std::time_t start, std::time_t end) {
    return formatLocal(start, "%Y%m%d_%H%M%S") + "_" + formatLocal(end, "%H%M%S") + ".avi";
}

std::optional<std::uint64_t> freeBytes(const std::string& path) {
    fs::path p = path.empty() ? fs::path(".") : fs::path(path);
    std::error_code ec;
    // Climbs to the nearest existing ancestor, so a folder not yet created reports the space of
    // the disk it will be on; the p != parent check stops the climb at the root.
    while (!fs::exists(p, ec) && p.has_parent_path() && p != p.parent_path()) {
        p = p.parent_path();
    }
    struct statvfs st {};
    if (statvfs(p.c_str(), &st) != 0) {
        return std::nullopt;
    }
    // f_bavail counts blocks free to unprivileged users, in units of f_frsize.
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

std::vector<std::string> recordingsOldestFirst(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    std::vector<fs::path> dates;
    for (const auto& e : fs::directory_iterator(recordRoot(folder), ec)) {
        if (isRealFolder(e) && isDateFolder(e.path().filename().string())) {
            dates.push_back(e.path());
        }
    }
    // Date folder names begin with YYYYMMDD, so sorting the paths sorts them by day.
    std::sort(dates.begin(), dates.end());
    for (const auto& date : dates) {
        std::vector<fs::path> files;
        for (const auto& device : fs::directory_iterator(date, ec)) {
            if (!isRealFolder(device)) {
                continue;
            }
            for (const auto& f : fs::directory_iterator(device.path(), ec)) {
                if (f.symlink_status(ec).type() == fs::file_type::regular && f.path().extension() == ".avi") {
                    files.push_back(f.path());
                }
            }
        }
        // Files of all devices in a day are ordered by file name alone, and the name begins with
        // the start time.
        std::sort(files.begin(), files.end(),
                  [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
        for (const auto& f : files) {
            out.push_back(f.string());
        }
    }
    return out;
}

bool isBeingWritten(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Only EWOULDBLOCK means another holder; any other failure reports the file as not being
    // written. Closing the descriptor releases the lock if this call took it.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

bool removeRecording(const std::string& folder, const std::string& file) {
    std::error_code ec;
    if (!fs::remove(file, ec)) {
        return false;
    }
    const fs::path root = fs::weakly_canonical(recordRoot(folder), ec);
    fs::path dir = fs::path(file).parent_path();
    // At most two levels, the device folder and then the date folder. The climb stops at the
    // record root or at the first folder that is not empty or cannot be removed.
    for (int level = 0; level < 2 && fs::weakly_canonical(dir, ec) != root; ++level) {
        if (!fs::is_empty(dir, ec) || !fs::remove(dir, ec)) {
            break;
        }
        dir = dir.parent_path();
    }
    // True once the file is gone, whatever became of the folders.
    return true;
}

} // namespace ombrell
