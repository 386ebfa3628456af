// Files and folders: the program folder, path joining, folder creation and atomic replacement.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform {

// Longest path, in characters including the terminator, that the programs' path buffers hold.
constexpr std::size_t kMaxPath = 260;

// Folder of the running executable (from /proc/self/exe), without a trailing '/'.
std::string programFolder();
// The folder a path lies in: "/a/b" → "/a", "/a" → "/", "a" → ".".
std::string parentFolder(const std::string& path);

// A name (a device's) as one folder name: '/', '\', control characters become '_', and "", "."
// and ".." become "_", so that the name can never lead outside the folder it is put in.
std::string safeFolderName(std::string_view name);

// "a" + "/" + "b", with exactly one '/' between them; an empty side gives the other one.
std::string joinPath(std::string_view a, std::string_view b);

bool pathExists(const std::string& path);
bool isFolder(const std::string& path);

// Creates the folder with every missing parent (mode 0755 for new folders).
// True when the folder exists afterwards.
bool createFolders(const std::string& path);
// The same, adding to created each folder this call made (parents first), new folders with the
// given mode (less the umask).
bool createFolders(const std::string& path, std::vector<std::string>& created, mode_t mode = 0755);
// Removes the folders, last first, each only while it is empty (undoes createFolders).
void removeEmptyFolders(const std::vector<std::string>& folders);
// True when a file can be created in the folder (tried with a probe file that is removed again),
// so a read-only mount or missing permissions count as not writable, also for root.
bool canWriteInFolder(const std::string& folder);
// Why a file cannot be created in the folder (its errno: EACCES, EROFS, ENOSPC, ENOTDIR, …), or 0
// when it can; tried as canWriteInFolder does.
int folderWriteError(const std::string& folder);

// The whole content of a regular file of at most maxBytes; nothing when it cannot be opened or
// read, is larger, or is no regular file.
constexpr std::size_t kMaxReadBytes = 64 * 1024 * 1024;
std::optional<std::string> readWholeFile(const std::string& path, std::size_t maxBytes = kMaxReadBytes);

// Replaces the file at path with bytes so that the file is always either the old or the new
// version: writes a temporary file in the same folder, flushes it to disk, renames it over the
// old one. mode is used for a new file; an existing file keeps its permission bits unless
// forceMode is set. False when anything failed: the old file is then untouched, except when only
// the folder could not be flushed after the rename (the new file is in place, not yet durable).
bool replaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0644,
                           bool forceMode = false);
// Puts a new file at path in the same way, but only where there is none: false, and nothing
// written, when path exists (also as a link, even a broken one) or anything failed.
bool createFileAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0644);
// The temporary files replaceFileAtomically leaves when the process dies between writing and
// renaming (path + ".tmp-" + six characters), older than the given age: removed (they may hold
// what the file holds, passwords among it). Returns how many.
int removeStaleTemporaries(const std::string& path,
                           std::chrono::seconds olderThan = std::chrono::seconds(60));
// Appends text to a log file (created with mode 0644 when absent), in one write, without waiting:
// never through a link, and only to a regular file (a pipe or a device in its place is left
// alone). False when nothing was written.
bool appendToLog(const std::string& path, std::string_view text);
// Tests put a failing folder sync in place (null: the system's again).
void setFolderSyncForTests(int (*sync)(int fd));

} // namespace platform
