/*
 * Walks each device folder under the downloads folder and repairs files with unfinished names.
 * Each is rewritten by avi::rewriteToTemporary into a ".repairing" file beside it, which then
 * replaces it by rename; a file that held no frame is removed. The outcome of each file is added
 * to the count. cancelled is asked before each file and is passed into the rewrite.
 */
#include "Quorvel/download/download_repair.h"

#include "Quorvel/download/download_target.h"
#include "avi_repair.h"
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quorvel {
namespace {

// Applies to each listing: the device folders, and the files of each one.
constexpr int kMaxEntries = 1000;

// The names of a folder's entries of one kind (never links), at most kMaxEntries.
std::vector<std::string> entriesOf(const std::string& folder, bool folders) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    // An unreadable folder gives an empty list, and so nothing counted.
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW stats the entry itself, so a link is neither a folder nor a regular
        // file and is skipped; an entry gone since readdir is skipped too.
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            (folders ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))) {
            continue;
        }
        names.push_back(name);
        if (static_cast<int>(names.size()) >= kMaxEntries) {
            break;
        }
    }
    ::closedir(dir);
    return names;
}

enum class Outcome { Untouched, Repaired, Emptied, Failed };

Outcome repairOne(const std::string& path, const std::function<bool()>& cancelled) {
    // O_NOFOLLOW refuses a link in the file's own place.
    const avi::FileDescriptor source(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (source.get() < 0 || ::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        avi::isClosed(source.get())) {
        return Outcome::Untouched;
    }
    // The lock is held while source is open, through the rename.
    if (::flock(source.get(), LOCK_EX | LOCK_NB) != 0) {
        return Outcome::Untouched; // another program works on it
    }
    const std::string temporary = path + ".repairing";
    const avi::RewrittenFile rewritten = avi::rewriteToTemporary(source.get(), temporary, cancelled);
    if (rewritten.result.outcome == avi::RewriteResult::Written) {
        // Within one folder the rename replaces the file in one step. When it fails, the temporary
        // goes and the unfinished file stays as it was.
        if (::rename(temporary.c_str(), path.c_str()) == 0) {
            return Outcome::Repaired;
        }
        ::unlink(temporary.c_str());
        return Outcome::Failed;
    }
    switch (rewritten.result.outcome) {
    case avi::RewriteResult::Empty:
        return ::unlink(path.c_str()) == 0 ? Outcome::Emptied : Outcome::Failed;
    case avi::RewriteResult::Cancelled:
        // A cancel leaves the file as it was and counts nowhere, as a locked file does.
        return Outcome::Untouched;
    default:
        return Outcome::Failed;
    }
}

} // namespace

DownloadRepairCount repairUnfinishedDownloads(const std::string& downloadsFolder,
                                              const std::function<bool()>& cancelled) {
    DownloadRepairCount count;
    for (const std::string& device : entriesOf(downloadsFolder, true)) {
        const std::string folder = platform::joinPath(downloadsFolder, device);
        for (const std::string& name : entriesOf(folder, false)) {
            // Checked before each file: a cancel returns what was counted so far.
            if (cancelled && cancelled()) {
                return count;
            }
            if (!isUnfinishedName(name)) {
                continue;
            }
            switch (repairOne(platform::joinPath(folder, name), cancelled)) {
            case Outcome::Repaired:
                ++count.repaired;
                break;
            case Outcome::Emptied:
                ++count.emptied;
                break;
            case Outcome::Failed:
                ++count.failed;
                break;
            case Outcome::Untouched:
                break;
            }
        }
    }
    return count;
}

} // namespace quorvel
