/*
 * Draws the virtual camera's picture. A fixed, wrapping world is drawn once into a YUV 4:2:0
 * panorama, and each frame is a pan/tilt/zoom crop of it scaled to the output size. A moving ball,
 * picture adjustments and overlay text go on top. Scene::shared builds the panorama on first use
 * and keeps it for the process. SceneRenderer holds its swscale context and a text raster sized to
 * the output, so one renderer is reused across frames. render runs clamp, scale, ball,
 * applyPictureSettings and then text, so the settings never mirror or recolour the overlay.
 */
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace devsim {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Ground starts at row 600, and the road runs from row 820 up to but not including 900.
constexpr int kGroundTop = 600;
constexpr int kRoadTop = 820;
constexpr int kRoadBottom = 900;

struct Rgb {
    int r, g, b;
};

std::uint8_t clampByte(int v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}
std::uint8_t lumaOf(Rgb c) {
    // Integer BT.601 studio-range conversion: white (255, 255, 255) gives luma 235 and both chroma
    // 128, while black gives luma 16.
    return clampByte((66 * c.r + 129 * c.g + 25 * c.b + 128) / 256 + 16);
}
std::uint8_t cbOf(Rgb c) {
    return clampByte((-38 * c.r - 74 * c.g + 112 * c.b + 128) / 256 + 128);
}
std::uint8_t crOf(Rgb c) {
    return clampByte((112 * c.r - 94 * c.g - 18 * c.b + 128) / 256 + 128);
}

// Linear blend truncated toward zero: t 0 gives a, and t 1 gives b.
Rgb mix(Rgb a, Rgb b, double t) {
    return {static_cast<int>(a.r + (b.r - a.r) * t), static_cast<int>(a.g + (b.g - a.g) * t),
            static_cast<int>(a.b + (b.b - a.b) * t)};
}

struct Building {
    int left, width, height;
    Rgb colour;
};

constexpr Rgb kPalette[] = {{178, 80, 64},  {214, 170, 90},  {120, 130, 150}, {150, 110, 160},
                            {90, 150, 140}, {200, 200, 190}, {170, 120, 80},  {100, 110, 190}};

std::vector<Building> buildings() {
    std::vector<Building> list;
    // Twelve buildings, 320 apart from x 120, with widths 130–219 and heights 120–269 from the
    // modulo terms; e.g. the second has left 440, width 167, height 173 and colour kPalette[1].
    for (int i = 0; i < 12; ++i) {
        const int width = 130 + (i * 37) % 90;
        const int height = 120 + (i * 53) % 150;
        list.push_back({120 + i * 320, width, height, kPalette[i % 8]});
    }
    return list;
}

// The first matching layer wins: building, then sky above the mountain line, mountain down to the
// ground line, road, and grass.
Rgb worldColour(int x, int y, double mountain, const Building* building) {
    // Buildings stand on the ground line, in front of the mountains.
    if (building != nullptr && y < kGroundTop && y >= kGroundTop - building->height) {
        const int bx = x - building->left;
        const int by = y - (kGroundTop - building->height);
        // Windows sit in 28 × 34 cells, 12 × 16 pixels each, leaving a 40-pixel top band and 6
        // pixels at each side bare; one cell in three, by column plus row, is lit.
        const bool window = bx % 28 >= 8 && bx % 28 < 20 && by % 34 >= 10 && by % 34 < 26 && by > 40 &&
                            bx > 6 && bx < building->width - 6;
        if (window) {
            return ((bx / 28 + by / 34) % 3 == 0) ? Rgb{250, 230, 120} : Rgb{40, 50, 70};
        }
        return building->colour;
    }
    if (y < mountain) {
        // Sky shades from deep blue at the top to pale at the mountain line; the max keeps the
        // divisor at least 1.
        const double t = static_cast<double>(y) / std::max(1.0, mountain);
        Rgb sky = mix({60, 120, 200}, {185, 215, 240}, t);
        const double sunDx = x - 2880.0;
        const double sunDy = y - 190.0;
        // A disc of radius 55 centred at (2880, 190); it shows only where sky does.
        if (sunDx * sunDx + sunDy * sunDy < 55.0 * 55.0) {
            return {255, 230, 110};
        }
        // Two soft clouds bands.
        const double cloud = std::sin(x * 2 * kPi / 640.0) * std::sin(y * 2 * kPi / 260.0 + x / 900.0);
        // Whitening rises from none at cloud 0.55 to full at 0.8, and only between rows 80 and
        // 340.
        if (y > 80 && y < 340 && cloud > 0.55) {
            sky = mix(sky, {245, 245, 250}, std::min(1.0, (cloud - 0.55) * 4));
        }
        return sky;
    }
    if (y < kGroundTop) {
        const double t = (y - mountain) / std::max(1.0, kGroundTop - mountain);
        return mix({95, 110, 140}, {70, 95, 80}, t);
    }
    if (y >= kRoadTop && y < kRoadBottom) {
        // Centre dashes take rows 857–862, 52 of every 96 pixels.
        const bool dash = y >= 857 && y < 863 && (x % 96) < 52;
        return dash ? Rgb{240, 240, 240} : Rgb{88, 88, 94};
    }
    const double t = static_cast<double>(y - kGroundTop) / (Scene::kWorldHeight - kGroundTop);
    Rgb grass = mix({90, 160, 70}, {40, 100, 40}, t);
    // A 40-pixel checker with every other square darkened by 6%.
    if (((x / 40) + (y / 40)) % 2 == 0) {
        grass = mix(grass, {0, 0, 0}, 0.06);
    }
    return grass;
}

// Blends an alpha bitmap into a YUV picture at (x, y), in one colour, with a dark shadow.
void blend(YuvImage& out, const glyphs::AlphaImage& text, int x0, int y0, std::uint8_t luma, std::uint8_t cb,
           std::uint8_t cr, bool shadow) {
    // Luma is alpha-blended. Chroma, shared by a 2×2 block, is overwritten rather than blended,
    // only from the block's top-left pixel and only where alpha exceeds 96, so faint edges keep
    // the background's colour.
    const auto put = [&](int dx, int dy, std::uint8_t yv, std::uint8_t uv, std::uint8_t vv) {
        for (int ty = 0; ty < text.height; ++ty) {
            const int py = y0 + ty + dy;
            if (py < 0 || py >= out.height) {
                continue;
            }
            for (int tx = 0; tx < text.width; ++tx) {
                const int px = x0 + tx + dx;
                const int a = text.alpha[static_cast<std::size_t>(ty) * text.width + tx];
                if (a == 0 || px < 0 || px >= out.width) {
                    continue;
                }
                auto& y = out.y[static_cast<std::size_t>(py) * out.width + px];
                y = static_cast<std::uint8_t>((y * (255 - a) + yv * a) / 255);
                if (a > 96 && (px & 1) == 0 && (py & 1) == 0) {
                    const std::size_t c = static_cast<std::size_t>(py / 2) * out.chromaWidth() + px / 2;
                    out.u[c] = uv;
                    out.v[c] = vv;
                }
            }
        }
    };
    // The shadow is drawn first, black and offset by 2, so the text covers all of it but its
    // lower-right rim.
    if (shadow) {
        put(2, 2, 16, 128, 128);
    }
    put(0, 0, luma, cb, cr);
}

} // namespace

