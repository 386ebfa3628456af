/*
 * Pure string helpers that name download files and format the log line and progress texts. The
 * names compose: "A.avi" gives part 2 "A_2.avi", whose unfinished name is "A_2.avi.part".
 */
#include "Quorvel/download/download_target.h"

#include "platform/file_system.h"
#include "platform/text_convert.h"
#include "recording_span.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <strings.h>

namespace quorvel {

std::string downloadFileName(const std::string& recordingName) {
    if (recordingName.empty()) {
        return {};
    }
    if (const auto span = onvif::readSpanName(recordingName)) {
        const auto start = static_cast<std::time_t>(span->start);
        std::tm local{};
        // The start is shown in the process's local time.
        localtime_r(&start, &local);
        char when[32];
        std::strftime(when, sizeof when, "%Y%m%d%H%M%S", &local);
        std::string token = span->recording;
        // The token's dots become '_', so none of them comes before ".avi".
        std::replace(token.begin(), token.end(), '.', '_');
        return platform::safeFolderName(std::string(when) + "_" + token + ".avi");
    }
    std::string name;
    const std::size_t dot = recordingName.find('.');
    if (dot == 0) {
        return {}; // nothing before the extension: no name to give the file
    }
    // The whole rest after the first '.' is compared. "cam.AVI" stays as it is; "cam.x.avi" gives
    // "cam.avi"; "cam" gives "cam.avi", since substr up to npos takes the whole name.
    if (dot != std::string::npos && strcasecmp(recordingName.c_str() + dot + 1, "avi") == 0) {
        name = recordingName;
    } else {
        name = recordingName.substr(0, dot) + ".avi";
    }
    return platform::safeFolderName(name);
}

std::string downloadPartName(const std::string& fileName, int part) {
    // The last '.' counts: "A.avi" with part 3 gives "A_3.avi", and "A" with part 3 gives "A_3".
    const std::size_t dot = fileName.rfind('.');
    const std::string stem = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot);
    return stem + "_" + std::to_string(part) + extension;
}

std::string unfinishedName(const std::string& fileName) {
    return fileName + kUnfinishedEnding;
}

bool isUnfinishedName(const std::string& fileName) {
    const std::string ending(kUnfinishedEnding);
    // Strictly longer: ".part" alone would leave an empty finished name.
    return fileName.size() > ending.size() && fileName.ends_with(ending);
}

std::string finishedName(const std::string& fileName) {
    return isUnfinishedName(fileName)
               ? fileName.substr(0, fileName.size() - std::string(kUnfinishedEnding).size())
               : fileName;
}

std::string downloadLogLine(std::time_t start, const std::string& recordingName, long long totalBytes) {
    std::tm t{};
    localtime_r(&start, &t);
    const std::string name = platform::printableText(recordingName); // (one line, whatever it holds)
    char stamp[64];
    // tm_year counts from 1900 and tm_mon from 0.
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return std::string(stamp) + " download file: " + name + " size:" + std::to_string(totalBytes) + "\n";
}

std::string downloadShare(long long received, long long total) {
    if (total <= 0) {
        return std::to_string(received);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%",
                  received >= total ? 100.0
                                    : static_cast<double>(received) * 100.0 / static_cast<double>(total));
    return text;
}

bool nearlyWhole(long long received, long long total) {
    // 951 of 1000 gives 95.1 − 95 = 0.1 > 0.01: true. 950 gives 0: false. A total of 0 or less
    // gives false before any division.
    return total > 0 && static_cast<double>(received) * 100.0 / total - 95 > 0.01;
}

} // namespace quorvel
