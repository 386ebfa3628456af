/*
 * Converts between UTF-8 and UTF-16 by decoding one code point at a time with decodeUtf8 and
 * re-encoding it, and copies text into fixed-size char and char16_t fields. Every converter and
 * cutter walks its input from the front and stops at the first character that would pass its
 * limit, so each result is a prefix ending on a character boundary. An invalid UTF-8 byte decodes
 * to U+FFFD and consumes exactly one byte, so every scan advances. A few helpers parse decimal
 * integers and compare ASCII text without regard to case.
 */
#include "platform/text_convert.h"

#include <climits>
#include <cstring>

namespace platform {
namespace {

// U+FFFD is put in for each invalid byte or unpaired surrogate; it takes three UTF-8 bytes and one
// UTF-16 unit.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at s[pos]; returns its length in bytes (1 for an invalid byte).
std::size_t decodeUtf8(std::string_view s, std::size_t pos, char32_t& cp) {
    // Requires pos < s.size(). The lead byte picks the length: 0x00-0x7F is ASCII, 110xxxxx two
    // bytes, 1110xxxx three, 11110xxx four; continuation bytes 0x80-0xBF and 0xF8-0xFF fall to the
    // invalid branch.
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    char32_t value;
    char32_t minimum;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        value = b0 & 0x1F;
        // minimum is the smallest code point that needs this length; a smaller value is an
        // overlong form and is rejected below, e.g. C0 80 decodes to 0, which is under 0x80.
        minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        value = b0 & 0x0F;
        minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        value = b0 & 0x07;
        minimum = 0x10000;
    } else {
        cp = kReplacement;
        return 1;
    }
    // A sequence cut off by the end of the text gives one replacement for its lead byte; each
    // remaining byte is then decoded on its own as a further invalid byte.
    if (pos + len > s.size()) {
        cp = kReplacement;
        return 1;
    }
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the byte that broke the sequence is decoded next
            // as a start of its own.
            cp = kReplacement;
            return 1;
        }
        // Each continuation adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        value = (value << 6) | (b & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF (reachable from lead bytes F5-F7) and surrogate
    // values, which are not characters in UTF-8.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        cp = kReplacement;
        return 1;
    }
    cp = value;
    return len;
}

std::size_t utf16Units(char32_t cp) {
    // Code points from U+10000 up need a surrogate pair in UTF-16.
    return cp >= 0x10000 ? 2 : 1;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::size_t utf8Length(char32_t cp) {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

} // namespace

std::string printableText(std::string_view utf8) {
    std::string out;
    // The output can outgrow this reservation: each invalid byte becomes the three bytes of
    // U+FFFD.
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t cp;
        pos += decodeUtf8(utf8, pos, cp);
        // C0 controls, DEL, C1 controls and U+2028/U+2029 each become one space, so a tab or
        // newline cannot split a log line.
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
            out += ' ';
        } else if ((cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) {
            continue; // (an embedding, override or isolate: the text keeps its own direction)
        } else {
            appendUtf8(out, cp);
        }
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view utf8, std::size_t maxUnits) {
    std::u16string out;
    // One unit per input byte is always enough: one to three bytes give one unit, four bytes give
    // two.
    out.reserve(utf8.size() < maxUnits ? utf8.size() : maxUnits);
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t cp;
        pos += decodeUtf8(utf8, pos, cp);
        // The check comes before appending, so a pair is never split; the loop then stops, so a
        // later, shorter character is not added after a gap.
        if (out.size() + utf16Units(cp) > maxUnits) {
            break;
        }
        if (cp >= 0x10000) {
            // U+1F600 gives 0xF600, then 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16, std::size_t maxBytes) {
    std::string out;
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        // A high surrogate followed by a low one forms a pair: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600, and i skips the low half.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        if (out.size() + utf8Length(cp) > maxBytes) {
            break;
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::size_t utf8BoundaryPrefix(std::string_view utf8, std::size_t maxBytes) {
    std::size_t pos = 0;
    // For "aé" (61 C3 A9) with maxBytes 2, 'a' fits (pos 1), then é needs 1 + 2 = 3 > 2, so the
    // result is 1.
    while (pos < utf8.size()) {
        char32_t cp;
        const std::size_t len = decodeUtf8(utf8, pos, cp);
        // An invalid byte has length 1, so the cut may fall just after it.
        if (pos + len > maxBytes) {
            break;
        }
        pos += len;
    }
    return pos;
}

std::string utf8CutToUtf16Units(std::string_view utf8, std::size_t maxUnits) {
    std::size_t pos = 0;
    std::size_t units = 0;
    while (pos < utf8.size()) {
        char32_t cp;
        const std::size_t len = decodeUtf8(utf8, pos, cp);
        // Counts units the way utf8ToUtf16 does, an invalid byte as one unit for its U+FFFD.
        if (units + utf16Units(cp) > maxUnits) {
            break;
        }
        units += utf16Units(cp);
        pos += len;
    }
    // The original bytes come back unchanged, invalid ones included; only the cut point is chosen
    // by unit count.
    return std::string(utf8.substr(0, pos));
}

bool copyUtf8ToField(char* field, std::size_t fieldSize, std::string_view utf8) {
    // A zero-size field has no room even for the terminator: nothing is written, and only empty
    // text counts as fitting.
    if (fieldSize == 0) {
        return utf8.empty();
    }
    // Zero-filling the whole field leaves no older bytes behind the text and supplies the NUL,
    // since at most fieldSize - 1 bytes are copied.
    std::memset(field, 0, fieldSize);
    const std::size_t n = utf8BoundaryPrefix(utf8, fieldSize - 1);
    std::memcpy(field, utf8.data(), n);
    return n == utf8.size();
}

std::string fieldText(const char* field, std::size_t fieldSize) {
    return std::string(field, strnlen(field, fieldSize));
}

bool copyUtf8ToUtf16Field(char16_t* field, std::size_t fieldUnits, std::string_view utf8) {
    if (fieldUnits == 0) {
        return utf8.empty();
    }
    std::memset(field, 0, fieldUnits * sizeof(char16_t));
    const std::u16string text = utf8ToUtf16(utf8, fieldUnits - 1);
    std::memcpy(field, text.data(), text.size() * sizeof(char16_t));
    // Fit is judged against an unlimited conversion of the same text, so the text is converted
    // twice.
    return text.size() == utf8ToUtf16(utf8).size();
}

int leadingInt(std::string_view text) {
    std::size_t i = 0;
    // Skips space and '\t' through '\r' (tab, newline, vertical tab, form feed, carriage return).
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Once the value passes INT_MAX + 1, further digits are ignored, so it stays well inside
        // long long however long the digits run; stopping at INT_MAX + 1 lets "-2147483648" negate
        // to INT_MIN exactly.
        if (value <= static_cast<long long>(INT_MAX) + 1) {
            value = value * 10 + (text[i] - '0');
        }
    }
    if (negative) {
        value = -value;
    }
    // A text such as "99999999999" clamps to INT_MAX, and its negative clamps to INT_MIN.
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

std::optional<long> wholeNumber(std::string_view text, long min, long max) {
    // At most 18 digits keeps value below 10^18, inside a 64-bit long with no overflow check;
    // empty text, signs, spaces and longer texts give nothing, while leading zeros count ("007" is
    // 7).
    if (text.empty() || text.size() > 18) {
        return std::nullopt;
    }
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        // Only ASCII letters are folded; every other byte, UTF-8 ones included, must match
        // exactly.
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

} // namespace platform
