/*
 * Turns one line of UTF-8 text into an alpha bitmap with FreeType. The constructor opens a face at
 * a pixel size, glyph renders each code point once into a bounded cache, and render decodes the
 * text, lays the glyphs out along a pen and keeps the larger coverage where they overlap.
 * installedFont picks a font file from fixed system paths to hand to the constructor. A raster
 * whose font failed to load reports usable() false and renders empty images.
 */
#include "text_raster.h"

#include <algorithm>
#include <filesystem>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace glyphs {
namespace {

// When the cache reaches this many glyphs it is emptied at once, not trimmed, which bounds its
// memory for text of many different characters.
constexpr std::size_t kMaxCachedGlyphs = 4096;

// Next code point of UTF-8 text; invalid bytes give 0 and are skipped.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80) {
        return b0;
    }
    // The lead byte gives the count of continuation bytes: 110xxxxx one, 1110xxxx two, 11110xxx
    // three, anything else (such as a stray continuation byte) invalid. A sequence running past
    // the end gives 0 with only the lead byte consumed.
    int extra = (b0 & 0xE0) == 0xC0 ? 1 : (b0 & 0xF0) == 0xE0 ? 2 : (b0 & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) > s.size()) {
        return 0;
    }
    // 0x3F >> extra keeps the lead byte's payload bits; for "é" (C3 A9) this is 0xC3 & 0x1F =
    // 0x03, and the loop makes (0x03 << 6) | 0x29 = 0xE9.
    char32_t cp = b0 & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) {
            // A byte that is not a continuation is left unconsumed, so the caller reads it again
            // as a possible lead byte.
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
        ++i;
    }
    return cp;
}

} // namespace

std::string installedFont(FontKind kind) {
    static const char* const kMono[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
                                        "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"};
    static const char* const kSans[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                                        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    static const char* const kCjk[] = {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                                       "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
                                       "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"};
    const auto pick = [](const auto& list) -> std::string {
        for (const char* p : list) {
            if (std::filesystem::exists(p)) {
                return p;
            }
        }
        return {};
    };
    std::string path = kind == FontKind::Mono   ? pick(kMono)
                       : kind == FontKind::Sans ? pick(kSans)
                                                : pick(kCjk);
    // A Mono or Sans request with no DejaVu file falls back to a CJK font, and a Cjk request with
    // none of its files falls back to Sans; the result is empty only when neither list has a file
    // that exists.
    if (path.empty() && kind != FontKind::Cjk) {
        path = pick(kCjk);
    }
    if (path.empty() && kind == FontKind::Cjk) {
        path = pick(kSans);
    }
    return path;
}

TextRaster::TextRaster(const std::string& fontPath, int pixelHeight)
    : pixelHeight_(std::clamp(pixelHeight, 4, 256)) {
    FT_Library library = nullptr;
    // On any failure face_ stays null and what was created so far is released, so the object ends
    // up unusable rather than half set up.
    if (fontPath.empty() || FT_Init_FreeType(&library) != 0) {
        return;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(library, fontPath.c_str(), 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, pixelHeight_) != 0) {
        if (face != nullptr) {
            FT_Done_Face(face);
        }
        FT_Done_FreeType(library);
        return;
    }
    library_ = library;
    face_ = face;
    // FreeType size metrics are 26.6 fixed point, so >> 6 gives whole pixels; the line is never
    // shorter than the requested pixel height.
    ascent_ = static_cast<int>(face->size->metrics.ascender >> 6);
    lineHeight_ = std::max(
        pixelHeight_, static_cast<int>((face->size->metrics.ascender - face->size->metrics.descender) >> 6));
}

TextRaster::~TextRaster() {
    if (face_ != nullptr) {
        FT_Done_Face(static_cast<FT_Face>(face_));
    }
    if (library_ != nullptr) {
        FT_Done_FreeType(static_cast<FT_Library>(library_));
    }
}

const TextRaster::Glyph& TextRaster::glyph(char32_t c) {
    const auto it = cache_.find(c);
    if (it != cache_.end()) {
        return it->second;
    }
    if (cache_.size() >= kMaxCachedGlyphs) {
        cache_.clear();
    }
    Glyph g;
    auto face = static_cast<FT_Face>(face_);
    // A character FreeType cannot load is cached as an empty glyph with zero advance, so it takes
    // no space and is not tried again.
    if (FT_Load_Char(face, c, FT_LOAD_RENDER) == 0) {
        const FT_GlyphSlot slot = face->glyph;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.advance = static_cast<int>(slot->advance.x >> 6);
        g.width = static_cast<int>(slot->bitmap.width);
        g.height = static_cast<int>(slot->bitmap.rows);
        g.alpha.resize(static_cast<std::size_t>(g.width) * g.height);
        // Rows are copied one by one because the bitmap's pitch may be wider than its width.
        for (int y = 0; y < g.height; ++y) {
            const unsigned char* row =
                slot->bitmap.buffer + static_cast<std::ptrdiff_t>(y) * slot->bitmap.pitch;
            std::copy(row, row + g.width, g.alpha.begin() + static_cast<std::ptrdiff_t>(y) * g.width);
        }
    }
    return cache_.emplace(c, std::move(g)).first->second;
}

AlphaImage TextRaster::render(std::string_view utf8) {
    AlphaImage image;
    if (face_ == nullptr) {
        return image;
    }
    std::lock_guard lock(mutex_);
    std::vector<std::pair<char32_t, int>> placed;
    int pen = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t c = nextCodePoint(utf8, i);
        if (c == 0) {
            continue;
        }
        placed.emplace_back(c, pen);
        pen += glyph(c).advance;
    }
    // One column beyond the last pen position, so an empty or wholly invalid text still gives a 1
    // × lineHeight image of zeros.
    image.width = pen + 1;
    image.height = lineHeight_;
    image.alpha.assign(static_cast<std::size_t>(image.width) * image.height, 0);
    for (const auto& [c, x0] : placed) {
        // Glyphs are looked up again instead of kept from the first pass: a cache cleared on
        // filling up in between would leave earlier references dangling.
        const Glyph& g = glyph(c);
        for (int y = 0; y < g.height; ++y) {
            // The baseline sits ascent_ rows down and top is the glyph's height above it; pixels
            // outside the image are dropped.
            const int ty = ascent_ - g.top + y;
            if (ty < 0 || ty >= image.height) {
                continue;
            }
            for (int x = 0; x < g.width; ++x) {
                const int tx = x0 + g.left + x;
                if (tx < 0 || tx >= image.width) {
                    continue;
                }
                auto& dst = image.alpha[static_cast<std::size_t>(ty) * image.width + tx];
                dst = std::max(dst, g.alpha[static_cast<std::size_t>(y) * g.width + x]);
            }
        }
    }
    return image;
}

} // namespace glyphs
