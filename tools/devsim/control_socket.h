// A device's control socket: `devsim ctl` sends one CONTROL message through it and gets one
// CONTROL_RESULT back. It is a local socket in a folder of this user's alone (see
// controlSocketPath), so the device's own TCP port never takes control commands.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace devsim {

class VirtualDevice;

class ControlSocket {
public:
    ControlSocket(asio::io_context& io, VirtualDevice& device);
    ~ControlSocket();
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    // Listens for the device on the TCP port (a socket left by a devsim that ended is replaced).
    bool open(std::uint16_t port, std::string& error);

private:
    static constexpr int kMaxConnections = 8;
    void accept();

    asio::io_context& io_;
    VirtualDevice& device_;
    asio::local::stream_protocol::acceptor acceptor_;
    std::string path_;
    std::shared_ptr<std::atomic<int>> connections_ = std::make_shared<std::atomic<int>>(0);
};

} // namespace devsim
