#include "picture_renderer.h"

#include "ombrell.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace ombrell {

namespace {

// Bytes beyond a picture that swscale may touch: kSlack. Lines of the buffers it writes start
// 64-byte aligned and have at least 64 bytes to spare after their end, whatever the width (an odd
// one, or a multiple of 64, too).
constexpr int kScalerBlock = 16; // pixels a line's conversion may run past its end (7 at most)
static_assert(PictureRenderer::kSlack == OMBRELL_LEND_SLACK);
static_assert(OMBRELL_LEND_STRIDE(1) == 128 && OMBRELL_LEND_STRIDE(16) == 128 &&
              OMBRELL_LEND_STRIDE(17) == 192);

} // namespace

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

PictureRenderer::~PictureRenderer() {
    sws_freeContext(scaler_);
    sws_freeContext(converter_);
}

bool PictureRenderer::render(const AVFrame* picture, int targetWidth, int targetHeight,
                             bool keepProportions) {
    if (picture == nullptr || targetWidth <= 0 || targetHeight <= 0 || picture->width <= 0 ||
        picture->height <= 0) {
        return false;
    }
    const Rect place =
        placePicture(picture->width, picture->height, targetWidth, targetHeight, keepProportions);
    if (targetWidth != width_ || targetHeight != height_) {
        width_ = targetWidth;
        height_ = targetHeight;
        stride_ = alignedStride(width_ * 4);
        buffer_.assign(static_cast<std::size_t>(stride_) * height_ + kSlack, 0);
        placed_ = Rect{};
    }
    const Target own{buffer_.data(), width_, height_, stride_};
    if (place.x != placed_.x || place.y != placed_.y || place.width != placed_.width ||
        place.height != placed_.height) {
        paintBars(own, place); // new geometry: the bars are black (opaque)
        placed_ = place;
    }
    return draw(picture, own, place);
}

bool PictureRenderer::renderInto(const AVFrame* picture, const Target& target, bool keepProportions) {
    if (picture == nullptr || target.data == nullptr || target.width <= 0 || target.height <= 0 ||
        target.stride < alignedStride(target.width * 4) || picture->width <= 0 || picture->height <= 0) {
        return false;
    }
    const Rect place =
        placePicture(picture->width, picture->height, target.width, target.height, keepProportions);
    paintBars(target, place);
    return draw(picture, target, place);
}

void PictureRenderer::paintBars(const Target& target, const Rect& place) {
    const auto black = [&](int y, int from, int to) {
        std::uint8_t* p = target.data + static_cast<std::size_t>(y) * target.stride + from * 4;
        for (int x = from; x < to; ++x, p += 4) {
            p[0] = p[1] = p[2] = 0;
            p[3] = 255;
        }
    };
    for (int y = 0; y < target.height; ++y) {
        if (y < place.y || y >= place.y + place.height) {
            black(y, 0, target.width);
        } else {
            black(y, 0, place.x);
            black(y, place.x + place.width, target.width);
        }
    }
}

bool PictureRenderer::draw(const AVFrame* picture, const Target& target, const Rect& place) {
    const int w = place.width;
    const int h = place.height;
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    // Lines of the scaled planes start aligned, whatever the width (an odd one too), with room
    // for the scaler's vector code to read and write past a line's end.
    const int ys = alignedStride(w);
    const int cs = alignedStride(cw);
    const auto format = static_cast<AVPixelFormat>(picture->format);
    const std::uint8_t* const* yuv = picture->data;
    const int* yuvStride = picture->linesize;
    std::uint8_t* scaled[4] = {nullptr, nullptr, nullptr, nullptr};
    int scaledStride[4] = {ys, cs, cs, 0};
    if (format != AV_PIX_FMT_YUV420P || picture->width != w || picture->height != h) {
        planes_.resize(static_cast<std::size_t>(ys) * h + 2 * static_cast<std::size_t>(cs) * ch + kSlack);
        scaled[0] = planes_.data();
        scaled[1] = scaled[0] + static_cast<std::size_t>(ys) * h;
        scaled[2] = scaled[1] + static_cast<std::size_t>(cs) * ch;
        scaler_ = sws_getCachedContext(scaler_, picture->width, picture->height, format, w, h,
                                       AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        if (scaler_ == nullptr) {
            return false;
        }
        sws_scale(scaler_, picture->data, picture->linesize, 0, picture->height, scaled, scaledStride);
        yuv = scaled;
        yuvStride = scaledStride;
    }
    // The colour conversion's fast path works on blocks of 8 pixels and pairs of lines; on any
    // other size the scaler falls back to code up to fifteen times slower. So the width converted
    // is rounded up to a block (the source planes' lines and the buffer's have room for it beyond
    // the picture, and what lands in a bar is made black below), and an odd last line is a copy
    // of the one above it.
    const int convertWidth = (w + 7) / 8 * 8;
    const int convertHeight = h >= 2 ? h / 2 * 2 : h;
    converter_ =
        sws_getCachedContext(converter_, convertWidth, convertHeight, AV_PIX_FMT_YUV420P, convertWidth,
                             convertHeight, AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (converter_ == nullptr) {
        return false;
    }
    std::uint8_t* const top = target.data + static_cast<std::size_t>(place.y) * target.stride + place.x * 4;
    std::uint8_t* dst[4] = {top, nullptr, nullptr, nullptr};
    const int dstStride[4] = {target.stride, 0, 0, 0};
    sws_scale(converter_, yuv, yuvStride, 0, convertHeight, dst, dstStride);
    if (convertHeight < h) {
        std::memcpy(top + static_cast<std::size_t>(h - 1) * target.stride,
                    top + static_cast<std::size_t>(h - 2) * target.stride, static_cast<std::size_t>(w) * 4);
    }
    // The scaler rounds each line up to a block of pixels: what it wrote into a bar on the right
    // is made black again (the line's padding takes the rest).
    const int barFrom = place.x + w;
    const int barTo = std::min(target.width, barFrom + kScalerBlock);
    for (int y = place.y; y < place.y + h && barFrom < barTo; ++y) {
        std::uint8_t* p = target.data + static_cast<std::size_t>(y) * target.stride + barFrom * 4;
        for (int x = barFrom; x < barTo; ++x, p += 4) {
            p[0] = p[1] = p[2] = 0;
            p[3] = 255;
        }
    }
    return true;
}

} // namespace ombrell
