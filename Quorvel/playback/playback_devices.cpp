/*
 * Builds the device list from the list file and follows each instance's connection. load gives
 * every record two links and, where connection parameters can be built, two network instances;
 * when there is a receiver, their events reach DeviceLink::onEvent on a library thread, which
 * posts kMsgLinkChanged only when the state really changes. release destroys the instances before
 * the devices are dropped.
 */
#include "Quorvel/playback/playback_devices.h"

#include "common/connect_params.h"
#include "common/device_list_file.h"
#include "device_address.h"
#include "platform/qt/window_messages.h"
#include "platform/text_convert.h"

#include <tuple>

namespace quorvel {

void PlaybackDevices::load(const std::string& listFilePath) {
    // A second load first destroys the instances of the first.
    release();
    for (const vs::DeviceRecord& record : vs::readDeviceListFile(listFilePath)) {
        PlaybackDevice d;
        d.record = record;
        // Our devices and ONVIF ones keep recordings to search; a plain RTSP stream has none.
        const auto address = onvif::parseDeviceAddress(platform::fieldText(record.host), record.port);
        d.recordsSearchable = !address || address->transport != onvif::Transport::Rtsp;
        ConnectParams params;
        if (d.recordsSearchable && vs::buildConnectParams(record, params)) {
            d.searchHandle = libs_.netCreate(params, record.p2p);
            d.downloadHandle = libs_.netCreate(params, record.p2p);
        }
        // The index is taken before push_back, so it is this device's position in devices_. The
        // links are heap objects, so the pointer given as user value stays valid when the vector
        // grows.
        const int index = static_cast<int>(devices_.size());
        for (auto [link, handle, download] : {std::tuple{d.searchLink.get(), d.searchHandle, false},
                                              std::tuple{d.downloadLink.get(), d.downloadHandle, true}}) {
            link->device = index;
            link->download = download;
            link->receiver = receiver_;
            // No instance: the link shows Idle instead of Connecting, and no callback is
            // registered.
            if (handle == 0) {
                link->state = vs::LinkState::Idle;
            } else if (receiver_ != nullptr) {
                libs_.netSetEventCallback(handle, &DeviceLink::onEvent, link);
            }
        }
        devices_.push_back(std::move(d));
    }
}

void DeviceLink::onEvent(unsigned short code, void* user) noexcept {
    auto* link = static_cast<DeviceLink*>(user);
    const vs::LinkState before = link->state.load();
    const vs::LinkState after = vs::nextLinkState(before, code);
    if (after == before) {
        return;
    }
    // Only leaving Online counts as a drop, so a fall from Connecting to another state adds
    // nothing.
    if (before == vs::LinkState::Online) {
        ++link->drops;
    }
    link->state = after;
    try {
        platform::postMessage(link->receiver, kMsgLinkChanged, static_cast<std::uintptr_t>(link->device),
                              link->download ? 1 : 0);
    } catch (...) {
        // No memory for the message: the next change tells it.
    }
}

void PlaybackDevices::release() {
    for (const PlaybackDevice& d : devices_) {
        for (const std::uint32_t h : {d.searchHandle, d.downloadHandle}) {
            if (h != 0) {
                libs_.netDestroy(h);
            }
        }
    }
    devices_.clear();
}

const PlaybackDevice* PlaybackDevices::at(int index) const {
    return index >= 0 && index < static_cast<int>(devices_.size())
               ? &devices_[static_cast<std::size_t>(index)]
               : nullptr;
}

} // namespace quorvel
