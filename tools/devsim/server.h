// devsim's server: the devices with their listeners on 127.0.0.1, the discovery responder and
// the relay, on a few network threads; with the ONVIF option, the devices' standard face too.
#pragma once

#include "control_socket.h"
#include "onvif_face.h"
#include "options.h"
#include "recordings.h"
#include "relay.h"
#include "rtsp_face.h"
#include "virtual_device.h"
#include "ws_discovery_responder.h"

#include <asio.hpp>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace devsim {

class Server {
public:
    explicit Server(ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Generates or loads the recordings, binds every port and starts the threads. False with an
    // error text when something cannot be set up.
    bool start(std::string& error);
    // Runs until SIGINT or SIGTERM.
    void waitForSignal();
    void stop();

    // The options in force; after start() the ports are the bound ones (0 asked for any free port).
    const ServerOptions& options() const { return options_; }
    std::size_t deviceCount() const { return devices_.size(); }
    VirtualDevice& device(std::size_t index) { return *devices_[index]; }
    VirtualDevice* deviceByDid(const std::string& did);
    VirtualDevice* deviceByPort(std::uint16_t port);

private:
    void accept(std::size_t index);
    void receiveProbe();
    void acceptRelay();
    bool startOnvif(std::string& error);

    ServerOptions options_;
    ClipLibrary clips_;
    std::vector<std::unique_ptr<VirtualDevice>> devices_;
    // Declared after the devices: sessions still held by the io_context go before their devices.
    asio::io_context io_;
    std::vector<std::unique_ptr<asio::ip::tcp::acceptor>> acceptors_;
    std::vector<std::unique_ptr<ControlSocket>> controls_;
    std::unique_ptr<asio::ip::udp::socket> discovery_;
    std::unique_ptr<asio::ip::tcp::acceptor> relay_;
    RelayBridge::Count bridges_ = std::make_shared<std::atomic<int>>(0);
    std::uint8_t probeBuffer_[512] = {};
    asio::ip::udp::endpoint probeFrom_;
    std::vector<std::thread> threads_;
    // The standard face (with --onvif).
    std::unique_ptr<RtspFace> rtsp_;
    std::vector<std::unique_ptr<OnvifFace>> onvifFaces_;
    std::unique_ptr<WsDiscoveryResponder> wsDiscovery_;
};

} // namespace devsim