const Scene& Scene::shared() {
    // As a function-local static it is built once, on the first call, with C++ guaranteeing
    // one-time initialisation across threads, and it is only read afterwards.
    static const Scene scene;
    return scene;
}

Scene::Scene() : panorama_(kWorldWidth + kMargin, kWorldHeight) {
    const auto list = buildings();
    // Records which building covers each world column; a later building overwrites an earlier one
    // where they overlap, and columns past the world width are dropped.
    std::vector<const Building*> buildingAt(kWorldWidth, nullptr);
    for (const auto& b : list) {
        for (int x = b.left; x < b.left + b.width && x < kWorldWidth; ++x) {
            buildingAt[x] = &b;
        }
    }
    for (int x = 0; x < panorama_.width; ++x) {
        // Columns beyond the world width repeat its start, so a view that crosses the seam reads
        // one contiguous span.
        const int wx = x % kWorldWidth;
        const double a = wx * 2 * kPi / kWorldWidth;
        // The mountain line lies between 380 and 560; the sines repeat a whole number of times
        // across the world, so the line meets itself at the seam.
        const double mountain = 470 + 60 * std::sin(a * 5 + 1) + 30 * std::sin(a * 13);
        for (int y = 0; y < kWorldHeight; ++y) {
            const Rgb c = worldColour(wx, y, mountain, buildingAt[wx]);
            panorama_.y[static_cast<std::size_t>(y) * panorama_.width + x] = lumaOf(c);
            // Chroma is sampled from the top-left pixel of each 2×2 block.
            if ((x & 1) == 0 && (y & 1) == 0) {
                const std::size_t ci = static_cast<std::size_t>(y / 2) * panorama_.chromaWidth() + x / 2;
                panorama_.u[ci] = cbOf(c);
                panorama_.v[ci] = crOf(c);
            }
        }
    }
    // Compass marks on the ground line and a number on every building.
    glyphs::TextRaster small(glyphs::installedFont(glyphs::FontKind::Sans), 30);
    glyphs::TextRaster large(glyphs::installedFont(glyphs::FontKind::Sans), 64);
    static const char* const kCompass[] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
    // Marks go on every copy of the world in the panorama, so the repeated margin carries them
    // too; ticks and labels past the edge are clipped.
    for (int copy = 0; copy * kWorldWidth < panorama_.width; ++copy) {
        const int base = copy * kWorldWidth;
        for (int degree = 0; degree < 360; degree += 10) {
            const int x = base + degree * kWorldWidth / 360;
            // A 3-pixel tick every 10°, 26 rows long on multiples of 30° and 12 rows otherwise,
            // written to luma only.
            for (int y = kGroundTop; y < kGroundTop + (degree % 30 == 0 ? 26 : 12); ++y) {
                for (int dx = 0; dx < 3 && x + dx < panorama_.width; ++dx) {
                    panorama_.y[static_cast<std::size_t>(y) * panorama_.width + x + dx] = 235;
                }
            }
            // Multiples of 45° get compass letters and are checked first, so 90° reads E; the
            // other multiples of 30° (30, 60, 120 …) get their number.
            if (degree % 45 == 0) {
                blend(panorama_, small.render(kCompass[degree / 45]), x - 10, kGroundTop + 30, 235, 128, 128,
                      true);
            } else if (degree % 30 == 0) {
                blend(panorama_, small.render(std::to_string(degree)), x - 18, kGroundTop + 30, 220, 128, 128,
                      true);
            }
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto& b = list[i];
            // Numbers start at 1 and sit just below the roof, roughly centred.
            blend(panorama_, large.render(std::to_string(i + 1)), base + b.left + b.width / 2 - 18,
                  kGroundTop - b.height + 2, 250, 128, 128, true);
        }
    }
}

