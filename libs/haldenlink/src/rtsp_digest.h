// RTSP digest authentication (the HTTP scheme of RFC 2617 with MD5, "auth" quality of protection
// or none), as the RTSP guard answers a camera's challenge. Basic authentication is only
// recognised, never answered: it would send the password in the clear.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hl::rtsp {

struct DigestChallenge {
    std::string realm;
    std::string nonce;
    std::string opaque; // empty: none given
    bool qopAuth = false;
    bool stale = false; // the nonce expired, the credentials were right
};

// The challenge of one WWW-Authenticate value, when it is a digest challenge this client can
// answer (MD5, with "auth" or no quality of protection, and values without control characters).
std::optional<DigestChallenge> digestChallenge(std::string_view value);

// Whether the WWW-Authenticate value asks for basic authentication.
bool asksBasic(std::string_view value);

// The value of the Authorization header that answers the challenge for one request. `count` is the
// nonce count (from 1, per nonce) and `cnonce` the client's own nonce (used with "auth").
std::string digestAuthorization(const DigestChallenge& challenge, const std::string& user,
                                const std::string& password, std::string_view method, std::string_view uri,
                                unsigned count, const std::string& cnonce);

} // namespace hl::rtsp
