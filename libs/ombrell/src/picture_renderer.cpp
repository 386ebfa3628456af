#include "picture_renderer.h"

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace ombrell {

Rect placePicture(int w, int h, int tw, int th, bool keepProportions) {
    if (!keepProportions || w <= 0 || h <= 0) {
        return {0, 0, tw, th};
    }
    // The largest size of the picture's proportions that fits, centred.
    int dw = tw;
    int dh = static_cast<int>(static_cast<long long>(tw) * h / w);
    if (dh > th) {
        dh = th;
        dw = static_cast<int>(static_cast<long long>(th) * w / h);
    }
    dw = std::max(dw, 1);
    dh = std::max(dh, 1);
    return {(tw - dw) / 2, (th - dh) / 2, dw, dh};
}

PictureRenderer::~PictureRenderer() { sws_freeContext(sws_); }

bool PictureRenderer::render(const AVFrame* picture, int targetWidth, int targetHeight, bool keepProportions) {
    if (picture == nullptr || targetWidth <= 0 || targetHeight <= 0 || picture->width <= 0 || picture->height <= 0) {
        return false;
    }
    const Rect place = placePicture(picture->width, picture->height, targetWidth, targetHeight, keepProportions);
    if (targetWidth != width_ || targetHeight != height_) {
        width_ = targetWidth;
        height_ = targetHeight;
        buffer_.assign(static_cast<std::size_t>(width_) * height_ * 4, 0);
        placed_ = Rect{};
    }
    if (place.x != placed_.x || place.y != placed_.y || place.width != placed_.width ||
        place.height != placed_.height) {
        // New geometry: the bars are black (opaque).
        for (std::size_t i = 0; i < buffer_.size(); i += 4) {
            buffer_[i] = buffer_[i + 1] = buffer_[i + 2] = 0;
            buffer_[i + 3] = 255;
        }
        placed_ = place;
    }
    sws_ = sws_getCachedContext(sws_, picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                                place.width, place.height, AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr,
                                nullptr);
    if (sws_ == nullptr) {
        return false;
    }
    std::uint8_t* dst[4] = {buffer_.data() + static_cast<std::size_t>(place.y) * stride() + place.x * 4, nullptr,
                            nullptr, nullptr};
    const int dstStride[4] = {stride(), 0, 0, 0};
    sws_scale(sws_, picture->data, picture->linesize, 0, picture->height, dst, dstStride);
    return true;
}

} // namespace ombrell
