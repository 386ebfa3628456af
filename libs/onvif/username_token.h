// WS-Security UsernameToken with a password digest, as ONVIF devices take it:
// digest = Base64(SHA-1(nonce + created + password)), where nonce is 16 random bytes (sent in
// Base64) and created is the time of the request in UTC by the device's clock.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace onvif {

struct UsernameToken {
    std::string user;
    std::string nonceBase64;
    std::string created; // "YYYY-MM-DDThh:mm:ssZ"
    std::string digest;  // Base64
};

std::string base64(std::string_view bytes);
// The bytes of a Base64 text, or nothing for a text that is not Base64.
bool fromBase64(std::string_view text, std::string& bytes);
// "YYYY-MM-DDThh:mm:ssZ" of a time (UTC).
std::string utcText(std::chrono::system_clock::time_point time);

std::string passwordDigest(std::string_view nonce, std::string_view created, std::string_view password);

// A token for a request made now, the device's clock being `deviceClockOffset` ahead of ours.
UsernameToken makeUsernameToken(std::string_view user, std::string_view password,
                                std::chrono::seconds deviceClockOffset);
// The same with a given nonce (raw bytes) and time.
UsernameToken makeUsernameToken(std::string_view user, std::string_view password, std::string_view nonce,
                                std::chrono::system_clock::time_point created);

// The device side: whether a token proves the password (the compare takes the same time
// whatever the digest).
bool tokenProvesPassword(const UsernameToken& token, std::string_view password);

} // namespace onvif
