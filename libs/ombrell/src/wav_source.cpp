/*
 * Turns a WAV file's bytes into 8000 Hz mono samples. decodeWavAt8k walks the RIFF chunks for the
 * format and the data, averages each frame's channels into one value, and resamples with
 * RateConverter. loadWavAt8k reads the file and puts its path before any error. A failure comes
 * back as an empty vector with the error text set.
 */
#include "wav_source.h"

#include "audio_system.h"
#include "platform/file_system.h"

#include <cmath>
#include <cstring>

namespace ombrell {
namespace {

// This caps the frames decoded at ten minutes at the file's own rate, which bounds the buffer a
// large file can make.
constexpr std::size_t kMaxSeconds = 600;

std::uint32_t u32(std::string_view b, std::size_t at) {
    // memcpy reads the bytes whatever their alignment; every caller has checked that they lie
    // within the view.
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
std::uint16_t u16(std::string_view b, std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

} // namespace

std::vector<std::int16_t> loadWavAt8k(const std::string& path, std::string& error) {
    const auto bytes = platform::readWholeFile(path);
    if (!bytes) {
        error = "cannot read " + path;
        return {};
    }
    auto audio = decodeWavAt8k(*bytes, error);
    if (!error.empty()) {
        error = path + ": " + error;
    }
    return audio;
}

std::vector<std::int16_t> decodeWavAt8k(std::string_view b, std::string& error) {
    if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE") {
        error = "not a WAV file";
        return {};
    }
    std::uint16_t format = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
    std::size_t dataAt = 0;
    std::size_t dataSize = 0;
    // Each chunk is an id, a 32-bit size and a body padded to an even length; at + 8 <= size keeps
    // the header readable.
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string_view id = b.substr(at, 4);
        const std::size_t size = u32(b, at + 4);
        const std::size_t body = at + 8;
        // A chunk that claims more than remains ends the walk, so any fmt after it is not seen.
        if (size > b.size() - body) {
            if (id == "data") {
                dataAt = body;
                dataSize = b.size() - body; // a file cut short: take what is there
            }
            break;
        }
        if (id == "fmt " && size >= 16) {
            format = u16(b, body);
            channels = u16(b, body + 2);
            rate = u32(b, body + 4);
            bits = u16(b, body + 14);
            if (format == 0xFFFE && size >= 26) {
                format = u16(b, body + 24); // WAVE_FORMAT_EXTENSIBLE: the sub-format's tag
            }
        } else if (id == "data") {
            dataAt = body;
            dataSize = size;
        }
        // For example, a 'fmt ' chunk of size 16 at 12 puts the next chunk at 20 + 16 = 36, and an
        // odd size of 17 puts it at 38.
        at = body + size + (size & 1);
    }
    const bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool floating = format == 3 && bits == 32;
    // dataAt stays 0 only when no data chunk was found, since no body starts before 20.
    if ((!pcm && !floating) || channels == 0 || channels > 8 || rate < 1000 || rate > 384000 || dataAt == 0) {
        error = "only integer or float PCM WAV files are read";
        return {};
    }
    // For example, 16-bit stereo makes 4-byte frames, so 1000 data bytes hold 250 frames; a
    // trailing partial frame is dropped.
    const std::size_t frameBytes = static_cast<std::size_t>(channels) * bits / 8;
    std::size_t frames = dataSize / frameBytes;
    frames = std::min<std::size_t>(frames, kMaxSeconds * rate);
    std::vector<std::int16_t> mono(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (std::size_t c = 0; c < channels; ++c) {
            const char* p = b.data() + dataAt + f * frameBytes + c * bits / 8;
            double v = 0;
            if (floating) {
                float x;
                std::memcpy(&x, p, 4);
                v = std::isfinite(x) ? x * 32767.0 : 0.0; // a NaN or an infinity is no sound
            } else if (bits == 8) {
                // 8-bit samples are unsigned around 128: 255 becomes 32512, and 0 becomes -32768.
                v = (static_cast<unsigned char>(*p) - 128) * 256.0;
            } else if (bits == 16) {
                std::int16_t x;
                std::memcpy(&x, p, 2);
                v = x;
            } else if (bits == 24) {
                // The top byte, read through signed char, sign-extends the value. Dividing by 256
                // scales it to 16 bits, where the largest 24-bit value gives 32767.99.
                const int x = (static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8) |
                               (static_cast<signed char>(p[2]) << 16));
                v = x / 256.0;
            } else {
                std::int32_t x;
                std::memcpy(&x, p, 4);
                v = x / 65536.0;
            }
            sum += v;
        }
        const double m = sum / channels;
        // The mean is clamped before the cast, since a float above 1.0 can pass 32767.
        mono[f] = static_cast<std::int16_t>(m > 32767 ? 32767 : m < -32768 ? -32768 : m);
    }
    // Resampling runs once, after mixing down to one channel; a rate the converter can't take
    // fails the whole file.
    RateConverter converter(static_cast<int>(rate), 8000);
    if (!converter.usable()) {
        error = "cannot convert the sample rate";
        return {};
    }
    auto out = converter.convert(mono.data(), mono.size());
    if (out.empty()) {
        error = "no audio";
    }
    return out;
}

} // namespace ombrell
