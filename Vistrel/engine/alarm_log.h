// Reading the alarm log back (log/alarm.log: one line per alarm, "YYYY-MM-DD hh:mm:ss
// <device>---> <text>", appended for ever): the lines of one day, of one device or both, newest
// first. The file may be large and may hold anything: it is read in pieces, a line longer than a
// line of the log can be is passed over, only the newest matches are kept, and a search can be
// called off between pieces.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel {

struct AlarmLogLine {
    std::string time;   // "2026-12-14 10:01:02"
    std::string device; // "Gate(10.0.0.5 : 81)"
    std::string text;
};

// One line of the log (without its line end); nothing for a line that is not one.
std::optional<AlarmLogLine> parseAlarmLine(std::string_view line);

struct AlarmLogQuery {
    std::string day;    // "YYYY-MM-DD"; empty: every day
    std::string device; // a part of the device's name or address, without regard to case; empty: any
    std::size_t maxRows = 20000;
};

struct AlarmLogResult {
    std::vector<AlarmLogLine> rows; // newest first, at most maxRows
    std::size_t matched = 0;        // every matching line of the file
    bool readable = true;           // false: no such file, or not a regular file
};

constexpr std::size_t kMaxAlarmLineBytes = 4096;

// The lines of the file that match. cancel (may be null) ends the reading between pieces.
AlarmLogResult searchAlarmLog(const std::string& path, const AlarmLogQuery& query,
                              const std::atomic<bool>* cancel = nullptr);

} // namespace vistrel
