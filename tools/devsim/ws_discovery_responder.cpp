/*
 * Answers discovery probes on a loopback UDP socket from a background thread. start binds the
 * socket, reads back the port and launches run; run parses each datagram as a probe and sends one
 * match per camera to its sender. stop sets the flag, joins the thread, then closes the socket;
 * the destructor calls stop.
 */
#include "ws_discovery_responder.h"

#include "ws_discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace devsim {

WsDiscoveryResponder::WsDiscoveryResponder(std::vector<DiscoverableCamera> cameras)
    : cameras_(std::move(cameras)) {}

WsDiscoveryResponder::~WsDiscoveryResponder() {
    stop();
}

bool WsDiscoveryResponder::start(std::uint16_t port) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // After bind, getsockname reads back the port actually bound, which is the kernel's pick when
    // port is 0.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd_);
        fd_ = -1;
        return false;
    }
    port_ = ntohs(address.sin_port);
    stop_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void WsDiscoveryResponder::stop() {
    stop_ = true;
    if (thread_.joinable()) {
        // Joining before closing keeps run from polling a descriptor that is already closed or
        // reused.
        thread_.join();
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

void WsDiscoveryResponder::run() {
    // 65536 bytes holds any UDP datagram, so none is truncated.
    std::vector<char> datagram(65536);
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The 100 ms timeout bounds how long stop waits for the loop to notice stop_.
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(fd_, datagram.data(), datagram.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n <= 0) {
            continue;
        }
        const auto probe = onvif::readProbe(std::string_view(datagram.data(), static_cast<std::size_t>(n)));
        if (!probe) {
            continue;
        }
        for (const DiscoverableCamera& c : cameras_) {
            const std::string match =
                onvif::probeMatchMessage(*probe, c.endpoint, c.xaddr, c.name, c.hardware);
            sendto(fd_, match.data(), match.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from),
                   fromLength);
        }
        // Counted once per probe, however many cameras answered it.
        ++answered_;
    }
}

} // namespace devsim
