/*
 * Converts a decoded picture to bottom-up 24-bit BGR with libswscale and builds the whole BMP in
 * memory (a 54-byte header and padded rows) before one atomic write of the file. A bad picture, an
 * empty path or a failed conversion context returns false with nothing written.
 */
#include "bmp_writer.h"

#include "platform/file_system.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace ombrell {

bool writeBmp(const AVFrame* picture, const std::string& path) {
    if (picture == nullptr || picture->width <= 0 || picture->height <= 0 || path.empty()) {
        return false;
    }
    const int w = picture->width;
    const int h = picture->height;
    // Each BMP row is padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, rounded up to
    // 16.
    const int rowBytes = (w * 3 + 3) & ~3;
    const std::uint32_t imageBytes = static_cast<std::uint32_t>(rowBytes) * static_cast<std::uint32_t>(h);
    // 54 is the 14-byte file header plus the 40-byte info header. The zero fill leaves the unset
    // fields at zero (no compression) and the row padding zeroed.
    std::vector<std::uint8_t> file(54 + imageBytes, 0);
    const auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(file.data() + at, &v, 2); };
    const auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(file.data() + at, &v, 4); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h)); // bottom-up rows
    put16(26, 1);
    put16(28, 24);
    put32(34, imageBytes);
    put32(38, 2835); // 72 dpi
    put32(42, 2835);

    SwsContext* sws = sws_getContext(w, h, static_cast<AVPixelFormat>(picture->format), w, h,
                                     AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (sws == nullptr) {
        return false;
    }
    // The last row of the image is the first in the file: write upwards with a negative stride.
    std::uint8_t* dst[4] = {file.data() + 54 + static_cast<std::size_t>(h - 1) * rowBytes, nullptr, nullptr,
                            nullptr};
    // The negative stride steps back one row per picture row, so picture row 0 lands at the last
    // file row.
    const int dstStride[4] = {-rowBytes, 0, 0, 0};
    sws_scale(sws, picture->data, picture->linesize, 0, h, dst, dstStride);
    sws_freeContext(sws);
    return platform::replaceFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
}

} // namespace ombrell
