// Names a device gives (discovery answers, ONVIF replies, our protocol's login answer) as they
// reach logs, lists and titles: always one line of valid UTF-8, without controls or bidirectional
// overrides, and within its bound.
#include "onvif_text.h"
#include "platform/text_convert.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Whether the text is valid UTF-8 without C0/C1 controls, DEL, line or paragraph separators or
// bidirectional embeddings, overrides and isolates.
bool oneCleanLine(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t n = c < 0x80             ? 1
                        : (c & 0xE0) == 0xC0 ? 2
                        : (c & 0xF0) == 0xE0 ? 3
                        : (c & 0xF8) == 0xF0 ? 4
                                             : 0;
        if (n == 0 || i + n > text.size()) {
            return false;
        }
        std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) {
                return false;
            }
            cp = cp << 6 | (b & 0x3F);
        }
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
            (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) {
            return false;
        }
        i += n;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!oneCleanLine(platform::printableText(bytes))) {
        std::abort();
    }
    const std::string shown = onvif::shownText(bytes, 64);
    if (shown.size() > 64 || !oneCleanLine(shown)) {
        std::abort();
    }
    return 0;
}
