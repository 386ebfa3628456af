// Turns a decoded picture into the BGRA picture a surface shows: scaled with libswscale to the
// target size, either filling it or keeping the picture's proportions (centred, black bars), into
// its own buffer or into one the surface lends.
// Scaling is done in YUV 4:2:0 and the colour conversion afterwards at the target size, which
// costs about half of one combined scale-and-convert step.
#pragma once

#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace ombrell {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Where a picture of w × h goes in a target of tw × th.
Rect placePicture(int w, int h, int tw, int th, bool keepProportions);

class PictureRenderer {
public:
    PictureRenderer() = default;
    ~PictureRenderer();
    PictureRenderer(const PictureRenderer&) = delete;
    PictureRenderer& operator=(const PictureRenderer&) = delete;

    // A BGRA buffer to render into: lines of `stride` bytes, at least alignedStride(width * 4), and
    // kSlack bytes to spare after the last line.
    struct Target {
        std::uint8_t* data = nullptr;
        int width = 0;
        int height = 0;
        int stride = 0;
    };
    static constexpr std::size_t kSlack = 256;
    static int alignedStride(int bytes) { return (bytes + 63) / 64 * 64 + 64; }

    // Renders into the internal BGRA buffer of the target size; false when it cannot.
    bool render(const AVFrame* picture, int targetWidth, int targetHeight, bool keepProportions);
    // Renders into a buffer of the caller's (its bars, if any, are painted each time).
    bool renderInto(const AVFrame* picture, const Target& target, bool keepProportions);
    std::uint8_t* data() { return buffer_.data(); }
    int width() const { return width_; }
    int height() const { return height_; }
    // Bytes per line: at least 64 beyond the picture's width, so the scaler writes straight into
    // place without touching the next line.
    int stride() const { return stride_; }

private:
    bool draw(const AVFrame* picture, const Target& target, const Rect& place);
    static void paintBars(const Target& target, const Rect& place);

    SwsContext* scaler_ = nullptr;     // picture -> YUV 4:2:0 at the placed size
    SwsContext* converter_ = nullptr;  // YUV 4:2:0 -> BGRA, same size
    std::vector<std::uint8_t> planes_; // the scaled YUV 4:2:0 picture
    std::vector<std::uint8_t> buffer_;
    int width_ = 0;
    int stride_ = 0;
    int height_ = 0;
    Rect placed_;
};

} // namespace ombrell
