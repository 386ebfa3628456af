// A devsim server inside the test process, on free ports of 127.0.0.1, and Haldenlink initialised
// to find it (discovery and relay on loopback only).
#pragma once

#include "haldenlink.h"
#include "server.h"
#include "tests/support/callback_recorder.h"
#include "tests/support/known_devices_file.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace vs::test {

// Recordings are generated once per build in this folder and shared by every test.
inline std::string devsimDataFolder() {
    return std::string(VS_BIN_DIR) + "/../tests/devsim-data";
}

inline devsim::ServerOptions devsimOptions(int devices) {
    devsim::ServerOptions options;
    options.devices = devsim::numberedDevices(devices, 0);
    for (auto& d : options.devices) {
        d.port = 0; // any free port
    }
    options.discoveryPort = 0;
    options.relayPort = 0;
    options.dataFolder = devsimDataFolder();
    options.clipSeconds = 4;
    return options;
}

// The same with the cameras' standard face (ONVIF services, RTSP, WS-Discovery) on free ports.
inline devsim::ServerOptions devsimOptionsWithOnvif(int devices) {
    devsim::ServerOptions options = devsimOptions(devices);
    options.onvif.enabled = true;
    options.onvif.httpPort = 0;
    options.onvif.rtspPort = 0;
    options.onvif.wsDiscoveryPort = 0;
    return options;
}

class DevsimTest : public testing::Test {
protected:
    // Starts devsim with these options and initialises the library for it (with more configuration
    // pairs, ";key=value", when given).
    void startDevsim(devsim::ServerOptions options, bool withRelay = true,
                     const std::string& moreConfig = "") {
        server_ = std::make_unique<devsim::Server>(std::move(options));
        std::string error;
        ASSERT_TRUE(server_->start(error)) << error;
        const auto& o = server_->options();
        std::string config = "discovery=127.0.0.1:" + std::to_string(o.discoveryPort);
        if (withRelay) {
            config += ";relay=127.0.0.1:" + std::to_string(o.relayPort);
        }
        knownDevices_ = freshKnownDevicesFile();
        config += ";search_ms=400;known_devices=" + knownDevices_ + moreConfig;
        ASSERT_EQ(device_net_work_init(config.c_str()), 0);
    }
    void TearDown() override {
        device_net_work_deInit();
        server_.reset();
    }
    devsim::Server& server() { return *server_; }
    std::uint16_t port(std::size_t device) const { return server_->options().devices[device].port; }
    // Connection parameters of a device as a client would give them.
    ConnectParams params(std::size_t device, const char* password = "admin") const {
        ConnectParams p{};
        const auto& d = server_->options().devices[device];
        std::snprintf(p.user, sizeof p.user, "%s", d.user.c_str());
        std::snprintf(p.password, sizeof p.password, "%s", password);
        std::snprintf(p.host, sizeof p.host, "127.0.0.1");
        p.port = d.port;
        std::snprintf(p.did, sizeof p.did, "%s", d.did.c_str());
        return p;
    }

    // The file of the client's pinned device keys.
    const std::string& knownDevicesPath() const { return knownDevices_; }

private:
    std::unique_ptr<devsim::Server> server_;
    std::string knownDevices_;
};

// devsim and one client connection to its first device, logged in, its events recorded.
class ConnectedDevsimTest : public DevsimTest {
protected:
    void connectFirst(devsim::ServerOptions options, bool withRelay = true,
                      const std::string& moreConfig = "") {
        startDevsim(std::move(options), withRelay, moreConfig);
        handle_ = device_net_work_createInstance(params(0), 0);
        device_net_work_set_event_callback(handle_, &EventRecorder::callback, &events_);
        ASSERT_TRUE(events_.waitFor(100));
    }
    void TearDown() override {
        device_net_work_destroyInstance(handle_);
        DevsimTest::TearDown();
    }
    std::uint32_t handle_ = 0;
    EventRecorder events_;
};

} // namespace vs::test
