#include "Vistrel/devices/lan_search.h"

#include "platform/qt/window_messages.h"
#include "platform/text_convert.h"

#include <algorithm>

namespace vistrel {

LanSearch::LanSearch(LibraryApi& libs, QObject* receiver) : libs_(libs), receiver_(receiver) {
    libs_.searchInit();
}

LanSearch::~LanSearch() {
    // Ends a search still running: no answer follows.
    libs_.searchUninit();
}

bool LanSearch::start() {
    return libs_.search(&LanSearch::answered, this) == 0;
}

FoundDevice LanSearch::foundDevice(const SearchResult& r) {
    FoundDevice d;
    d.ip = platform::fieldText(r.ip);
    d.port = r.port;
    d.did = platform::fieldText(r.did);
    d.name = platform::fieldText(r.name);
    return d;
}

bool LanSearch::listed(const std::vector<std::string>& listedAddresses, const std::string& address) {
    return std::find(listedAddresses.begin(), listedAddresses.end(), address) != listedAddresses.end();
}

void LanSearch::answered(const SearchResult* result, void* user) {
    auto* self = static_cast<LanSearch*>(user);
    if (result == nullptr) {
        return;
    }
    bool tell = false;
    {
        std::lock_guard lock(self->mutex_);
        if (self->waiting_.size() >= kMaxWaiting) {
            return; // a network flooding the search with answers: the first ones are listed
        }
        self->waiting_.push_back(foundDevice(*result));
        tell = !std::exchange(self->told_, true);
    }
    if (tell) {
        platform::postMessage(self->receiver_, kMsgSearchResults);
    }
}

std::vector<FoundDevice> LanSearch::take() {
    std::lock_guard lock(mutex_);
    std::vector<FoundDevice> taken(std::make_move_iterator(waiting_.begin()),
                                   std::make_move_iterator(waiting_.end()));
    waiting_.clear();
    told_ = false;
    return taken;
}

} // namespace vistrel
