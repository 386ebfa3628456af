// Text to alpha bitmaps with FreeType: the one text rasteriser of the suite (the player's
// on-screen text, the virtual camera's clock). Callers blend the bitmap into their own pixels.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace glyphs {

struct AlphaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> alpha; // width × height, 0 transparent to 255 opaque
};

enum class FontKind { Mono, Sans, Cjk };

// Path of an installed font of that kind (a CJK-capable one for Cjk), empty when none is found.
std::string installedFont(FontKind kind);

class TextRaster {
public:
    TextRaster(const std::string& fontPath, int pixelHeight);
    ~TextRaster();
    TextRaster(const TextRaster&) = delete;
    TextRaster& operator=(const TextRaster&) = delete;

    bool usable() const { return face_ != nullptr; }
    int pixelHeight() const { return pixelHeight_; }
    // One line of UTF-8 text (invalid bytes are skipped); height is the line height.
    AlphaImage render(std::string_view utf8);

private:
    struct Glyph {
        int left = 0;
        int top = 0;
        int advance = 0;
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> alpha;
    };
    const Glyph& glyph(char32_t c);

    int pixelHeight_;
    void* library_ = nullptr; // FT_Library
    void* face_ = nullptr;    // FT_Face
    int ascent_ = 0;
    int lineHeight_ = 0;
    std::map<char32_t, Glyph> cache_;
    std::mutex mutex_;
};

} // namespace glyphs
