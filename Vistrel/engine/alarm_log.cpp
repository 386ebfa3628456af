/*
 * Parses alarm log lines and scans a log file for the ones matching a day and a device text,
 * keeping only the newest matches. searchAlarmLog reads the file in 64 KiB pieces, joins the
 * pieces into lines itself, drops every line over kMaxAlarmLineBytes, and passes each whole line
 * to the take filter, which uses parseAlarmLine.
 */
#include "Vistrel/engine/alarm_log.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vistrel {
namespace {

constexpr std::string_view kArrow = "---> ";

bool digitsAt(std::string_view s, std::initializer_list<std::size_t> at) {
    return std::all_of(at.begin(), at.end(), [&](std::size_t i) {
        // An index past the end counts as not a digit, so short input fails instead of reading out
        // of range.
        return i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]));
    });
}

std::string lower(std::string_view s) {
    std::string out(s);
    // Characters go through unsigned char so bytes above 127 are valid input to tolower.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

} // namespace

std::optional<AlarmLogLine> parseAlarmLine(std::string_view line) {
    // "YYYY-MM-DD hh:mm:ss " then the device, then "---> " and the text.
    if (line.size() < 20 || !digitsAt(line, {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) ||
        line[4] != '-' || line[7] != '-' || line[10] != ' ' || line[13] != ':' || line[16] != ':' ||
        line[19] != ' ') {
        return std::nullopt;
    }
    const std::string_view rest = line.substr(20);
    const auto arrow = rest.find(kArrow);
    if (arrow == std::string_view::npos) {
        return std::nullopt;
    }
    // The device is the text before the first arrow, and the text may hold more arrows: in
    // "2026-12-14 10:01:02 Gate---> a---> b" the device is "Gate" and the text "a---> b".
    return AlarmLogLine{std::string(line.substr(0, 19)), std::string(rest.substr(0, arrow)),
                        std::string(rest.substr(arrow + kArrow.size()))};
}

AlarmLogResult searchAlarmLog(const std::string& path, const AlarmLogQuery& query,
                              const std::atomic<bool>* cancel) {
    AlarmLogResult result;
    // Only a regular file is read (not a pipe or a device someone put in its place).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) {
            ::close(fd);
        }
        result.readable = false;
        return result;
    }
    const std::string device = lower(query.device);
    std::deque<AlarmLogLine> newest;
    const auto take = [&](std::string_view line) {
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // The day is matched as a plain prefix of the line, before any parsing.
        if (!query.day.empty() && line.substr(0, query.day.size()) != query.day) {
            return;
        }
        auto parsed = parseAlarmLine(line);
        if (!parsed || (!device.empty() && lower(parsed->device).find(device) == std::string::npos)) {
            return;
        }
        // matched counts every match while the deque holds only the last maxRows: with maxRows 2
        // and matches A, B, C it keeps B and C; maxRows 0 keeps none.
        ++result.matched;
        newest.push_back(std::move(*parsed));
        if (newest.size() > query.maxRows) {
            newest.pop_front();
        }
    };
    std::string line;
    bool overlong = false; // the rest of a line too long to be one of the log's
    char buffer[64 * 1024];
    for (;;) {
        if (cancel != nullptr && cancel->load()) {
            break;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read error ends the scan like end of file, keeping what was found so far.
        if (n <= 0) {
            break;
        }
        std::string_view piece(buffer, static_cast<std::size_t>(n));
        while (!piece.empty()) {
            const auto end = piece.find('\n');
            const std::string_view part = piece.substr(0, end);
            // A line of exactly 4096 bytes is kept; once it grows past that, every further piece
            // up to the next newline is dropped.
            if (!overlong && line.size() + part.size() <= kMaxAlarmLineBytes) {
                line.append(part);
            } else {
                overlong = true;
                line.clear();
            }
            if (end == std::string_view::npos) {
                break;
            }
            if (!overlong) {
                take(line);
            }
            line.clear();
            overlong = false;
            piece.remove_prefix(end + 1);
        }
    }
    if (!overlong && !line.empty()) {
        take(line); // a last line without its line end
    }
    ::close(fd);
    // Reversed so the last matching lines of the file come first.
    result.rows.assign(newest.rbegin(), newest.rend());
    return result;
}

} // namespace vistrel
