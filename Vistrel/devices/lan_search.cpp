#include "Vistrel/devices/lan_search.h"

#include "platform/qt/window_messages.h"
#include "platform/text_convert.h"

#include <algorithm>

namespace vistrel {

LanSearch::LanSearch(vs::LibraryApi& libs, QObject* receiver)
    : libs_(libs), waiting_(receiver, kMsgSearchResults, kMaxWaiting) {
    libs_.searchInit();
}

LanSearch::~LanSearch() {
    // Ends a search still running: no answer follows.
    libs_.searchUninit();
}

bool LanSearch::start() {
    listed_.clear();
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

void LanSearch::answered(const SearchResult* result, void* user) {
    auto* self = static_cast<LanSearch*>(user);
    if (result == nullptr) {
        return;
    }
    // A network flooding the search with answers: the first ones are listed.
    self->waiting_.push(foundDevice(*result));
}

std::vector<FoundDevice> LanSearch::take() {
    std::vector<FoundDevice> answers = waiting_.take();
    std::vector<FoundDevice> fresh;
    for (FoundDevice& d : answers) {
        if (listed_.size() >= kMaxWaiting) {
            break; // a network answering with ever new addresses: the first ones are listed
        }
        if (listed_.insert(d.address()).second) {
            fresh.push_back(std::move(d));
        }
    }
    return fresh;
}

} // namespace vistrel
