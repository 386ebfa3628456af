// A playback program's view of an in-process devsim: the library pointed at its discovery and
// relay ports on loopback, and list.dat records of its cameras at 127.0.0.1.
#pragma once

#include "common/device_record.h"
#include "platform/text_convert.h"
#include "server.h"
#include "tests/support/known_devices_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace vs::test {

// HALDENLINK_CONFIG for the started server (unset by the caller when done).
inline void pointLibraryAt(const devsim::ServerOptions& options) {
    const std::string config = "discovery=127.0.0.1:" + std::to_string(options.discoveryPort) +
                               ";relay=127.0.0.1:" + std::to_string(options.relayPort) + knownDevicesConfig();
    setenv("HALDENLINK_CONFIG", config.c_str(), 1);
}

// A camera at 127.0.0.1:port as list.dat holds it (user "admin", H.264).
inline vs::DeviceRecord loopbackDevice(std::uint32_t id, const std::string& name, std::uint16_t port,
                                       const char* password = "admin") {
    vs::DeviceRecord r = vs::zeroRecord();
    r.id = id;
    platform::copyUtf8ToField(r.name, name);
    platform::copyUtf8ToField(r.host, "127.0.0.1");
    r.port = port;
    platform::copyUtf8ToField(r.user, "admin");
    platform::copyUtf8ToField(r.password, password);
    r.videoType = 2;
    return r;
}

// Devices of an in-process devsim as list.dat holds them: the first `ours` over our protocol, the
// rest through their ONVIF face.
inline std::vector<vs::DeviceRecord> loopbackDevices(const devsim::ServerOptions& options, std::size_t ours) {
    std::vector<vs::DeviceRecord> records;
    for (std::size_t i = 0; i < options.devices.size(); ++i) {
        const auto& device = options.devices[i];
        vs::DeviceRecord r = loopbackDevice(static_cast<std::uint32_t>(i + 1), device.name, device.port);
        if (i >= ours) {
            platform::copyUtf8ToField(r.host, "onvif://127.0.0.1:" + std::to_string(device.onvifPort));
            r.port = 0;
            r.did[0] = '\0';
        }
        records.push_back(r);
    }
    return records;
}

} // namespace vs::test
