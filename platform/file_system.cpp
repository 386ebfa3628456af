/*
 * Path and file helpers on POSIX calls: joining and splitting paths, making folders, checking that
 * a folder takes files, reading a whole file up to a size limit, and durable writes. createFolders
 * records each folder it makes so that removeEmptyFolders can take them back in reverse order.
 * Durable writes go through putFileInPlace: bytes go to a "<name>.tmp-XXXXXX" file beside the
 * target, are fsynced, moved into place by rename or link, and then the parent folder is synced
 * through g_syncFolder, which tests can swap. removeStaleTemporaries deletes old temporaries of
 * exactly that name pattern.
 */
#include "platform/file_system.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string programFolder() {
    char buffer[PATH_MAX];
    // readlink does not add a terminator, so the string is built from the returned length; on
    // failure the current folder "." stands in.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return ".";
    }
    return parentFolder(std::string(buffer, static_cast<std::size_t>(n)));
}

// "/usr/bin/app" gives "/usr/bin", "/app" gives "/", and a bare "app" gives ".".
std::string parentFolder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Only separators and control characters are replaced: "a/b" becomes "a_b", and an empty name, "."
// or ".." becomes "_".
std::string safeFolderName(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) {
            c = '_';
        }
    }
    if (out.empty() || out == "." || out == "..") {
        return std::string(1, '_');
    }
    return out;
}

// Exactly one slash joins the parts: "/home/" and "/log" give "/home/log". A lone "/" as the first
// part is kept, so "/" and "x" give "/x".
std::string joinPath(std::string_view a, std::string_view b) {
    if (a.empty()) {
        return std::string(b);
    }
    if (b.empty()) {
        return std::string(a);
    }
    while (a.size() > 1 && a.back() == '/') {
        a.remove_suffix(1);
    }
    while (!b.empty() && b.front() == '/') {
        b.remove_prefix(1);
    }
    std::string out(a);
    if (out.back() != '/') {
        out += '/';
    }
    out += b;
    return out;
}

bool pathExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool isFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createFolders(const std::string& path) {
    std::vector<std::string> created;
    return createFolders(path, created);
}

// Tries mkdir on every prefix that ends at a slash, plus the whole path: "/a/b" tries "/a", then
// "/a/b". Existing folders count as success, and only folders made here are recorded, parents
// first. The last isFolder check catches an existing file in the way.
bool createFolders(const std::string& path, std::vector<std::string>& created, mode_t mode) {
    if (path.empty()) {
        return false;
    }
    if (isFolder(path)) {
        return true;
    }
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') {
            continue;
        }
        const std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), mode) == 0) {
            created.push_back(part);
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return isFolder(path);
}

// Walks the list backwards, so children go before their parents; rmdir fails on a folder that is
// not empty, and such folders stay.
void removeEmptyFolders(const std::vector<std::string>& folders) {
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        rmdir(it->c_str());
    }
}

bool canWriteInFolder(const std::string& folder) {
    return folderWriteError(folder) == 0;
}

// Returns 0 or an errno value; the only test that really tells is creating a file, so a probe file
// is made and removed at once.
int folderWriteError(const std::string& folder) {
    if (!isFolder(folder)) {
        return pathExists(folder) ? ENOTDIR : ENOENT;
    }
    std::string probe = joinPath(folder, ".write-probe-XXXXXX");
    const int fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    close(fd);
    unlink(probe.c_str());
    return 0;
}

std::optional<std::string> readWholeFile(const std::string& path, std::size_t maxBytes) {
    // Never a pipe or a device to wait on or to read without end.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    // A regular file larger than maxBytes is refused before any read, without reading it.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        close(fd);
        return std::nullopt;
    }
    std::string out;
    char buffer[65536];
    for (;;) {
        if (out.size() > maxBytes) {
            close(fd);
            return std::nullopt; // it grew while being read
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return out;
}

namespace {

// write may take only part of the bytes or be interrupted, so the loop repeats until everything is
// written or a real error occurs.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

namespace {
// Syncs the folder after a rename; setFolderSyncForTests swaps it, and null restores fsync.
int (*g_syncFolder)(int) = &::fsync;
// Between a file's name and mkostemp's six characters: a name no one else gives a file.
constexpr const char* kTemporaryMark = ".tmp-";
} // namespace

bool appendToLog(const std::string& path, std::string_view text) {
    // O_NOFOLLOW refuses a symbolic link as the log name, and the fstat check refuses anything but
    // a regular file. A short write counts as a failure.
    const int fd = ::open(
        path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool written =
        regular && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

namespace {

// Writes bytes into a temporary file beside path, flushed to disk, then puts it in place: renamed
// over path (replace) or linked to it only where there is no path (link fails rather than replace).
bool putFileInPlace(const std::string& path, std::string_view bytes, mode_t mode, bool replace) {
    // For "sys.ini" the temporary is "sys.ini.tmp-" plus six characters from mkostemp, the name
    // removeStaleTemporaries looks for.
    std::string temp = path + kTemporaryMark + "XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // mkostemp creates the file with mode 0600, so fchmod sets the requested mode before any data
    // goes in.
    bool ok = fchmod(fd, mode) == 0 && writeAll(fd, bytes) && fsync(fd) == 0;
    // close always runs, and its own failure also fails the write, even when the earlier steps
    // succeeded.
    ok = close(fd) == 0 && ok;
    if (ok && replace) {
        ok = rename(temp.c_str(), path.c_str()) == 0;
    } else if (ok) {
        // link fails when path already exists, so nothing is replaced; the temporary name is
        // removed either way, and on success only path keeps the file.
        ok = link(temp.c_str(), path.c_str()) == 0;
        unlink(temp.c_str());
    }
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable; a save the disk did not take is not reported as done.
    const int dir = open(parentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return false;
    }
    ok = g_syncFolder(dir) == 0;
    close(dir);
    return ok;
}

} // namespace

// Unless forceMode is set, an existing file keeps its permission bits, and the mode argument
// applies only to a new file.
bool replaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode, bool forceMode) {
    struct stat old;
    if (!forceMode && stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    }
    return putFileInPlace(path, bytes, mode, true);
}

bool createFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
    return putFileInPlace(path, bytes, mode, false);
}

void setFolderSyncForTests(int (*sync)(int fd)) {
    g_syncFolder = sync != nullptr ? sync : &::fsync;
}

int removeStaleTemporaries(const std::string& path, std::chrono::seconds olderThan) {
    const std::string folder = parentFolder(path);
    // Built from the last path component: "/cfg/sys.ini" gives "sys.ini.tmp-" in "/cfg".
    const std::string prefix = path.substr(path.find_last_of('/') + 1) + kTemporaryMark;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return 0;
    }
    // With olderThan at 3600 seconds, only temporaries last modified more than an hour ago are
    // removed, so a write still in progress is left alone.
    const std::time_t limit = std::time(nullptr) - static_cast<std::time_t>(olderThan.count());
    int removed = 0;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        // Exactly the six characters mkostemp puts after the name: nothing else is ours.
        const bool ours =
            name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
            std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW keeps a link with a matching name from being judged by its target;
        // only regular files are unlinked.
        if (ours && fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_mtime < limit && unlinkat(dirfd(dir), name.c_str(), 0) == 0) {
            ++removed;
        }
    }
    closedir(dir);
    return removed;
}

} // namespace platform
