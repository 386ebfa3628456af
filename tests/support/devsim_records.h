// The device records of the cameras of a devsim process ("Camera 1" ..., user and password
// admin) on one stream type, as a program folder's list.dat holds them.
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

} // namespace vs::test
