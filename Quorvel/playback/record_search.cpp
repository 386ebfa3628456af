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
    {
        std::lock_guard lock(mutex_);
        waiting_.clear();
    }
    libs_.recordSearch(netHandle, query, &RecordSearch::found, this);
}

void RecordSearch::found(const char* fileName, const char* dateText, int fileSize, void* user) {
    auto* self = static_cast<RecordSearch*>(user);
    bool tell = false;
    {
        std::lock_guard lock(self->mutex_);
        if (self->waiting_.size() >= kMaxWaiting) {
            return;
        }
        self->waiting_.push_back(FoundRecording{boundedText(fileName), boundedText(dateText), fileSize});
        tell = !std::exchange(self->told_, true);
    }
    if (tell) {
        platform::postMessage(self->receiver_, kMsgSearchRows);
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
