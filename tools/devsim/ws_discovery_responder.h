// devsim's WS-Discovery responder: on a loopback UDP port, every Probe for video transmitters
// (or for any type) is answered with one ProbeMatches per ONVIF face, to the probe's sender.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace devsim {

struct DiscoverableCamera {
    std::string endpoint; // "urn:uuid:…"
    std::string xaddr;    // the device service's URL
    std::string name;
    std::string hardware;
};

class WsDiscoveryResponder {
public:
    explicit WsDiscoveryResponder(std::vector<DiscoverableCamera> cameras);
    ~WsDiscoveryResponder();
    WsDiscoveryResponder(const WsDiscoveryResponder&) = delete;
    WsDiscoveryResponder& operator=(const WsDiscoveryResponder&) = delete;

    // Listens on 127.0.0.1:port (0: any free port); false when the port cannot be had.
    bool start(std::uint16_t port);
    void stop();
    std::uint16_t port() const { return port_; }
    int probesAnswered() const { return answered_.load(); }

private:
    void run();

    const std::vector<DiscoverableCamera> cameras_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

} // namespace devsim
