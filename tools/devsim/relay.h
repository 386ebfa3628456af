// The relay: bridges a client that names a device by its ID to that device's port, so that the
// connection then carries the ordinary device protocol.
#pragma once

#include "protocol.h"

#include <asio.hpp>
#include <functional>
#include <memory>

namespace devsim {

class VirtualDevice;

class RelayBridge : public std::enable_shared_from_this<RelayBridge> {
public:
    using Lookup = std::function<VirtualDevice*(const std::string& did)>;
    RelayBridge(asio::ip::tcp::socket client, Lookup lookup);
    void start();

private:
    void answer(std::uint32_t result);
    void pump(asio::ip::tcp::socket& from, asio::ip::tcp::socket& to, std::vector<std::uint8_t>& buffer);
    void closeBoth();

    asio::ip::tcp::socket client_;
    asio::ip::tcp::socket device_;
    Lookup lookup_;
    std::uint8_t request_[hl::proto::kHeaderSize + sizeof(hl::proto::RelayConnectPayload)] = {};
    std::vector<std::uint8_t> up_;
    std::vector<std::uint8_t> down_;
    std::uint8_t reply_[hl::proto::kHeaderSize + 4] = {};
};

} // namespace devsim
