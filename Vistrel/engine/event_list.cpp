/*
 * Keeps the live view's event rows in a deque, newest at the front, and folds repeated lines that
 * share a fold key into one row that moves back to the top. Each change to the deque is wrapped in
 * before and after listener calls. The count of unacknowledged alarm rows is adjusted at every
 * insert, removal and acknowledge, so unacknowledged() never has to rescan the rows.
 */
#include "Vistrel/engine/event_list.h"

#include "Vistrel/engine/event_text.h"

#include <algorithm>

namespace vistrel {

std::string EventRow::shownText(const std::string& foldedFormat) const {
    if (repeats <= 1) {
        return text;
    }
    // Example: 3 repeats and a firstTime of "10:00:00" with the default format give the text
    // followed by " (3 times since 10:00:00)".
    return text + " " + withValue(withValue(foldedFormat, "%d", std::to_string(repeats)), "%s", firstTime);
}

std::string EventRow::line(const std::string& foldedFormat) const {
    return time + " " + device + "---> " + shownText(foldedFormat);
}

bool EventList::add(EventRow row, std::uint64_t foldKey) {
    if (row.firstTime.empty()) {
        row.firstTime = row.time;
    }
    bool fresh = true;
    // The old row is looked up by serial rather than index because rows shift as others are added;
    // a key whose row was already trimmed away falls through and makes a fresh row.
    if (foldKey != 0) {
        if (const auto fold = folds_.find(foldKey); fold != folds_.end()) {
            const auto it = std::find_if(rows_.begin(), rows_.end(),
                                         [&](const EventRow& r) { return r.serial == fold->second; });
            if (it != rows_.end()) {
                // The row stays what it was: its device, an alarm once it held one, and
                // acknowledged until a line of another text comes.
                row.repeats = it->repeats + 1;
                row.firstTime = it->firstTime;
                row.device = it->device;
                row.alarm = row.alarm || it->alarm;
                row.acknowledged = it->acknowledged && row.text == it->text;
                const auto index = static_cast<std::size_t>(it - rows_.begin());
                tell(Change::Removed, index, true);
                unacknowledged_ -= waiting(*it) ? 1 : 0;
                rows_.erase(it);
                tell(Change::Removed, index, false);
                fresh = false;
            }
        }
    }
    // Every add takes a new serial, so the fold key is repointed to the serial of the moved row.
    row.serial = nextSerial_++;
    if (foldKey != 0) {
        folds_[foldKey] = row.serial;
    }
    tell(Change::Inserted, 0, true);
    unacknowledged_ += waiting(row) ? 1 : 0;
    rows_.push_front(std::move(row));
    tell(Change::Inserted, 0, false);
    while (rows_.size() > kMaxRows) {
        tell(Change::Removed, rows_.size() - 1, true);
        unacknowledged_ -= waiting(rows_.back()) ? 1 : 0;
        rows_.pop_back();
        tell(Change::Removed, rows_.size(), false);
    }
    // Fold keys of rows that are gone are forgotten (a key is kept for as long as its row).
    if (folds_.size() > kMaxRows) {
        // The scan runs only once the map outgrows the row bound, and it drops each key whose
        // serial no row carries any more.
        for (auto it = folds_.begin(); it != folds_.end();) {
            const bool kept = std::any_of(rows_.begin(), rows_.end(),
                                          [&](const EventRow& r) { return r.serial == it->second; });
            it = kept ? std::next(it) : folds_.erase(it);
        }
    }
    return fresh;
}

void EventList::acknowledge(std::optional<std::uint32_t> deviceId) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        EventRow& r = rows_[i];
        // With no id, every unacknowledged alarm row of any device is acknowledged; each updated
        // row gets only an after notice.
        if (r.alarm && !r.acknowledged && (!deviceId || r.deviceId == *deviceId)) {
            r.acknowledged = true;
            --unacknowledged_;
            tell(Change::Updated, i, false);
        }
    }
}

void EventList::clear() {
    tell(Change::Reset, 0, true);
    rows_.clear();
    // Fold keys go with the rows, but nextSerial_ keeps counting, so no serial is ever reused.
    folds_.clear();
    unacknowledged_ = 0;
    tell(Change::Reset, 0, false);
}

} // namespace vistrel
