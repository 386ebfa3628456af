// The two lines of on-screen text of a player, drawn into the presented picture with FreeType
// (an installed CJK-capable font; the block's font name, SimSun as a rule, maps to it). The
// rectangle is in pixels of the presented picture; the text's height is two thirds of the
// rectangle's, it is clipped to the rectangle, and it gets a one-pixel halo of the opposite
// brightness so that it stays readable on any picture.
#pragma once

#include "glyphs/text_raster.h"
#include "ombrell.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>

namespace ombrell {

class OsdOverlay {
public:
    bool set(int line, const OsdText& text);
    bool remove(int line);
    bool shown(int line) const;
    // Draws the shown lines into a BGRA picture (player thread).
    void draw(std::uint8_t* bgra, int width, int height, int stride);

private:
    struct Line {
        bool shown = false;
        OsdText text{};
        bool rendered = false;
        glyphs::AlphaImage image;
    };
    glyphs::TextRaster& raster(int pixelHeight);

    mutable std::mutex mutex_;
    std::array<Line, 2> lines_{};
    std::map<int, std::unique_ptr<glyphs::TextRaster>> rasters_;
};

} // namespace ombrell
