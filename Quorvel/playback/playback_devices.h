// The devices Quorvel offers: one per record of list.dat, in file order, each with two network
// instances made from the same connection parameters: one for searching and playing, one only for
// downloads (so that a download never shares an instance with a playback). A camera of the
// standard transport (its host a URL) has no recordings we can search yet: it is offered, with no
// instances.
#pragma once

#include "common/device_record.h"
#include "common/library_api.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

struct PlaybackDevice {
    vs::DeviceRecord record;
    std::uint32_t searchHandle = 0;
    std::uint32_t downloadHandle = 0;
    bool recordsSearchable = true;
};

class PlaybackDevices {
public:
    explicit PlaybackDevices(vs::LibraryApi& libs) : libs_(libs) {}
    ~PlaybackDevices() { release(); }
    PlaybackDevices(const PlaybackDevices&) = delete;
    PlaybackDevices& operator=(const PlaybackDevices&) = delete;

    // Reads list.dat (a missing or unreadable file gives no devices) and creates the instances,
    // the search instance first. A record whose host a connection cannot carry gets none.
    void load(const std::string& listFilePath);
    // Every device's instances destroyed in order (search, then download), the list emptied.
    void release();

    const std::vector<PlaybackDevice>& devices() const { return devices_; }
    const PlaybackDevice* at(int index) const;

private:
    vs::LibraryApi& libs_;
    std::vector<PlaybackDevice> devices_;
};

} // namespace quorvel
