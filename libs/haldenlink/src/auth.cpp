#include "auth.h"

#include <sodium.h>

namespace hl::auth {

bool initialise() {
    return sodium_init() >= 0;
}

void randomNonce(std::uint8_t (&nonce)[proto::kNonceSize]) {
    randombytes_buf(nonce, sizeof nonce);
}

void loginMac(const std::uint8_t (&nonce)[proto::kNonceSize], std::string_view user,
              std::string_view password, std::uint8_t (&mac)[proto::kMacSize]) {
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(password.data()),
                                password.size());
    crypto_auth_hmacsha256_update(&state, nonce, sizeof nonce);
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(user.data()), user.size());
    crypto_auth_hmacsha256_final(&state, mac);
    sodium_memzero(&state, sizeof state);
}

bool verifyLoginMac(const std::uint8_t (&nonce)[proto::kNonceSize], std::string_view user,
                    std::string_view password, const std::uint8_t (&mac)[proto::kMacSize]) {
    std::uint8_t expected[proto::kMacSize];
    loginMac(nonce, user, password, expected);
    const bool ok = sodium_memcmp(expected, mac, sizeof expected) == 0;
    sodium_memzero(expected, sizeof expected);
    return ok;
}

} // namespace hl::auth
