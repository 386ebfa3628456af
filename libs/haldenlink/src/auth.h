// Login by challenge and response: the device sends a random nonce, the client answers with
// HMAC-SHA-256(key = password, message = nonce ‖ user); no password crosses the network.
#pragma once

#include "protocol.h"

#include <cstdint>
#include <string_view>

namespace hl::auth {

// Initialises libsodium once; false when it cannot be used.
bool initialise();
void randomNonce(std::uint8_t (&nonce)[proto::kNonceSize]);
void loginMac(const std::uint8_t (&nonce)[proto::kNonceSize], std::string_view user,
              std::string_view password, std::uint8_t (&mac)[proto::kMacSize]);
// Constant-time check of a received mac.
bool verifyLoginMac(const std::uint8_t (&nonce)[proto::kNonceSize], std::string_view user,
                    std::string_view password, const std::uint8_t (&mac)[proto::kMacSize]);

} // namespace hl::auth
