// What a player takes from outside: frames (header, ADPCM, G.711 or AAC sound, H.264, H.265 or JPEG payloads)
// and the talk source WAV file. Any bytes are refused or decoded within their bounds.
#include "adpcm/ima_adpcm.h"
#include "audio_decoder.h"
#include "frame.h"
#include "video_decoder.h"
#include "wav_source.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte chooses what the rest is.
    const std::uint8_t* rest = data + 1;
    const std::size_t n = size - 1;
    if (data[0] % 2 == 0) {
        std::string error;
        const auto audio =
            ombrell::decodeWavAt8k(std::string_view(reinterpret_cast<const char*>(rest), n), error);
        if (!audio.empty() && !error.empty()) {
            std::abort();
        }
        return 0;
    }
    ombrell::Frame frame;
    if (!ombrell::makeFrame(rest, static_cast<int>(n), frame)) {
        return 0;
    }
    if (frame.bytes->size() != sizeof(FrameHeader) + frame.payloadLength()) {
        std::abort();
    }
    std::int16_t samples[1024];
    if (adpcm::decodeBounded(frame.payload(), frame.payloadLength(), samples, 1024) > 1024) {
        std::abort();
    }
    media::AudioDecoder audio;
    if (audio.decode(frame.header.codec, frame.payload(), frame.payloadLength(), samples, 1024) > 1024) {
        std::abort();
    }
    media::VideoDecoder decoder;
    decoder.decode(frame.payload(), frame.payloadLength(),
                   media::videoCodecOf(frame.header.codec).value_or(media::VideoCodec::H264));
    return 0;
}
