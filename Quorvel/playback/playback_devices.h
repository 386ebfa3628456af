// The devices Quorvel offers: one per record of list.dat, in file order, each with two network
// instances made from the same connection parameters: one for searching and playing, one only for
// downloads (so that a download never shares an instance with a playback). A camera of the
// standard transport (its host a URL) has no recordings we can search yet: it is offered, with no
// instances.
#pragma once

#include "common/device_record.h"
#include "common/library_api.h"
#include "common/link_state.h"

#include <QObject>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

// Posted to the receiver when an instance's connection changed: first = the device's index,
// second = 1 for its download instance, 0 for its search instance.
constexpr unsigned kMsgLinkChanged = 1201;

// One network instance's connection, as its events tell it (written on a library thread).
struct DeviceLink {
    std::atomic<vs::LinkState> state{vs::LinkState::Connecting};
    // Times the connection went after being online: a drop and return faster than the window
    // reads the state still counts.
    std::atomic<unsigned> drops{0};
    int device = 0;
    bool download = false;
    QObject* receiver = nullptr;

    static void onEvent(unsigned short code, void* user) noexcept;
};

struct PlaybackDevice {
    vs::DeviceRecord record;
    std::uint32_t searchHandle = 0;
    std::uint32_t downloadHandle = 0;
    bool recordsSearchable = true; // false: a device that keeps no recordings (a plain RTSP stream)
    std::unique_ptr<DeviceLink> searchLink = std::make_unique<DeviceLink>();
    std::unique_ptr<DeviceLink> downloadLink = std::make_unique<DeviceLink>();

    vs::LinkState searchState() const { return searchLink->state.load(); }
    vs::LinkState downloadState() const { return downloadLink->state.load(); }
};

class PlaybackDevices {
public:
    // receiver (may be null) hears kMsgLinkChanged.
    explicit PlaybackDevices(vs::LibraryApi& libs, QObject* receiver = nullptr)
        : libs_(libs), receiver_(receiver) {}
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
    QObject* receiver_;
    std::vector<PlaybackDevice> devices_;
};

} // namespace quorvel