View Scene::clamp(View view, int outWidth, int outHeight) {
    // Zoom is held to 1–8, and pan wraps into [0, world width), so −100 becomes width − 100. Tilt
    // is held so that the visible height, which follows from zoom and the output's aspect ratio,
    // stays inside the world.
    view.zoom = std::clamp(view.zoom, 1.0, 8.0);
    view.pan = std::fmod(view.pan, static_cast<double>(kWorldWidth));
    if (view.pan < 0) {
        view.pan += kWorldWidth;
    }
    const double viewHeight = kBaseViewWidth / view.zoom * outHeight / outWidth;
    view.tilt = std::clamp(view.tilt, viewHeight / 2, kWorldHeight - viewHeight / 2);
    return view;
}

SceneRenderer::SceneRenderer()
    : text_(std::make_unique<glyphs::TextRaster>(glyphs::installedFont(glyphs::FontKind::Mono), 20)) {}

SceneRenderer::~SceneRenderer() {
    sws_freeContext(sws_);
}

glyphs::TextRaster& SceneRenderer::rasterFor(int height) {
    // Text height is 1/20 of the picture and at least 12 pixels, so 1080 rows give 54 and 240 give
    // 12; a new raster is built only when that value changes.
    const int wanted = std::max(12, height / 20);
    if (text_->pixelHeight() != wanted) {
        text_ = std::make_unique<glyphs::TextRaster>(glyphs::installedFont(glyphs::FontKind::Mono), wanted);
    }
    return *text_;
}

