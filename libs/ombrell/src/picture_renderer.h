// Turns a decoded picture into the BGRA picture a surface shows: scaled with libswscale straight
// to the target size, either filling it or keeping the picture's proportions (centred, black bars).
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

    // Renders into the internal BGRA buffer of the target size; false when it cannot.
    bool render(const AVFrame* picture, int targetWidth, int targetHeight, bool keepProportions);
    std::uint8_t* data() { return buffer_.data(); }
    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return width_ * 4; }

private:
    SwsContext* sws_ = nullptr;
    std::vector<std::uint8_t> buffer_;
    int width_ = 0;
    int height_ = 0;
    Rect placed_;
};

} // namespace ombrell
