/*
 * Builds and checks WS-Security password digests. base64 and fromBase64 wrap OpenSSL's block
 * coders, utcText formats the created time, and passwordDigest hashes the raw nonce, that text and
 * the password with SHA-1. makeUsernameToken fills a token from these parts and draws 16 random
 * nonce bytes when none is given; tokenProvesPassword decodes a received nonce and recomputes the
 * digest to compare.
 */
#include "username_token.h"

#include <ctime>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <vector>

namespace onvif {

std::string base64(std::string_view bytes) {
    // Each started group of three bytes takes four characters, plus one for the NUL that
    // EVP_EncodeBlock writes: 16 bytes take 4 * 6 + 1 = 25, of which 24 are kept.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
}

bool fromBase64(std::string_view text, std::string& bytes) {
    bytes.clear();
    // Only whole groups of four characters are decoded, and texts over 1 MiB are refused before
    // any work.
    if (text.size() % 4 != 0 || text.size() > (1u << 20)) {
        return false;
    }
    std::vector<unsigned char> out(text.size() / 4 * 3 + 1);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) {
        return false;
    }
    // EVP_DecodeBlock counts the padding's bytes as zeros: they are not part of the data.
    std::size_t size = static_cast<std::size_t>(n);
    // Each trailing '=' removes one byte: "QQ==" decodes to 3 bytes, of which 1 is kept.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i) {
        --size;
    }
    bytes.assign(reinterpret_cast<const char*>(out.data()), size);
    return true;
}

std::string utcText(std::chrono::system_clock::time_point time) {
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    // The 20 characters of the format fit the 32-byte buffer with its NUL.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string passwordDigest(std::string_view nonce, std::string_view created, std::string_view password) {
    std::string input;
    input.reserve(nonce.size() + created.size() + password.size());
    input.append(nonce).append(created).append(password);
    unsigned char sha1[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(input.data(), input.size(), sha1, &length, EVP_sha1(), nullptr) != 1) {
        return {};
    }
    return base64(std::string_view(reinterpret_cast<const char*>(sha1), length));
}

UsernameToken makeUsernameToken(std::string_view user, std::string_view password, std::string_view nonce,
                                std::chrono::system_clock::time_point created) {
    UsernameToken token;
    token.user = std::string(user);
    token.nonceBase64 = base64(nonce);
    token.created = utcText(created);
    // The digest takes the raw nonce bytes and exactly the created text stored in the token, so
    // tokenProvesPassword can recompute it from the token's own fields.
    token.digest = passwordDigest(nonce, token.created, password);
    return token;
}

UsernameToken makeUsernameToken(std::string_view user, std::string_view password,
                                std::chrono::seconds deviceClockOffset) {
    unsigned char nonce[16];
    if (RAND_bytes(nonce, sizeof nonce) != 1) {
        return {}; // no digest: the device refuses it, nothing weaker is sent
    }
    return makeUsernameToken(user, password,
                             std::string_view(reinterpret_cast<const char*>(nonce), sizeof nonce),
                             std::chrono::system_clock::now() + deviceClockOffset);
}

bool tokenProvesPassword(const UsernameToken& token, std::string_view password) {
    std::string nonce;
    // A created text over 64 bytes is refused before hashing, and the empty check below turns a
    // failed hash into a refusal.
    if (!fromBase64(token.nonceBase64, nonce) || token.created.size() > 64) {
        return false;
    }
    const std::string expected = passwordDigest(nonce, token.created, password);
    return !expected.empty() && expected.size() == token.digest.size() &&
           CRYPTO_memcmp(expected.data(), token.digest.data(), expected.size()) == 0;
}

} // namespace onvif
