#include "Quorvel/playback/record_search.h"

#include "platform/qt/window_messages.h"

#include <cstring>
#include <utility>

namespace quorvel {
namespace {

// A text from the library: at most 255 bytes, never read past its end.
std::string boundedText(const char* text) {
    return text == nullptr ? std::string() : std::string(text, strnlen(text, 255));
}

} // namespace

RecordSearch::RecordSearch(vs::LibraryApi& libs, QObject* receiver) : libs_(libs), receiver_(receiver) {}

RecordSearch::~RecordSearch() = default;

void RecordSearch::start(std::uint32_t netHandle, const RecordQuery& query) {
    Ticket* ticket;
    {
        std::lock_guard lock(mutex_);
        waiting_.clear();
        tickets_.push_back(std::make_unique<Ticket>(Ticket{this, ++current_}));
        ticket = tickets_.back().get();
    }
    libs_.recordSearch(netHandle, query, &RecordSearch::found, ticket);
}

void RecordSearch::found(const char* fileName, const char* dateText, int fileSize, void* user) noexcept {
    const auto* ticket = static_cast<const Ticket*>(user);
    RecordSearch* self = ticket->search;
    bool tell = false;
    try {
        std::lock_guard lock(self->mutex_);
        if (ticket->number != self->current_ || self->waiting_.size() >= kMaxWaiting) {
            return; // an earlier search's row, or more than a list shows
        }
        self->waiting_.push_back(FoundRecording{boundedText(fileName), boundedText(dateText), fileSize});
        tell = !std::exchange(self->told_, true);
    } catch (...) {
        return; // no memory for the row: it is not listed
    }
    if (tell) {
        try {
            platform::postMessage(self->receiver_, kMsgSearchRows);
        } catch (...) {
            std::lock_guard lock(self->mutex_);
            self->told_ = false; // told with the next row
        }
    }
}

std::vector<FoundRecording> RecordSearch::take() {
    std::lock_guard lock(mutex_);
    std::vector<FoundRecording> rows(std::make_move_iterator(waiting_.begin()),
                                     std::make_move_iterator(waiting_.end()));
    waiting_.clear();
    told_ = false;
    return rows;
}

} // namespace quorvel
