#include "Quorvel/download/download_target.h"

#include "platform/file_system.h"
#include "platform/text_convert.h"

#include <cstdio>
#include <strings.h>

namespace quorvel {

std::string downloadFileName(const std::string& recordingName) {
    if (recordingName.empty()) {
        return {};
    }
    std::string name;
    const std::size_t dot = recordingName.find('.');
    if (dot == 0) {
        return {}; // nothing before the extension: no name to give the file
    }
    if (dot != std::string::npos && strcasecmp(recordingName.c_str() + dot + 1, "avi") == 0) {
        name = recordingName;
    } else {
        name = recordingName.substr(0, dot) + ".avi";
    }
    return platform::safeFolderName(name);
}

std::string downloadPartName(const std::string& fileName, int part) {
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
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return std::string(stamp) + " download file: " + name + " size:" + std::to_string(totalBytes) + "\n";
}

namespace {

std::string titled(const std::string& title, const std::string& downloading, const std::string& name,
                   const std::string& progress) {
    return title + "[" + downloading + ": " + name + " " + progress + "]";
}

std::string oneDecimal(double percent) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", percent);
    return text;
}

} // namespace

std::string downloadStartTitle(const std::string& title, const std::string& downloading,
                               const std::string& name, long long received, long long total) {
    return titled(title, downloading, name, std::to_string(received) + "/" + std::to_string(total));
}

std::string downloadProgressTitle(const std::string& title, const std::string& downloading,
                                  const std::string& name, long long received, long long total) {
    if (total <= 0) {
        return titled(title, downloading, name, std::to_string(received));
    }
    const double percent = received >= total ? 100.0 : static_cast<double>(received) * 100.0 / total;
    return titled(title, downloading, name, oneDecimal(percent));
}

bool nearlyWhole(long long received, long long total) {
    return total > 0 && static_cast<double>(received) * 100.0 / total - 95 > 0.01;
}

std::string downloadStallTitle(const std::string& title, const std::string& downloading,
                               const std::string& name, long long received, long long total) {
    return titled(title, downloading, name, nearlyWhole(received, total) ? "100.0%" : "Error");
}

std::string downloadErrorTitle(const std::string& title, const std::string& downloading,
                               const std::string& name) {
    return titled(title, downloading, name, "Error");
}

} // namespace quorvel
