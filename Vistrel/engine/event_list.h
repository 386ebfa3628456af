// The event list of the live view: newest row first, one row per line the view writes, each with
// its time, the device it concerns (and the device's record id, by which a double click finds the
// device's window) and its text. Rows that also go to the alarm log are alarm rows, which the
// operator acknowledges. The retries of a device that cannot connect are folded into one row with
// a count, so one camera that is down never buries the lines of the others. The list keeps the
// newest rows up to its bound and lets the oldest go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace vistrel {

struct EventRow {
    std::string time;   // "2026-12-14 10:01:02", local
    std::string device; // "Gate(10.0.0.5 : 81)"
    std::string text;
    std::uint32_t deviceId = 0; // the device's record id; 0: none
    bool alarm = false;         // also written to the alarm log; the operator acknowledges it
    bool acknowledged = false;
    int repeats = 1;       // lines folded into this row
    std::string firstTime; // the time of the first of them
    std::uint64_t serial = 0;

    // The text, and how often and since when when the row holds several lines (the format's %d
    // and %s); the row as one line: "<time> <device>---> <that>".
    std::string shownText(const std::string& foldedFormat = "(%d times since %s)") const;
    std::string line(const std::string& foldedFormat = "(%d times since %s)") const;
};

class EventList {
public:
    static constexpr std::size_t kMaxRows = 10000;

    // What changes, for a view of the list: a row inserted at the top, a row taken out at an
    // index, a row's values changed at an index, everything. The listener hears of each change
    // just before it is made (before = true) and just after.
    enum class Change { Inserted, Removed, Updated, Reset };
    using Listener = std::function<void(Change change, std::size_t index, bool before)>;
    void setListener(Listener listener) { listener_ = std::move(listener); }

    // Adds a row at the top. With a fold key other than 0 whose row is still in the list, that row
    // takes the line instead: it moves to the top with the new time and text and one more repeat.
    // True when a new row was made.
    bool add(EventRow row, std::uint64_t foldKey = 0);
    // Every alarm row of the device is acknowledged; of every device without an id.
    void acknowledge(std::optional<std::uint32_t> deviceId);
    void clear();

    const std::deque<EventRow>& rows() const { return rows_; }
    std::size_t size() const { return rows_.size(); }
    const EventRow& at(std::size_t index) const { return rows_[index]; }
    std::size_t unacknowledged() const { return unacknowledged_; }

private:
    void tell(Change change, std::size_t index, bool before) {
        if (listener_) {
            listener_(change, index, before);
        }
    }
    static bool waiting(const EventRow& r) { return r.alarm && !r.acknowledged; }
    std::deque<EventRow> rows_;
    std::map<std::uint64_t, std::uint64_t> folds_; // fold key → serial of its row
    std::uint64_t nextSerial_ = 1;
    std::size_t unacknowledged_ = 0; // alarm rows not acknowledged
    Listener listener_;
};

} // namespace vistrel
