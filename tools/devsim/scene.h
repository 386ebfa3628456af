// The virtual camera's picture: a 360° panorama (a town under a sky, with compass marks and
// numbered buildings) seen through a pan-tilt-zoom view, with a bouncing ball so that the
// picture always moves, the picture settings and mirror/flip of the device, and the device's
// on-screen clock and labels.
#pragma once

#include "glyphs/text_raster.h"
#include "yuv_image.h"

#include <memory>
#include <string>

struct SwsContext;

namespace devsim {

// Where the camera looks, in panorama pixels.
struct View {
    double pan = 0;    // centre x, 0 to kWorldWidth (wraps)
    double tilt = 540; // centre y
    double zoom = 1;   // 1 to 8
};

struct PictureSettings {
    int brightness = 128;
    int contrast = 128;
    int saturation = 128;
    int hue = 128;
    bool mirror = false;
    bool flip = false;
    bool operator==(const PictureSettings&) const = default;
};

struct Overlay {
    std::string clock;  // top left
    std::string name;   // bottom left
    std::string info;   // bottom right
    std::string notice; // top right, red (alarm, aux)
    double seconds = 0; // animation time
};

class Scene {
public:
    static constexpr int kWorldWidth = 3840;
    static constexpr int kWorldHeight = 1080;
    static constexpr int kBaseViewWidth = 1280;
    static constexpr int kMargin = kBaseViewWidth; // the panorama repeats this much past its end

    // The panorama, built on first use and shared by every device.
    static const Scene& shared();
    const YuvImage& panorama() const { return panorama_; }

    // The view's limits for a picture of that aspect ratio: tilt is kept inside the panorama.
    static View clamp(View view, int outWidth, int outHeight);

private:
    Scene();
    YuvImage panorama_;
};

// Renders views of the shared scene; one per thread (it keeps a scaler and the text faces).
class SceneRenderer {
public:
    SceneRenderer();
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    void render(const View& view, const PictureSettings& picture, const Overlay& overlay, YuvImage& out);

private:
    void drawText(YuvImage& out, const std::string& text, int x, int y, bool alignRight, std::uint8_t luma,
                  std::uint8_t cb, std::uint8_t cr, glyphs::TextRaster& raster);
    glyphs::TextRaster& rasterFor(int height);

    SwsContext* sws_ = nullptr;
    std::unique_ptr<glyphs::TextRaster> text_;
};

// Colour and tone of a picture: brightness and contrast on luma, saturation and hue on chroma
// (128 = unchanged), and mirror (left-right) and flip (upside down).
void applyPictureSettings(const PictureSettings& picture, YuvImage& image);

} // namespace devsim
