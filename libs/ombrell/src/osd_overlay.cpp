/*
 * Keeps the two on-screen text lines under one mutex and blends them into a BGRA picture. set and
 * remove change a line and mark it for re-rendering. draw rasterises a line's text only on its
 * first draw after a change, using a TextRaster cached per pixel height, then blends the glyph
 * alpha and a halo into the picture.
 */
#include "osd_overlay.h"

#include <algorithm>
#include <cstring>

namespace ombrell {

bool OsdOverlay::set(int line, const OsdText& text) {
    if (line < 0 || line > 1) {
        return false;
    }
    std::lock_guard lock(mutex_);
    Line& l = lines_[static_cast<std::size_t>(line)];
    l.shown = true;
    l.text = text;
    l.text.text[sizeof l.text.text - 1] = '\0';
    l.rendered = false;
    return true;
}

bool OsdOverlay::remove(int line) {
    if (line < 0 || line > 1) {
        return false;
    }
    std::lock_guard lock(mutex_);
    lines_[static_cast<std::size_t>(line)] = Line{};
    return true;
}

bool OsdOverlay::shown(int line) const {
    std::lock_guard lock(mutex_);
    return line >= 0 && line <= 1 && lines_[static_cast<std::size_t>(line)].shown;
}

glyphs::TextRaster& OsdOverlay::raster(int pixelHeight) {
    // operator[] inserts an empty entry for a new height. With more than eight cached, the map is
    // cleared (that entry too) and the call repeats, leaving only this height.
    auto& r = rasters_[pixelHeight];
    if (!r) {
        if (rasters_.size() > 8) {
            rasters_.clear();
            return raster(pixelHeight);
        }
        r = std::make_unique<glyphs::TextRaster>(glyphs::installedFont(glyphs::FontKind::Cjk), pixelHeight);
    }
    return *r;
}

void OsdOverlay::draw(std::uint8_t* bgra, int width, int height, int stride) {
    std::lock_guard lock(mutex_);
    for (Line& l : lines_) {
        if (!l.shown || l.text.text[0] == '\0') {
            continue;
        }
        // The block is packed: its fields are read into aligned values first.
        const int left = l.text.left;
        const int top = l.text.top;
        const int right = l.text.right;
        const int bottom = l.text.bottom;
        if (bottom <= top || right <= left) {
            continue;
        }
        if (!l.rendered) {
            // Text height is two thirds of the rectangle's, kept within 8 to 128: a 30-pixel
            // rectangle gives 20, a 6-pixel one 8.
            l.image = raster(std::clamp((bottom - top) * 2 / 3, 8, 128)).render(l.text.text);
            l.rendered = true;
        }
        const std::uint8_t r = l.text.colour[0];
        const std::uint8_t g = l.text.colour[1];
        const std::uint8_t b = l.text.colour[2];
        // Weighted brightness: (200,200,200) gives 200, not dark, so its halo is black, while a
        // dark colour gets a white one.
        const bool dark = (r * 299 + g * 587 + b * 114) / 1000 < 128;
        const std::uint8_t halo = dark ? 255 : 0;
        const int x0 = std::max(left, 0);
        const int y0 = std::max(top, 0);
        const int x1 = std::min(right, width);
        const int y1 = std::min(bottom, height);
        // Outside the rendered image alpha is 0, so pixels just past its edges still see a covered
        // neighbour and get the halo.
        const auto alphaAt = [&](int x, int y) -> int {
            const int ix = x - left;
            const int iy = y - top;
            if (ix < 0 || iy < 0 || ix >= l.image.width || iy >= l.image.height) {
                return 0;
            }
            return l.image.alpha[static_cast<std::size_t>(iy) * l.image.width + ix];
        };
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* row = bgra + static_cast<std::ptrdiff_t>(y) * stride;
            for (int x = x0; x < x1; ++x) {
                const int a = alphaAt(x, y);
                const int around =
                    std::max({alphaAt(x - 1, y), alphaAt(x + 1, y), alphaAt(x, y - 1), alphaAt(x, y + 1)});
                std::uint8_t* p = row + x * 4;
                // Bytes are B, G, R, and the fourth is left untouched. A covered pixel blends
                // toward the text colour; an uncovered one beside a covered one blends toward the
                // halo by its strongest neighbour's alpha.
                if (a > 0) {
                    p[0] = static_cast<std::uint8_t>((p[0] * (255 - a) + b * a) / 255);
                    p[1] = static_cast<std::uint8_t>((p[1] * (255 - a) + g * a) / 255);
                    p[2] = static_cast<std::uint8_t>((p[2] * (255 - a) + r * a) / 255);
                } else if (around > 0) {
                    p[0] = p[1] = p[2] =
                        static_cast<std::uint8_t>((p[0] * (255 - around) + halo * around) / 255);
                }
            }
        }
    }
}

} // namespace ombrell
