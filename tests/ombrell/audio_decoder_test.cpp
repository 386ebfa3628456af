// The one audio decoding path: G.711 by its tables, AAC from a camera's raw frames with the ADTS
// header the RTSP reader puts in front, each to 8000 Hz mono; and what does not decode gives nothing.
#include "audio_decoder.h"
#include "frame_header.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace {

// Every code as FFmpeg's own G.711 decoders read it.
std::vector<std::int16_t> ffmpegG711(AVCodecID id) {
    std::vector<std::int16_t> samples;
    const AVCodec* codec = avcodec_find_decoder(id);
    AVCodecContext* c = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (c == nullptr) {
        return samples;
    }
    c->sample_rate = 8000;
    c->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (avcodec_open2(c, codec, nullptr) == 0 && av_new_packet(packet, 256) == 0) {
        for (int i = 0; i < 256; ++i) {
            packet->data[i] = static_cast<std::uint8_t>(i);
        }
        if (avcodec_send_packet(c, packet) == 0 && avcodec_receive_frame(c, frame) == 0) {
            const auto* d = reinterpret_cast<const std::int16_t*>(frame->data[0]);
            samples.assign(d, d + frame->nb_samples);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    return samples;
}

TEST(AudioDecoder, G711DecodesAsFfmpegDoes) {
    const auto mu = ffmpegG711(AV_CODEC_ID_PCM_MULAW);
    const auto a = ffmpegG711(AV_CODEC_ID_PCM_ALAW);
    ASSERT_EQ(mu.size(), 256u);
    ASSERT_EQ(a.size(), 256u);
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(media::muLawSample(static_cast<std::uint8_t>(code)), mu[static_cast<std::size_t>(code)])
            << code;
        EXPECT_EQ(media::aLawSample(static_cast<std::uint8_t>(code)), a[static_cast<std::size_t>(code)])
            << code;
    }
    media::AudioDecoder decoder;
    const std::vector<std::uint8_t> payload(400, 0xD5);
    std::int16_t out[320];
    EXPECT_EQ(decoder.decode(FRAME_CODEC_G711_ALAW, payload.data(), payload.size(), out, 320), 320u)
        << "bounded";
    EXPECT_EQ(out[0], a[0xD5]);
    EXPECT_EQ(decoder.decode(FRAME_CODEC_H264, payload.data(), payload.size(), out, 320), 0u) << "not sound";
    EXPECT_EQ(decoder.decode(99, payload.data(), payload.size(), out, 320), 0u);
}

// A 16 kHz stereo 1 kHz tone through FFmpeg's AAC encoder, as a camera would send it.
struct AacStream {
    std::vector<std::vector<std::uint8_t>> frames; // raw, without ADTS
    std::vector<std::uint8_t> config;              // AudioSpecificConfig
};

// Returns an empty stream when no AAC encoder exists or its context cannot be allocated; config
// and frames are filled only after avcodec_open2 succeeds.
AacStream encodeTone(int frames) {
    AacStream s;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVCodecContext* c = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (c == nullptr) {
        return s;
    }
    c->sample_rate = 16000;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->bit_rate = 64000;
    c->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
    // With a global header the encoder puts the AudioSpecificConfig in extradata and emits raw
    // frames without ADTS, which is why the decoding test rebuilds each header with adtsHeader.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (avcodec_open2(c, codec, nullptr) == 0) {
        s.config.assign(c->extradata, c->extradata + c->extradata_size);
        // frame_size is the encoder's fixed count of samples per frame; the buffer is allocated
        // once here and refilled for every frame.
        frame->nb_samples = c->frame_size;
        frame->format = c->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        av_frame_get_buffer(frame, 0);
        std::int64_t sample = 0;
        for (int f = 0; f < frames; ++f) {
            // The encoder may still hold a reference to the previous buffer, so it is made
            // writable before each refill.
            av_frame_make_writable(frame);
            // sample keeps counting across frames, so the sine continues with no jump at a frame
            // boundary; in planar float, data[0] and data[1] are the two channels, written alike.
            for (int i = 0; i < frame->nb_samples; ++i, ++sample) {
                const float v = 0.3f * static_cast<float>(std::sin(2 * M_PI * 1000 * sample / 16000.0));
                reinterpret_cast<float*>(frame->data[0])[i] = v;
                reinterpret_cast<float*>(frame->data[1])[i] = v;
            }
            frame->pts = sample;
            avcodec_send_frame(c, frame);
            // A sent frame may give no packet or several because of the encoder's delay, so every
            // ready packet is drained here; the encoder is never flushed, and the last packets
            // stay inside.
            while (avcodec_receive_packet(c, packet) == 0) {
                s.frames.emplace_back(packet->data, packet->data + packet->size);
                av_packet_unref(packet);
            }
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    return s;
}

TEST(AudioDecoder, AacFramesWithTheirAdtsHeaderDecodeToTheTone) {
    const AacStream stream = encodeTone(40);
    // Fewer packets than the 40 frames sent come out, since the unflushed encoder holds back its
    // delay; 2 config bytes is the size adtsHeader is shown to accept.
    ASSERT_GE(stream.frames.size(), 30u);
    ASSERT_GE(stream.config.size(), 2u);
    media::AudioDecoder decoder;
    std::vector<std::int16_t> pcm;
    for (const auto& raw : stream.frames) {
        std::uint8_t adts[7];
        // Each raw frame gets its own 7-byte header carrying that frame's length, so it is built
        // per frame rather than once.
        ASSERT_TRUE(media::adtsHeader(stream.config.data(), stream.config.size(), raw.size(), adts));
        std::vector<std::uint8_t> frame(adts, adts + 7);
        frame.insert(frame.end(), raw.begin(), raw.end());
        std::int16_t out[2048];
        // Each decode returns at most the 2048 given; the count actually written is appended, so
        // the total measures the whole stream.
        const std::size_t n = decoder.decode(FRAME_CODEC_AAC, frame.data(), frame.size(), out, 2048);
        EXPECT_LE(n, 2048u);
        pcm.insert(pcm.end(), out, out + n);
    }
    // 1024 samples a frame at 16 kHz are 512 at 8 kHz (less the resampler's and decoder's delay).
    EXPECT_NEAR(static_cast<double>(pcm.size()), stream.frames.size() * 512.0, 1100.0);
    // The tone: about 2000 zero crossings a second, and its loudness.
    const std::size_t from = pcm.size() / 4;
    int crossings = 0;
    double energy = 0;
    for (std::size_t i = from + 1; i < pcm.size(); ++i) {
        // A sign change between neighbours is one crossing; a 1 kHz sine crosses twice a period,
        // so 2000 a second at any sample rate.
        crossings += (pcm[i - 1] < 0) != (pcm[i] < 0) ? 1 : 0;
        energy += static_cast<double>(pcm[i]) * pcm[i];
    }
    const double seconds = static_cast<double>(pcm.size() - from) / media::kPcmRate;
    EXPECT_NEAR(crossings / seconds, 2000.0, 100.0);
    // A sine of amplitude 0.3 of 32767 has an RMS of 0.3*32767/sqrt(2), about 6951; the test
    // expects the mono output of two equal channels at that level, within 1500.
    EXPECT_NEAR(std::sqrt(energy / static_cast<double>(pcm.size() - from)), 0.3 * 32767 / std::sqrt(2.0),
                1500.0);
}

TEST(AudioDecoder, BadConfigsAndFramesGiveNothing) {
    std::uint8_t adts[7];
    const std::uint8_t good[2] = {0x14, 0x10}; // AAC LC, 16 kHz, 2 channels
    EXPECT_TRUE(media::adtsHeader(good, 2, 100, adts));
    // 0xFF opens the ADTS sync word.
    EXPECT_EQ(adts[0], 0xFF);
    const std::uint8_t explicitRate[2] = {0x17, 0x90}; // frequency index 15: not in ADTS
    const std::uint8_t highType[2] = {0x2C, 0x10};     // object type 5 (SBR)
    EXPECT_FALSE(media::adtsHeader(explicitRate, 2, 100, adts));
    EXPECT_FALSE(media::adtsHeader(highType, 2, 100, adts));
    EXPECT_FALSE(media::adtsHeader(good, 1, 100, adts));
    // The ADTS frame length field has 13 bits, so 0x2000 cannot be written and the header is
    // refused.
    EXPECT_FALSE(media::adtsHeader(good, 2, 0x2000, adts)) << "a frame ADTS cannot measure";

    media::AudioDecoder decoder;
    std::int16_t out[4096];
    // The pattern starts at 7, so no ADTS sync word begins the junk, and decode returns 0.
    std::vector<std::uint8_t> junk(700);
    for (std::size_t i = 0; i < junk.size(); ++i) {
        junk[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    EXPECT_EQ(decoder.decode(FRAME_CODEC_AAC, junk.data(), junk.size(), out, 4096), 0u);
    // Every byte is 0xFF, and 9000 bytes is more than a 13-bit ADTS length can describe; decode
    // still returns 0.
    std::vector<std::uint8_t> huge(9000, 0xFF);
    EXPECT_EQ(decoder.decode(FRAME_CODEC_AAC, huge.data(), huge.size(), out, 4096), 0u);
}

} // namespace
