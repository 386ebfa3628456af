// Text conversion between UTF-8 (files, records, library blocks) and UTF-16 (user interface),
// and copying of text into fixed-size fields. UTF-8 is also the system code page on Linux, so
// every "ANSI" text of the programs is UTF-8.
//
// Rules kept by every function here: a fixed-size field is never written past its size, is
// always NUL-terminated, and text is cut only at a character boundary (never half a multi-byte
// character or half a surrogate pair). Malformed input never stops a conversion: an invalid
// UTF-8 byte or an unpaired surrogate becomes U+FFFD.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

// UTF-8 -> UTF-16, at most maxUnits UTF-16 units (a surrogate pair that would not fit is left out).
std::u16string utf8ToUtf16(std::string_view utf8, std::size_t maxUnits = kNoLimit);

// UTF-16 -> UTF-8, at most maxBytes bytes (a character that would not fit whole is left out).
std::string utf16ToUtf8(std::u16string_view utf16, std::size_t maxBytes = kNoLimit);

// Length of the longest prefix of utf8 that is at most maxBytes long and ends on a character
// boundary. An invalid byte counts as a character of its own.
std::size_t utf8BoundaryPrefix(std::string_view utf8, std::size_t maxBytes);

// The same text cut to at most maxUnits UTF-16 units, as UTF-8 (the INI 259-character rule).
std::string utf8CutToUtf16Units(std::string_view utf8, std::size_t maxUnits);

// Copies utf8 into a field of fieldSize bytes: zero-fills the whole field, copies the longest
// prefix that leaves room for the terminating NUL, cut at a character boundary.
// Returns true when the whole text fit.
bool copyUtf8ToField(char* field, std::size_t fieldSize, std::string_view utf8);

template <std::size_t N>
bool copyUtf8ToField(char (&field)[N], std::string_view utf8) {
    return copyUtf8ToField(field, N, utf8);
}

// The text of a field that should be NUL-terminated; reads at most fieldSize bytes, so a field
// without terminator (a damaged record) still gives a bounded text.
std::string fieldText(const char* field, std::size_t fieldSize);

template <std::size_t N>
std::string fieldText(const char (&field)[N]) {
    return fieldText(field, N);
}

// UTF-8 into a UTF-16 field of fieldUnits units, zero-filled and NUL-terminated.
// Returns true when the whole text fit.
bool copyUtf8ToUtf16Field(char16_t* field, std::size_t fieldUnits, std::string_view utf8);

// A text from outside (a device, a file, the network) as it may be shown or written into a line
// of a log: invalid UTF-8 becomes U+FFFD, control characters (C0, DEL, C1) and the line and
// paragraph separators a space, and the bidirectional embeddings, overrides and isolates go. So a
// name can neither break a log line in two nor turn the rest of a line around.
std::string printableText(std::string_view utf8);

// Leading decimal integer of a text, as the C runtime's text-to-integer conversion reads it:
// leading white space is skipped, an optional sign, then digits up to the first other character.
// No digits gives 0; values beyond the 32-bit range are clamped to it.
int leadingInt(std::string_view text);

// A whole decimal number (digits only, no sign or spaces) within [min, max]; nothing otherwise.
std::optional<long> wholeNumber(std::string_view text, long min, long max);

// ASCII case-insensitive comparison (section and key names of INI files).
bool equalsIgnoreCase(std::string_view a, std::string_view b);

} // namespace platform
