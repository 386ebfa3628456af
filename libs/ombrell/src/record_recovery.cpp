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

// Room left beside a rewritten file, so that a recovery never fills the disk it shares with the
// recorders.
constexpr std::uint64_t kSpareBytes = 256ull * 1024 * 1024;

// The name still names the file the descriptor has open (nobody put another file in its place).
bool stillNames(const std::string& path, int fd) {
    struct stat byName {};
    struct stat byFd {};
    return ::lstat(path.c_str(), &byName) == 0 && ::fstat(fd, &byFd) == 0 && byName.st_dev == byFd.st_dev &&
           byName.st_ino == byFd.st_ino;
}

void removeIfStill(const std::string& path, int fd) {
    if (stillNames(path, fd)) {
        ::unlink(path.c_str());
    }
}

enum class Outcome { Skipped, Finished, Emptied, Failed };

Outcome recoverOne(const std::string& path, std::time_t start, const std::function<bool()>& cancelled) {
    // Read and write for the lock (network file systems grant it only so); never a link, never a
    // pipe to wait on.
    const avi::FileDescriptor source(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (source.get() < 0 || ::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        // Empty: a recorder that has just claimed the name and not yet locked it.
        return Outcome::Skipped;
    }
    if (::flock(source.get(), LOCK_EX | LOCK_NB) != 0) {
        return Outcome::Skipped; // a recorder (or another recovery) has it
    }
    const std::string folder = fs::path(path).parent_path().string();
    const auto free = freeBytes(folder);
    if (free && *free < static_cast<std::uint64_t>(st.st_size) + kSpareBytes) {
        return Outcome::Failed; // no room for the second copy: next time
    }
    const std::string temporary = recoveryTemporaryName(path);
    const avi::RewrittenFile rewritten = avi::rewriteToTemporary(source.get(), temporary, cancelled);
    const avi::RewriteResult& result = rewritten.result;
    switch (result.outcome) {
    case avi::RewriteResult::Written:
        break;
    case avi::RewriteResult::Empty:
        if (!stillNames(path, source.get())) {
            return Outcome::Failed;
        }
        return ::unlink(path.c_str()) == 0 ? Outcome::Emptied : Outcome::Failed;
    case avi::RewriteResult::Cancelled:
        return Outcome::Skipped;
    case avi::RewriteResult::Unreadable:
    case avi::RewriteResult::WriteError:
        return Outcome::Failed;
    }
    const int written = rewritten.file.get();
    const std::time_t end = start + static_cast<std::time_t>((result.durationMs + 999) / 1000);
    // Never over another recording: a later end second when the name is taken.
    for (std::time_t e = end; e < end + 60 && stillNames(temporary, written); ++e) {
        const std::string final = (fs::path(folder) / closedFileName(start, e)).string();
        if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) == 0) {
            removeIfStill(path, source.get());
            const avi::FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (dir.get() >= 0) {
                ::fsync(dir.get());
            }
            return Outcome::Finished;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    removeIfStill(temporary, written);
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
