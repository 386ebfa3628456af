// The baselines the live path is measured against: FFmpeg's own single-thread decode of the same
// frames and nothing else, for one stream in a tight loop and for the same workload as the client's
// (a decoder per camera, fed at the cameras' pace).
#pragma once

#include "frame_header.h"
#include "tests/bench/process_cpu.h"

#include <chrono>
#include <thread>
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

// CPU seconds per picture of `decoders` single-thread libavcodec decoders with the live client's
// settings, each given the same frames, interleaved frame by frame at 25 frames per second (a round
// of one frame per decoder every 40 ms, at once when the round before took longer).
inline double sameWorkloadCpuPerFrame(const std::vector<std::vector<unsigned char>>& frames, int decoders) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    std::vector<AVCodecContext*> contexts;
    for (int d = 0; d < decoders; ++d) {
        AVCodecContext* c = avcodec_alloc_context3(codec);
        c->thread_count = 1;
        c->flags |= AV_CODEC_FLAG_LOW_DELAY;
        avcodec_open2(c, codec, nullptr);
        contexts.push_back(c);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    long decoded = 0;
    const double cpu0 = cpuSeconds(RUSAGE_THREAD);
    auto next = std::chrono::steady_clock::now();
    for (const auto& f : frames) {
        for (AVCodecContext* c : contexts) {
            packet->data = const_cast<unsigned char*>(f.data()) + sizeof(FrameHeader);
            packet->size = static_cast<int>(f.size() - sizeof(FrameHeader));
            avcodec_send_packet(c, packet);
            while (avcodec_receive_frame(c, picture) == 0) {
                ++decoded;
            }
        }
        next += std::chrono::milliseconds(40);
        std::this_thread::sleep_until(next);
    }
    const double cpu = cpuSeconds(RUSAGE_THREAD) - cpu0;
    av_frame_free(&picture);
    av_packet_free(&packet);
    for (AVCodecContext* c : contexts) {
        avcodec_free_context(&c);
    }
    return decoded > 0 ? cpu / static_cast<double>(decoded) : 0;
}

} // namespace vs::test
