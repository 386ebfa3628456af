// The baseline the live path is measured against: FFmpeg's own single-thread decode of the same
// frames and nothing else.
#pragma once

#include "frame_header.h"
#include "tests/bench/process_cpu.h"

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace vs::test {

// CPU seconds per picture of a plain single-thread libavcodec H.264 decode of frames that begin
// with their FrameHeader, `rounds` times over.
inline double decodeOnlyCpuPerFrame(const std::vector<std::vector<unsigned char>>& frames, int rounds) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->thread_count = 1;
    c->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(c, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    int decoded = 0;
    const double cpu0 = cpuSeconds(RUSAGE_THREAD);
    for (int r = 0; r < rounds; ++r) {
        for (const auto& f : frames) {
            packet->data = const_cast<unsigned char*>(f.data()) + sizeof(FrameHeader);
            packet->size = static_cast<int>(f.size() - sizeof(FrameHeader));
            avcodec_send_packet(c, packet);
            while (avcodec_receive_frame(c, picture) == 0) {
                ++decoded;
            }
        }
    }
    const double cpu = cpuSeconds(RUSAGE_THREAD) - cpu0;
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    return decoded > 0 ? cpu / decoded : 0;
}

} // namespace vs::test
