#include "Quorvel/playback/playback_devices.h"

#include "common/connect_params.h"
#include "common/device_list_file.h"
#include "device_address.h"
#include "platform/text_convert.h"

namespace quorvel {

void PlaybackDevices::load(const std::string& listFilePath) {
    release();
    for (const vs::DeviceRecord& record : vs::readDeviceListFile(listFilePath)) {
        PlaybackDevice d{record, 0, 0, !onvif::isUrlHost(platform::fieldText(record.host))};
        ConnectParams params;
        if (d.recordsSearchable && vs::buildConnectParams(record, params)) {
            d.searchHandle = libs_.netCreate(params, record.p2p);
            d.downloadHandle = libs_.netCreate(params, record.p2p);
        }
        devices_.push_back(d);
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
