// A WAV file as talk input: PCM (8, 16, 24 or 32-bit integer, or 32-bit float), any rate, one or
// more channels, read whole (at most ten minutes) and converted to 8000 Hz mono.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ombrell {

// The file's audio at 8000 Hz mono; empty with an error text when the file is not such a WAV file.
std::vector<std::int16_t> loadWavAt8k(const std::string& path, std::string& error);
// The same from the bytes of a file.
std::vector<std::int16_t> decodeWavAt8k(std::string_view bytes, std::string& error);

} // namespace ombrell
