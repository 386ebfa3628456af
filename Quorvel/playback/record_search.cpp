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

RecordSearch::RecordSearch(vs::LibraryApi& libs, QObject* receiver)
    : libs_(libs), waiting_(receiver, kMsgSearchRows, kMaxWaiting) {}

RecordSearch::~RecordSearch() = default;

void RecordSearch::start(std::uint32_t netHandle, const RecordQuery& query) {
    tickets_.push_back(std::make_unique<Ticket>(Ticket{this, ++current_}));
    waiting_.clear();
    libs_.recordSearch(netHandle, query, &RecordSearch::found, tickets_.back().get());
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

std::vector<FoundRecording> RecordSearch::take() {
    std::vector<FoundRecording> rows;
    for (Row& r : waiting_.take()) {
        if (r.search == current_) { // a row that slipped in while a new search started
            rows.push_back(std::move(r.recording));
        }
    }
    return rows;
}

} // namespace quorvel
