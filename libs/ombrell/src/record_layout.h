// Where local recordings go and how they are named:
//   <folder>/RecordFiles/<YYYYMMDD>/<device name>/<YYYYMMDD_hhmmss>.avi          while recording
//   <folder>/RecordFiles/<YYYYMMDD>/<device name>/<YYYYMMDD_hhmmss_hhmmss>.avi   once closed
// and which recordings go first when the disk's reserve must be kept.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace ombrell {

std::string recordRoot(const std::string& folder);
// The folder and the open-file name of a recording started at local time t.
std::string recordFolder(const std::string& folder, const std::string& deviceName, std::time_t t);
std::string openFileName(std::time_t start);
// The start time of an open-file name ("YYYYMMDD_hhmmss.avi" and nothing else), as local time.
std::optional<std::time_t> openFileStart(const std::string& fileName);
std::string closedFileName(std::time_t start, std::time_t end);

// Free bytes for unprivileged users on the file system of path (or of its nearest existing parent).
std::optional<std::uint64_t> freeBytes(const std::string& path);

// Every recording below <folder>/RecordFiles, oldest first: date folders in order, and in each,
// the files of every device by their start time. Symbolic links (to folders or files) are left
// out.
std::vector<std::string> recordingsOldestFirst(const std::string& folder);

// A recorder (of this program or another) has the file open for writing: it holds its lock.
bool isBeingWritten(const std::string& file);

// Removes a recording file and then its device and date folders when they are left empty.
bool removeRecording(const std::string& folder, const std::string& file);

} // namespace ombrell
