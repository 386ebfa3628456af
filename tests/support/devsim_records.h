// The device records of the cameras of a devsim process ("Camera 1" ..., user and password
// admin) on one stream type, as a program folder's list.dat holds them, over our protocol or
// through the cameras' standard face.
#pragma once

#include "common/device_record.h"
#include "platform/text_convert.h"
#include "tests/support/devsim_process.h"

#include <string>
#include <vector>

namespace vs::test {

inline std::vector<vs::DeviceRecord> devsimRecords(const DevsimProcess& devsim, int count, int videoType) {
    std::vector<vs::DeviceRecord> records;
    for (int i = 0; i < count; ++i) {
        vs::DeviceRecord r = vs::zeroRecord();
        r.id = static_cast<std::uint32_t>(i + 1);
        platform::copyUtf8ToField(r.name, "Camera " + std::to_string(i + 1));
        platform::copyUtf8ToField(r.host, "127.0.0.1");
        r.port = devsim.port(i);
        platform::copyUtf8ToField(r.user, "admin");
        platform::copyUtf8ToField(r.password, "admin");
        r.videoType = videoType;
        records.push_back(r);
    }
    return records;
}

// The same cameras through their standard face: ONVIF at their ONVIF ports, video over RTSP.
inline std::vector<vs::DeviceRecord> devsimOnvifRecords(const DevsimProcess& devsim, int count,
                                                        int videoType) {
    auto records = devsimRecords(devsim, count, videoType);
    for (int i = 0; i < count; ++i) {
        auto& r = records[static_cast<std::size_t>(i)];
        r.port = devsim.onvifPort(i);
        platform::copyUtf8ToField(r.host, "onvif://127.0.0.1:" + std::to_string(r.port));
    }
    return records;
}

} // namespace vs::test