void SceneRenderer::render(const View& requested, const PictureSettings& picture, const Overlay& overlay,
                           YuvImage& out) {
    const Scene& scene = Scene::shared();
    const YuvImage& world = scene.panorama();
    const View view = Scene::clamp(requested, out.width, out.height);
    // The crop size is even so that chroma lines up at half resolution; vh follows the output's
    // aspect ratio.
    int vw = static_cast<int>(Scene::kBaseViewWidth / view.zoom) & ~1;
    int vh = static_cast<int>(vw * static_cast<double>(out.height) / out.width) & ~1;
    vw = std::max(vw, 16);
    vh = std::clamp(vh, 16, Scene::kWorldHeight);
    // A crop starting left of 0 wraps to the world's end and runs on into the repeated margin.
    int left = static_cast<int>(view.pan - vw / 2.0);
    if (left < 0) {
        left += Scene::kWorldWidth;
    }
    // left and top are made even so that left / 2 and top / 2 address the matching chroma samples.
    left &= ~1;
    int top = std::clamp(static_cast<int>(view.tilt - vh / 2.0), 0, Scene::kWorldHeight - vh) & ~1;

    // sws_getCachedContext reuses the context while the sizes stay the same; if it fails, no crop
    // is drawn and out keeps what it held.
    sws_ = sws_getCachedContext(sws_, vw, vh, AV_PIX_FMT_YUV420P, out.width, out.height, AV_PIX_FMT_YUV420P,
                                SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (sws_ != nullptr) {
        const std::uint8_t* src[3] = {
            world.y.data() + static_cast<std::size_t>(top) * world.width + left,
            world.u.data() + static_cast<std::size_t>(top / 2) * world.chromaWidth() + left / 2,
            world.v.data() + static_cast<std::size_t>(top / 2) * world.chromaWidth() + left / 2};
        const int srcStride[3] = {world.width, world.chromaWidth(), world.chromaWidth()};
        std::uint8_t* dst[3] = {out.y.data(), out.u.data(), out.v.data()};
        const int dstStride[3] = {out.width, out.chromaWidth(), out.chromaWidth()};
        sws_scale(sws_, src, srcStride, 0, vh, dst, dstStride);
    }

    // A ball bouncing across the picture, so that the picture always moves.
    const double t = overlay.seconds;
    const int radius = std::max(6, out.height / 18);
    // Triangle waves between 0 and 1, with periods of about 8.7 s across and 5.4 s down; at t 0
    // both are 1, which puts the ball in the bottom-right corner.
    const double bx = std::fabs(std::fmod(t * 0.23, 2.0) - 1.0);
    const double by = std::fabs(std::fmod(t * 0.37, 2.0) - 1.0);
    const int cx = radius + static_cast<int>(bx * (out.width - 2 * radius));
    const int cy = radius + static_cast<int>(by * (out.height - 2 * radius));
    for (int y = std::max(0, cy - radius); y < std::min(out.height, cy + radius); ++y) {
        for (int x = std::max(0, cx - radius); x < std::min(out.width, cx + radius); ++x) {
            const int dx = x - cx;
            const int dy = y - cy;
            if (dx * dx + dy * dy < radius * radius) {
                out.y[static_cast<std::size_t>(y) * out.width + x] =
                    static_cast<std::uint8_t>(150 - dy * 40 / radius);
                if ((x & 1) == 0 && (y & 1) == 0) {
                    const std::size_t c = static_cast<std::size_t>(y / 2) * out.chromaWidth() + x / 2;
                    out.u[c] = 90;
                    out.v[c] = 200;
                }
            }
        }
    }

    // Runs after the ball, so the settings change the ball too, and before the text, so the
    // overlay stays readable and unmirrored.
    applyPictureSettings(picture, out);

    glyphs::TextRaster& raster = rasterFor(out.height);
    const int margin = std::max(4, out.height / 60);
    const int lineHeight = raster.pixelHeight() + raster.pixelHeight() / 3;
    // The clock goes top-left, the notice top-right in red, and the name bottom-left.
    drawText(out, overlay.clock, margin, margin, false, 235, 128, 128, raster);
    drawText(out, overlay.notice, out.width - margin, margin, true, 82, 90, 240, raster);
    drawText(out, overlay.name, margin, out.height - margin - lineHeight, false, 235, 128, 128, raster);
    // The view line stands above the name line: on narrow pictures the two would meet.
    drawText(out, overlay.info, out.width - margin, out.height - margin - 2 * lineHeight, true, 210, 128, 128,
             raster);
}

void SceneRenderer::drawText(YuvImage& out, const std::string& text, int x, int y, bool alignRight,
                             std::uint8_t luma, std::uint8_t cb, std::uint8_t cr,
                             glyphs::TextRaster& raster) {
    if (text.empty()) {
        return;
    }
    const glyphs::AlphaImage image = raster.render(text);
    // Right alignment makes the text end at x.
    blend(out, image, alignRight ? x - image.width : x, y, luma, cb, cr, true);
}

void applyPictureSettings(const PictureSettings& p, YuvImage& image) {
    // 128 is neutral for every setting. The luma table scales contrast around 128 and then adds
    // brightness; e.g. with contrast 192 and brightness 138, 200 becomes 72·192/128 + 128 + 10 =
    // 246.
    if (p.brightness != 128 || p.contrast != 128) {
        std::uint8_t lut[256];
        for (int i = 0; i < 256; ++i) {
            lut[i] = clampByte((i - 128) * p.contrast / 128 + 128 + (p.brightness - 128));
        }
        for (auto& y : image.y) {
            y = lut[y];
        }
    }
    if (p.saturation != 128 || p.hue != 128) {
        // Hue rotates the chroma vector by up to ±180°, and saturation scales it, with 128 keeping
        // its length. cosA and sinA carry a factor of saturation·2/256, so saturation 64 at
        // neutral hue halves u and v.
        const double angle = (p.hue - 128) * kPi / 128.0;
        const int cosA = static_cast<int>(std::cos(angle) * p.saturation * 2);
        const int sinA = static_cast<int>(std::sin(angle) * p.saturation * 2);
        for (std::size_t i = 0; i < image.u.size(); ++i) {
            const int u = image.u[i] - 128;
            const int v = image.v[i] - 128;
            image.u[i] = clampByte(128 + (u * cosA - v * sinA) / 256);
            image.v[i] = clampByte(128 + (u * sinA + v * cosA) / 256);
        }
    }
    // Mirror reverses each row, and flip swaps row y with row h − 1 − y up to the middle; the
    // chroma planes use their own sizes.
    const auto mirrorPlane = [](std::vector<std::uint8_t>& plane, int w, int h) {
        for (int y = 0; y < h; ++y) {
            std::reverse(plane.begin() + static_cast<std::ptrdiff_t>(y) * w,
                         plane.begin() + static_cast<std::ptrdiff_t>(y + 1) * w);
        }
    };
    const auto flipPlane = [](std::vector<std::uint8_t>& plane, int w, int h) {
        for (int y = 0; y < h / 2; ++y) {
            std::swap_ranges(plane.begin() + static_cast<std::ptrdiff_t>(y) * w,
                             plane.begin() + static_cast<std::ptrdiff_t>(y + 1) * w,
                             plane.begin() + static_cast<std::ptrdiff_t>(h - 1 - y) * w);
        }
    };
    if (p.mirror) {
        mirrorPlane(image.y, image.width, image.height);
        mirrorPlane(image.u, image.chromaWidth(), image.chromaHeight());
        mirrorPlane(image.v, image.chromaWidth(), image.chromaHeight());
    }
    if (p.flip) {
        flipPlane(image.y, image.width, image.height);
        flipPlane(image.u, image.chromaWidth(), image.chromaHeight());
        flipPlane(image.v, image.chromaWidth(), image.chromaHeight());
    }
}

} // namespace devsim
