// The relay: bridges a client that names a device by its ID to that device's port, so that the
// connection then carries the ordinary device protocol. A client names its device within 5 s, a
// bridge that carries nothing either way for 60 s is closed, and the relay holds at most
// kMaxBridges connections at once.
#pragma once

#include "protocol.h"

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace devsim {

class VirtualDevice;

class RelayBridge : public std::enable_shared_from_this<RelayBridge> {
public:
    static constexpr int kMaxBridges = 256;
    using Lookup = std::function<VirtualDevice*(const std::string& did)>;
    using Count = std::shared_ptr<std::atomic<int>>;
    // Starts a bridge for the client, or closes the client when the relay holds its most.
    static void open(asio::ip::tcp::socket client, Lookup lookup, const Count& bridges);
    RelayBridge(asio::ip::tcp::socket client, Lookup lookup, Count bridges);
    ~RelayBridge();
    void start();

private:
    void answer(std::uint32_t result);
    void pump(asio::ip::tcp::socket& from, asio::ip::tcp::socket& to, std::vector<std::uint8_t>& buffer);
    void closeBoth();
    void watch();

    asio::ip::tcp::socket client_;
    asio::ip::tcp::socket device_;
    Lookup lookup_;
    Count bridges_;
    asio::steady_timer timer_;
    std::chrono::steady_clock::time_point lastCarried_;
    bool bridged_ = false;
    std::uint8_t request_[hl::proto::kHeaderSize + sizeof(hl::proto::RelayConnectPayload)] = {};
    std::vector<std::uint8_t> up_;
    std::vector<std::uint8_t> down_;
    std::uint8_t reply_[hl::proto::kHeaderSize + 4] = {};
};

} // namespace devsim
