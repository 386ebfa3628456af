#include "Quorvel/playback/record_search.h"

#include <cstring>
#include <utility>

namespace quorvel {
namespace {

// A text from the library: at most 255 bytes, never read past its end.
std::string boundedText(const char* text) {
    return text == nullptr ? std::string() : std::string(text, strnlen(text, 255));
}

} // namespace

std::string recordingStartText(const std::string& dateText) {
    static constexpr char kForm[] = "dddd-dd-dd dd:dd:dd";
    if (dateText.size() != sizeof kForm - 1) {
        return {};
    }
    for (std::size_t i = 0; i < dateText.size(); ++i) {
        const bool digit = dateText[i] >= '0' && dateText[i] <= '9';
        if (kForm[i] == 'd' ? !digit : dateText[i] != kForm[i]) {
            return {};
        }
    }
    return dateText.substr(11);
}

RecordSearch::RecordSearch(vs::LibraryApi& libs, QObject* receiver)
    : libs_(libs), waiting_(receiver, kMsgSearchRows, kMaxWaiting) {}

RecordSearch::~RecordSearch() = default;

bool RecordSearch::start(std::uint32_t netHandle, const RecordQuery& query) {
    tickets_.push_back(std::make_unique<Ticket>(Ticket{this, ++current_}));
    waiting_.clear();
    return libs_.recordSearch(netHandle, query, &RecordSearch::found, &RecordSearch::ended,
                              tickets_.back().get()) == 0;
}

void RecordSearch::ended(int status, void* user) noexcept {
    const auto* ticket = static_cast<const Ticket*>(user);
    RecordSearch* self = ticket->search;
    if (ticket->number != self->current_) {
        return;
    }
    try {
        self->waiting_.push(Row{ticket->number, {}, true, status});
    } catch (...) {
        // No memory: the window's own time limit ends the search.
    }
}

void RecordSearch::found(const char* fileName, const char* dateText, int fileSize, void* user) noexcept {
    const auto* ticket = static_cast<const Ticket*>(user);
    RecordSearch* self = ticket->search;
    if (ticket->number != self->current_) {
        return; // a row of an earlier search
    }
    try {
        self->waiting_.push(
            Row{ticket->number, FoundRecording{boundedText(fileName), boundedText(dateText), fileSize}});
    } catch (...) {
        // No memory for the row: it is not listed.
    }
}

RecordSearch::Batch RecordSearch::take() {
    Batch batch;
    for (Row& r : waiting_.take()) {
        if (r.search != current_) {
            continue; // a row that slipped in while a new search started
        }
        if (r.end) {
            batch.ended = true;
            batch.status = r.status;
        } else {
            batch.rows.push_back(std::move(r.recording));
        }
    }
    return batch;
}

} // namespace quorvel
