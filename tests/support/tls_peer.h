// A test's own peer of our protocol in TLS, as a device (SECURE in clear, then the server's side
// of the handshake) or as a client (the device's SECURE read, then the client's side), on
// blocking Asio streams with the time limits of the socket.
#pragma once

#include "message.h"
#include "protocol.h"
#include "tls.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <memory>
#include <string>

namespace vs::test {

using TlsStream = asio::ssl::stream<asio::ip::tcp::socket>;

// The TLS context of a device with a new key of its own (null, with the reason, when none can be
// made).
inline std::unique_ptr<asio::ssl::context> newDeviceContext(const std::string& name, std::string& error) {
    std::string keyPem;
    std::string certPem;
    return hl::tls::makeDeviceKey(name, keyPem, certPem, error)
               ? hl::tls::deviceContext(keyPem, certPem, error)
               : nullptr;
}

inline bool beginTlsAsDevice(TlsStream& stream) {
    hl::proto::SecurePayload secure{};
    secure.version = hl::proto::kVersion;
    std::error_code ec;
    asio::write(stream.next_layer(),
                asio::buffer(*devsim::makeMessage(hl::proto::kSecure, 0, &secure, sizeof secure)), ec);
    if (!ec) {
        stream.handshake(asio::ssl::stream_base::server, ec);
    }
    return !ec;
}

inline bool beginTlsAsClient(TlsStream& stream) {
    std::uint8_t m[hl::proto::kHeaderSize + sizeof(hl::proto::SecurePayload)] = {};
    hl::proto::Header header;
    std::error_code ec;
    asio::read(stream.next_layer(), asio::buffer(m), ec);
    if (ec || hl::proto::decodeHeader(m, header) != hl::proto::HeaderError::None ||
        header.type != hl::proto::kSecure) {
        return false;
    }
    stream.handshake(asio::ssl::stream_base::client, ec);
    return !ec;
}

} // namespace vs::test
