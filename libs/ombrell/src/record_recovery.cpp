#include "record_recovery.h"

#include "avi_repair.h"
#include "record_layout.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrell {
namespace {

namespace fs = std::filesystem;

// An open descriptor holding the file's lock for as long as it lives.
struct LockedFile {
    int fd = -1;
    ~LockedFile() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

void syncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

enum class Outcome { Skipped, Finished, Emptied, Failed };

Outcome recoverOne(const std::string& path, std::time_t start, const std::function<bool()>& cancelled) {
    LockedFile file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (file.fd < 0 || ::flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
        return Outcome::Skipped; // a recorder (or another recovery) has it
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        // Empty: a recorder that has just claimed the name and not yet locked it, or one that
        // never wrote; either way there is nothing to keep and nothing to take away.
        return Outcome::Skipped;
    }
    const std::string temporary = recoveryTemporaryName(path);
    const avi::RewriteResult result = avi::rewriteUnfinished(path, temporary, cancelled);
    switch (result.outcome) {
    case avi::RewriteResult::Written:
        break;
    case avi::RewriteResult::NoFrames:
        return std::remove(path.c_str()) == 0 ? Outcome::Emptied : Outcome::Failed;
    case avi::RewriteResult::Cancelled:
        return Outcome::Skipped;
    case avi::RewriteResult::Unreadable:
    case avi::RewriteResult::WriteError:
        return Outcome::Failed;
    }
    syncPath(temporary, O_RDONLY);
    const std::string folder = fs::path(path).parent_path().string();
    const std::time_t end = start + static_cast<std::time_t>((result.durationMs + 999) / 1000);
    // Never over another recording: a later end second when the name is taken.
    for (std::time_t e = end; e < end + 60; ++e) {
        const std::string final = (fs::path(folder) / closedFileName(start, e)).string();
        if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) == 0) {
            std::remove(path.c_str());
            syncPath(folder, O_RDONLY | O_DIRECTORY);
            return Outcome::Finished;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    std::remove(temporary.c_str());
    return Outcome::Failed;
}

} // namespace

std::string recoveryTemporaryName(const std::string& unfinishedPath) {
    return unfinishedPath + ".recovering";
}

RecoveryCount recoverRecordings(const std::string& folder, const std::function<bool()>& cancelled) {
    RecoveryCount count;
    for (const auto& path : recordingsOldestFirst(folder)) {
        if (cancelled && cancelled()) {
            break;
        }
        const auto start = openFileStart(fs::path(path).filename().string());
        if (!start) {
            continue; // closed already
        }
        switch (recoverOne(path, *start, cancelled)) {
        case Outcome::Finished:
            ++count.finished;
            break;
        case Outcome::Emptied:
            ++count.emptied;
            break;
        case Outcome::Failed:
            ++count.failed;
            break;
        case Outcome::Skipped:
            break;
        }
    }
    return count;
}

} // namespace ombrell
