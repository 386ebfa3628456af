// What a download is called and what it says: the name of the AVI file that stores a device's
// recording, the names of the further parts of a recording whose picture size changes, the line
// of download.log, and the title line's texts.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace quorvel {

// The file name of a recording's download: the name itself when its extension (what follows its
// first '.') is "avi" in any case, else what comes before its first '.' with ".avi" (the whole
// name with ".avi" when it has no '.'). The name comes from the device: it is made a plain file
// name ('/', control characters and the like become '_'), so that it never leads out of its
// folder; an empty name, or one that begins with '.', gives "". A span of a standard recorder's
// recording ("<token>@<UTC start>-<UTC end>") gives "<local start, YYYYMMDDhhmmss>_<token>.avi",
// named as our devices' recordings are by their start.
std::string downloadFileName(const std::string& recordingName);

// The name of part n (2, 3, …) of a download: "A.avi" gives "A_2.avi".
std::string downloadPartName(const std::string& fileName, int part);

// A download's file carries this ending until the whole recording has come ("A.avi.part"): a cut
// download never passes for a finished one. A finished name always ends in ".avi" (above), so the
// two never meet.
constexpr const char* kUnfinishedEnding = ".part";
std::string unfinishedName(const std::string& fileName);
bool isUnfinishedName(const std::string& fileName);
// "A.avi.part" gives "A.avi"; a finished name is given as it is.
std::string finishedName(const std::string& fileName);

// The line appended to download.log when a download starts (with its '\n'); control characters
// of the name are shown as '?', so that a name never writes a line of its own.
std::string downloadLogLine(std::time_t start, const std::string& recordingName, long long totalBytes);

// The share of a download that came, with one decimal ("33.3%"); more than its length shows
// "100.0%", and a recording whose length is not known (0 or less) shows the bytes received.
std::string downloadShare(long long received, long long total);
// More than 95.01 % of the length came: the watchdog tells such a stall apart.
bool nearlyWhole(long long received, long long total);

} // namespace quorvel
