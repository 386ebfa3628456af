// Decodes the sound frames the suite carries to what the player plays and the recordings hold:
// 16-bit PCM, 8000 Hz, mono. IMA ADPCM and G.711 (µ-law and A-law) directly; AAC (ADTS frames)
// with libavcodec, its channels mixed and resampled to 8000 Hz. The one audio decoding path of
// the player library and the download writer.
#pragma once

#include <cstddef>
#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace media {

// The sample rate of what decode() gives.
constexpr int kPcmRate = 8000;

class AudioDecoder {
public:
    AudioDecoder() = default;
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // The samples of one frame's payload (codec: a frame header's codec value), at most
    // maxSamples; 0 for a codec that is not sound, or a payload that does not decode.
    std::size_t decode(std::uint8_t codec, const std::uint8_t* data, std::size_t length, std::int16_t* out,
                       std::size_t maxSamples);

private:
    std::size_t decodeAac(const std::uint8_t* data, std::size_t length, std::int16_t* out,
                          std::size_t maxSamples);
    void release();

    AVCodecContext* aac_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwrContext* resampler_ = nullptr;
    int resamplerRate_ = 0; // the input rate and channels the resampler was made for
    int resamplerChannels_ = 0;
    bool aacFailed_ = false; // (no decoder to be had: not asked again)
};

// G.711, one byte a sample.
std::int16_t muLawSample(std::uint8_t code);
std::int16_t aLawSample(std::uint8_t code);

// The 7-byte ADTS header in front of one raw AAC frame of `length` bytes, from the stream's
// AudioSpecificConfig (its first two bytes: object type, sampling frequency index, channels);
// false when the config is not one ADTS can carry.
bool adtsHeader(const std::uint8_t* config, std::size_t configLength, std::size_t length,
                std::uint8_t (&header)[7]);

} // namespace media
