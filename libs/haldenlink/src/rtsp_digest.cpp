/*
 * Reads the value of an RTSP authentication challenge header and answers it. asksBasic tells
 * whether the scheme is Basic, and digestChallenge parses a Digest challenge's parameters into a
 * DigestChallenge or refuses it. digestAuthorization takes that challenge with the caller's
 * credentials, request count and cnonce, computes the MD5 response and builds the Authorization
 * value.
 */
#include "rtsp_digest.h"

#include "platform/text_convert.h"

#include <cstdio>
#include <openssl/evp.h>

namespace hl::rtsp {

namespace {

// A longer value, quoted or not, makes digestChallenge refuse the whole challenge.
constexpr std::size_t kMaxValue = 1024; // of one parameter of a challenge

// Lowercase hex of the MD5 digest, 32 characters for its 16 bytes; empty when EVP_Digest fails.
std::string md5Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) {
        return {};
    }
    std::string hex;
    char two[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// Only space and tab separate; any other whitespace is part of a token.
bool blank(char c) {
    return c == ' ' || c == '\t';
}

// The scheme's name at the front of the value, and what follows it.
std::string_view schemeOf(std::string_view value, std::string_view& rest) {
    // Leading blanks are skipped, and the scheme ends at a blank or comma where rest begins, so
    // "Digest realm=x" gives "Digest" and " realm=x".
    std::size_t i = 0;
    while (i < value.size() && blank(value[i])) {
        ++i;
    }
    const std::size_t start = i;
    while (i < value.size() && !blank(value[i]) && value[i] != ',') {
        ++i;
    }
    rest = value.substr(i);
    return value.substr(start, i - start);
}

// A quoted string's text as it goes into a header again.
std::string quoted(std::string_view text) {
    // Backslash-escapes quote and backslash, the reverse of the unescaping in digestChallenge, so
    // a parsed value goes back out unchanged.
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

} // namespace

bool asksBasic(std::string_view value) {
    std::string_view rest;
    // Compared without regard to case; nothing after the scheme is examined.
    return platform::equalsIgnoreCase(schemeOf(value, rest), "Basic");
}

std::optional<DigestChallenge> digestChallenge(std::string_view value) {
    std::string_view rest;
    if (!platform::equalsIgnoreCase(schemeOf(value, rest), "Digest")) {
        return std::nullopt;
    }
    DigestChallenge challenge;
    // An absent algorithm counts as MD5; any other algorithm name refuses the challenge below.
    bool md5 = true;
    bool qopOffered = false;
    bool hasNonce = false;
    std::size_t i = 0;
    while (i < rest.size()) {
        // Commas and blanks between parameters are skipped, so empty list elements are passed
        // over.
        while (i < rest.size() && (blank(rest[i]) || rest[i] == ',')) {
            ++i;
        }
        const std::size_t nameStart = i;
        while (i < rest.size() && rest[i] != '=' && rest[i] != ',' && !blank(rest[i])) {
            ++i;
        }
        const std::string_view name = rest.substr(nameStart, i - nameStart);
        while (i < rest.size() && blank(rest[i])) {
            ++i;
        }
        // After the separators are skipped, the name is empty only at the end of the value, which
        // ends the loop. A named token without '=' is passed over.
        if (i >= rest.size() || rest[i] != '=') {
            if (name.empty()) {
                break;
            }
            continue; // a token without a value
        }
        ++i;
        while (i < rest.size() && blank(rest[i])) {
            ++i;
        }
        std::string text;
        if (i < rest.size() && rest[i] == '"') {
            ++i;
            bool closed = false;
            while (i < rest.size()) {
                char c = rest[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // A backslash takes the next character literally; a quote never closed refuses the
                // challenge.
                if (c == '\\' && i < rest.size()) {
                    c = rest[i++];
                }
                text += c;
            }
            if (!closed) {
                return std::nullopt;
            }
        } else {
            const std::size_t start = i;
            while (i < rest.size() && rest[i] != ',' && !blank(rest[i])) {
                ++i;
            }
            text = std::string(rest.substr(start, i - start));
        }
        if (text.size() > kMaxValue) {
            return std::nullopt;
        }
        for (const unsigned char c : text) {
            if (c < 0x20 || c == 0x7f) {
                return std::nullopt; // (it would go back into a header)
            }
        }
        if (platform::equalsIgnoreCase(name, "realm")) {
            challenge.realm = text;
        } else if (platform::equalsIgnoreCase(name, "nonce")) {
            challenge.nonce = text;
            hasNonce = true;
        } else if (platform::equalsIgnoreCase(name, "opaque")) {
            challenge.opaque = text;
        } else if (platform::equalsIgnoreCase(name, "algorithm")) {
            // A later algorithm parameter overrides an earlier one.
            md5 = platform::equalsIgnoreCase(text, "MD5");
        } else if (platform::equalsIgnoreCase(name, "stale")) {
            challenge.stale = platform::equalsIgnoreCase(text, "true");
        } else if (platform::equalsIgnoreCase(name, "qop")) {
            // The options are split on commas and trimmed, so "auth-int, auth" yields "auth-int"
            // and "auth", and the latter sets qopAuth. The loop runs until from passes
            // text.size(), so the last piece, or an empty list, is looked at once.
            qopOffered = true;
            std::size_t from = 0;
            while (from <= text.size()) {
                const std::size_t comma = std::min(text.find(',', from), text.size());
                std::string option = text.substr(from, comma - from);
                option.erase(0, option.find_first_not_of(" \t"));
                option.erase(option.find_last_not_of(" \t") + 1);
                challenge.qopAuth = challenge.qopAuth || platform::equalsIgnoreCase(option, "auth");
                from = comma + 1;
            }
        }
    }
    // Refused without a nonce, with an algorithm other than MD5, or when qop is offered without
    // auth, the only qop this builder answers.
    if (!md5 || !hasNonce || (qopOffered && !challenge.qopAuth)) {
        return std::nullopt;
    }
    return challenge;
}

std::string digestAuthorization(const DigestChallenge& challenge, const std::string& user,
                                const std::string& password, std::string_view method, std::string_view uri,
                                unsigned count, const std::string& cnonce) {
    // HA1 covers user, realm and password; HA2 covers method and uri.
    const std::string ha1 = md5Hex(user + ":" + challenge.realm + ":" + password);
    const std::string ha2 = md5Hex(std::string(method) + ":" + std::string(uri));
    char nc[9];
    // The nonce count as 8 lowercase hex digits: count 1 gives 00000001.
    std::snprintf(nc, sizeof nc, "%08x", count);
    // With qop=auth the response also covers nc and cnonce; without it, it is the MD5 of HA1,
    // nonce and HA2.
    const std::string response =
        challenge.qopAuth ? md5Hex(ha1 + ":" + challenge.nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2)
                          : md5Hex(ha1 + ":" + challenge.nonce + ":" + ha2);
    std::string value = "Digest username=" + quoted(user) + ", realm=" + quoted(challenge.realm) +
                        ", nonce=" + quoted(challenge.nonce) + ", uri=" + quoted(uri) +
                        ", response=" + quoted(response) + ", algorithm=MD5";
    // opaque is echoed only when the challenge carried a non-empty one.
    if (!challenge.opaque.empty()) {
        value += ", opaque=" + quoted(challenge.opaque);
    }
    // qop, nc and cnonce are sent only when qopAuth is set, matching how response was computed.
    if (challenge.qopAuth) {
        value += ", qop=auth, nc=" + std::string(nc) + ", cnonce=" + quoted(cnonce);
    }
    return value;
}

} // namespace hl::rtsp
