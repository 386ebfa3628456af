/*
 * Turns one frame's payload into 16-bit mono samples at kPcmRate. ADPCM and G.711 keep no state
 * between calls. AAC goes through a libavcodec decoder and a libswresample context, which the
 * AudioDecoder makes on its first AAC frame and keeps until it is destroyed. adtsHeader builds the
 * header that puts a raw AAC frame into the ADTS form this decoder reads.
 */
#include "audio_decoder.h"

#include "frame_header.h"
#include "ima_adpcm.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace media {

namespace {

constexpr std::size_t kMaxAacFrame = 8192; // bytes: far beyond any AAC frame of a camera

} // namespace

// Inverts the code, then rebuilds the magnitude from a 3-bit exponent and a 4-bit mantissa, adding
// the bias 0x84 before the shift and removing it after. Code 0xFF gives u = 0 and so sample 0; the
// top bit of u makes the sample negative.
std::int16_t muLawSample(std::uint8_t code) {
    const int u = ~code & 0xFF;
    const int exponent = (u >> 4) & 0x07;
    const int magnitude = ((((u & 0x0F) << 3) + 0x84) << exponent) - 0x84;
    return static_cast<std::int16_t>((u & 0x80) != 0 ? -magnitude : magnitude);
}

std::int16_t aLawSample(std::uint8_t code) {
    // Here a set top bit after the XOR means a positive sample. Code 0xD5 gives a = 0x80: exponent
    // 0, mantissa 0, magnitude 8, so the result is +8.
    const int a = code ^ 0x55;
    const int exponent = (a >> 4) & 0x07;
    const int mantissa = a & 0x0F;
    const int magnitude = exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
    return static_cast<std::int16_t>((a & 0x80) != 0 ? magnitude : -magnitude);
}

bool adtsHeader(const std::uint8_t* config, std::size_t configLength, std::size_t length,
                std::uint8_t (&h)[7]) {
    if (config == nullptr || configLength < 2) {
        return false;
    }
    // Config bytes 0x12 0x10 give object type 2, frequency index 4 and 2 channels, and h[2] then
    // becomes (1 << 6) | (4 << 2) | 0 = 0x50.
    const int objectType = config[0] >> 3;
    const int frequencyIndex = ((config[0] & 0x07) << 1) | (config[1] >> 7);
    const int channels = (config[1] >> 3) & 0x0F;
    const std::size_t total = length + sizeof h;
    // ADTS carries the object types 1 to 4 (its profile is the type less one), the frequencies of
    // the table (not an explicit one, index 15) and a frame of 13 bits of length.
    if (objectType < 1 || objectType > 4 || frequencyIndex > 12 || channels > 7 || total > 0x1FFF) {
        return false;
    }
    h[0] = 0xFF;
    h[1] = 0xF1; // MPEG-4, layer 0, no CRC
    h[2] = static_cast<std::uint8_t>(((objectType - 1) << 6) | (frequencyIndex << 2) | (channels >> 2));
    // The 13-bit length counts the 7 header bytes too. It is split into its top two bits here, the
    // next eight in h[4], and the low three at the top of h[5].
    h[3] = static_cast<std::uint8_t>(((channels & 3) << 6) | (total >> 11));
    h[4] = static_cast<std::uint8_t>((total >> 3) & 0xFF);
    h[5] = static_cast<std::uint8_t>(((total & 7) << 5) | 0x1F);
    h[6] = 0xFC;
    return true;
}

AudioDecoder::~AudioDecoder() {
    release();
}

void AudioDecoder::release() {
    avcodec_free_context(&aac_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    swr_free(&resampler_);
}

std::size_t AudioDecoder::decode(std::uint8_t codec, const std::uint8_t* data, std::size_t length,
                                 std::int16_t* out, std::size_t maxSamples) {
    if (data == nullptr || out == nullptr) {
        return 0;
    }
    switch (codec) {
    case FRAME_CODEC_IMA_ADPCM:
        // decodeBounded writes samples in pairs, so the limit is rounded down to an even number: a
        // maxSamples of 5 yields at most 4.
        return adpcm::decodeBounded(data, length, out, maxSamples & ~std::size_t{1});
    case FRAME_CODEC_G711_MULAW:
    case FRAME_CODEC_G711_ALAW: {
        const std::size_t n = std::min(length, maxSamples);
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = codec == FRAME_CODEC_G711_MULAW ? muLawSample(data[i]) : aLawSample(data[i]);
        }
        return n;
    }
    case FRAME_CODEC_AAC:
        return decodeAac(data, length, out, maxSamples);
    default:
        return 0;
    }
}

std::size_t AudioDecoder::decodeAac(const std::uint8_t* data, std::size_t length, std::int16_t* out,
                                    std::size_t maxSamples) {
    if (length == 0 || length > kMaxAacFrame || aacFailed_) {
        return 0;
    }
    if (aac_ == nullptr) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
        aac_ = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (aac_ == nullptr || frame_ == nullptr || packet_ == nullptr ||
            avcodec_open2(aac_, codec, nullptr) < 0) {
            release();
            aacFailed_ = true;
            return 0;
        }
    }
    // (the decoder reads the ADTS header of each frame; it may read a little beyond the end)
    if (av_new_packet(packet_, static_cast<int>(length)) < 0) {
        return 0;
    }
    std::copy(data, data + length, packet_->data);
    const int sent = avcodec_send_packet(aac_, packet_);
    av_packet_unref(packet_);
    if (sent < 0) {
        return 0;
    }
    std::size_t written = 0;
    // One packet can yield several frames or none yet. Each received frame is unreferenced before
    // the next one, and a frame whose rate or channel count is out of range is dropped.
    while (avcodec_receive_frame(aac_, frame_) == 0) {
        const int rate = frame_->sample_rate;
        const int channels = frame_->ch_layout.nb_channels;
        if (rate < 8000 || rate > 96000 || channels < 1 || channels > 8) {
            av_frame_unref(frame_);
            continue;
        }
        // The resampler mixes to mono and converts to S16 at kPcmRate. It is rebuilt only when the
        // input rate or channel count changes, and a failed build leaves it null, so the next
        // frame tries again.
        if (resampler_ == nullptr || rate != resamplerRate_ || channels != resamplerChannels_) {
            swr_free(&resampler_);
            AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
            if (swr_alloc_set_opts2(&resampler_, &mono, AV_SAMPLE_FMT_S16, kPcmRate, &frame_->ch_layout,
                                    static_cast<AVSampleFormat>(frame_->format), rate, 0, nullptr) < 0 ||
                swr_init(resampler_) < 0) {
                swr_free(&resampler_);
                av_frame_unref(frame_);
                continue;
            }
            resamplerRate_ = rate;
            resamplerChannels_ = channels;
        }
        auto* target = reinterpret_cast<std::uint8_t*>(out + written);
        // room caps the output at the space left and at 65536 samples so that it fits an int. Mono
        // S16 output is a single plane, which is why one target pointer is enough. Input that does
        // not fit stays buffered in the resampler.
        const int room = static_cast<int>(std::min<std::size_t>(maxSamples - written, 1 << 16));
        const int converted = room > 0 ? swr_convert(resampler_, &target, room,
                                                     const_cast<const std::uint8_t**>(frame_->extended_data),
                                                     frame_->nb_samples)
                                       : 0;
        if (converted > 0) {
            written += static_cast<std::size_t>(converted);
        }
        av_frame_unref(frame_);
    }
    return written;
}

} // namespace media
