// A virtual device's TLS identity: its private key and self-signed certificate, kept in one file
// (device.pem, mode 0600) in the device's data folder, made on its first start.
#pragma once

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <memory>
#include <string>

namespace devsim {

struct DeviceKey {
    std::unique_ptr<asio::ssl::context> context; // TLS 1.3 with the key
    std::string fingerprint;                     // of the key, as clients pin it
};

// The key kept in the folder, or a new one kept there; no context (and the reason in error)
// when neither works.
DeviceKey loadOrMakeDeviceKey(const std::string& folder, const std::string& deviceName, std::string& error);

} // namespace devsim
