// Small text pieces the standard cameras' code shares: a reason given back through an optional
// error text, a text from a peer cut to a bound at a character boundary or trimmed of white space,
// an address checked for its scheme, and percent-encoding.
#pragma once

#include "platform/text_convert.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace onvif {

// Sets *error (when asked for) and returns false.
inline bool fail(std::string* error, std::string reason) {
    if (error != nullptr) {
        *error = std::move(reason);
    }
    return false;
}

// At most `max` bytes of the text, cut at a character boundary.
inline std::string bounded(std::string text, std::size_t max) {
    text.resize(platform::utf8BoundaryPrefix(text, max));
    return text;
}

// A name a peer gave, as it may be shown and logged: printable (platform::printableText), then
// at most `max` bytes.
inline std::string shownText(std::string_view text, std::size_t max) {
    return bounded(platform::printableText(text), max);
}

// The text without the white space around it.
inline std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    text.erase(0, first == std::string::npos ? text.size() : first);
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    return text;
}

// A URL a peer gave that the client may use: trimmed, beginning with the scheme expected (in any
// case), printable ASCII, at most `max` bytes; empty otherwise.
inline std::string checkedUrl(std::string url, std::string_view scheme, std::size_t max = 512) {
    url = trimmed(std::move(url));
    const bool printable = std::all_of(url.begin(), url.end(), [](char c) { return c > 0x20 && c < 0x7f; });
    if (!printable || url.size() > max || url.size() < scheme.size() ||
        !platform::equalsIgnoreCase(std::string_view(url).substr(0, scheme.size()), scheme)) {
        return {};
    }
    return url;
}

// Every byte that `keep` refuses as %XX.
template <typename Keep>
std::string percentEncoded(std::string_view text, Keep&& keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (keep(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

} // namespace onvif
