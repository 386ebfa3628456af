// Small text pieces the standard cameras' code shares: a reason given back through an optional
// error text, a text from a peer cut to a bound at a character boundary, and percent-encoding.
#pragma once

#include "platform/text_convert.h"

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
