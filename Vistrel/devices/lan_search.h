// The LAN search of the device list: the library calls back on a thread of its own, once per
// answer; the answers wait here in a bounded queue and the user-interface thread takes them when
// told (a posted message), so the window stays responsive. A device that answers more than once
// is listed once, by its address: IP address and port (devices sharing one IP address, as the
// virtual devices of one machine do, are listed each).
#pragma once

#include "common/library_api.h"
#include "platform/qt/posted_queue.h"

#include <QObject>
#include <set>
#include <string>
#include <vector>

namespace vistrel {

struct FoundDevice {
    std::string name, ip, did;
    int port = 0;
    std::string address() const { return ip + ":" + std::to_string(port); }
};

constexpr unsigned kMsgSearchResults = 5500; // posted to the receiver: answers wait

class LanSearch {
public:
    LanSearch(vs::LibraryApi& libs, QObject* receiver);
    ~LanSearch();
    LanSearch(const LanSearch&) = delete;
    LanSearch& operator=(const LanSearch&) = delete;

    // Starts a search with an empty list; its answers (and those of an earlier search still
    // coming) arrive by the message. False when the library refused it.
    bool start();
    // The devices that answered since the last take and are not listed yet in this search, in
    // the order they answered; at most kMaxWaiting in all (user-interface thread).
    std::vector<FoundDevice> take();

    // What a result of the library holds, its texts bounded by their fields.
    static FoundDevice foundDevice(const SearchResult& result);

    static constexpr std::size_t kMaxWaiting = 1024;

private:
    static void answered(const SearchResult* result, void* user);

    vs::LibraryApi& libs_;
    platform::PostedQueue<FoundDevice> waiting_;
    std::set<std::string> listed_; // addresses of this search's devices (user-interface thread)
};

} // namespace vistrel
