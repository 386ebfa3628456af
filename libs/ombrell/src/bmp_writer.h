// Snapshots: a decoded picture at its own size as a 24-bit BMP file.
#pragma once

#include <string>

struct AVFrame;

namespace ombrell {

// Writes the picture; the file appears whole or not at all. False when nothing was written.
bool writeBmp(const AVFrame* picture, const std::string& path);

} // namespace ombrell
