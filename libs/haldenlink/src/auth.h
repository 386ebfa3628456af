// Login inside TLS: the device sends a random nonce, the client answers with
// HMAC-SHA-256(key = password, message = binding ‖ nonce ‖ user), where the binding is the TLS
// session's exporter value, so that a proof is good for its own TLS session alone.
#pragma once

#include "protocol.h"

#include <cstdint>
#include <string_view>

namespace hl::auth {

// Initialises libsodium once; false when it cannot be used.
bool initialise();
void randomNonce(std::uint8_t (&nonce)[proto::kNonceSize]);
void loginMac(const std::uint8_t (&binding)[proto::kBindingSize],
              const std::uint8_t (&nonce)[proto::kNonceSize], std::string_view user,
              std::string_view password, std::uint8_t (&mac)[proto::kMacSize]);
// Constant-time check of a received mac.
bool verifyLoginMac(const std::uint8_t (&binding)[proto::kBindingSize],
                    const std::uint8_t (&nonce)[proto::kNonceSize], std::string_view user,
                    std::string_view password, const std::uint8_t (&mac)[proto::kMacSize]);
// Whether two secrets (a user name, a password) are the same, in a time that tells nothing of
// where they differ or of their lengths' relation: both are hashed and the hashes compared.
bool sameSecret(std::string_view a, std::string_view b);

} // namespace hl::auth
