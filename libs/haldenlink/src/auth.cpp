/*
 * Provides the libsodium pieces of the login proof: initialisation, random nonces, the
 * HMAC-SHA-256 mac and its check, and an equality test for secrets. loginMac streams binding,
 * nonce and user under the password as key, and verifyLoginMac recomputes that mac and compares
 * it, so both sides must feed the parts in the same order. initialise must have returned true
 * before the other calls are used.
 */
#include "auth.h"

#include <sodium.h>

namespace hl::auth {

bool initialise() {
    // sodium_init returns 0 on first success and 1 when already initialised, so either counts as
    // usable; only -1 is failure.
    return sodium_init() >= 0;
}

void randomNonce(std::uint8_t (&nonce)[proto::kNonceSize]) {
    randombytes_buf(nonce, sizeof nonce);
}

void loginMac(const std::uint8_t (&binding)[proto::kBindingSize],
              const std::uint8_t (&nonce)[proto::kNonceSize], std::string_view user,
              std::string_view password, std::uint8_t (&mac)[proto::kMacSize]) {
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(password.data()),
                                password.size());
    // The order binding, nonce, user makes up the message; changing it on one side alone makes
    // every proof fail.
    crypto_auth_hmacsha256_update(&state, binding, sizeof binding);
    crypto_auth_hmacsha256_update(&state, nonce, sizeof nonce);
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(user.data()), user.size());
    crypto_auth_hmacsha256_final(&state, mac);
    sodium_memzero(&state, sizeof state);
}

bool verifyLoginMac(const std::uint8_t (&binding)[proto::kBindingSize],
                    const std::uint8_t (&nonce)[proto::kNonceSize], std::string_view user,
                    std::string_view password, const std::uint8_t (&mac)[proto::kMacSize]) {
    std::uint8_t expected[proto::kMacSize];
    loginMac(binding, nonce, user, password, expected);
    const bool ok = sodium_memcmp(expected, mac, sizeof expected) == 0;
    sodium_memzero(expected, sizeof expected);
    return ok;
}

bool sameSecret(std::string_view a, std::string_view b) {
    unsigned char ha[crypto_generichash_BYTES];
    unsigned char hb[crypto_generichash_BYTES];
    // Both hashes have crypto_generichash_BYTES bytes, so the comparison needs no check of the
    // inputs' lengths.
    crypto_generichash(ha, sizeof ha, reinterpret_cast<const unsigned char*>(a.data()), a.size(), nullptr, 0);
    crypto_generichash(hb, sizeof hb, reinterpret_cast<const unsigned char*>(b.data()), b.size(), nullptr, 0);
    return sodium_memcmp(ha, hb, sizeof ha) == 0;
}

} // namespace hl::auth
