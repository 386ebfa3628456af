// A YUV 4:2:0 planar picture with tightly packed planes (the encoders' input format).
#pragma once

#include <cstdint>
#include <vector>

namespace devsim {

struct YuvImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> y;
    std::vector<std::uint8_t> u;
    std::vector<std::uint8_t> v;

    YuvImage() = default;
    YuvImage(int w, int h)
        : width(w), height(h), y(static_cast<std::size_t>(w) * h),
          u(static_cast<std::size_t>(w / 2) * (h / 2)), v(static_cast<std::size_t>(w / 2) * (h / 2)) {}
    int chromaWidth() const { return width / 2; }
    int chromaHeight() const { return height / 2; }
};

} // namespace devsim
