// What libavformat reads from an AVI file that a test wrote or had written: its streams, its
// video frames, and its duration as its index tells it and as the frames' time stamps do.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace vs::test {

struct AviInfo {
    int streams = 0;
    AVCodecID video = AV_CODEC_ID_NONE;
    AVCodecID audio = AV_CODEC_ID_NONE;
    int sampleRate = 0;
    int channels = 0;
    int width = 0;
    int height = 0;
    double framesPerSecond = 0; // the video stream's rate
    int videoPackets = 0;
    int keyFrames = 0;
    bool firstVideoKey = false;
    double indexSeconds = 0;            // the file's own duration (0 for a file without index)
    double durationSeconds = 0;         // that, or the video time stamps' span when longer
    std::vector<std::int64_t> videoPts; // of the video frames that hold a picture, in frame periods
    double audioSeconds = 0;
};

inline AviInfo probeAvi(const std::string& path) {
    AviInfo info;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) {
        return info;
    }
    avformat_find_stream_info(ctx, nullptr);
    info.streams = static_cast<int>(ctx->nb_streams);
    if (ctx->nb_streams >= 2) {
        info.video = ctx->streams[0]->codecpar->codec_id;
        info.audio = ctx->streams[1]->codecpar->codec_id;
        info.sampleRate = ctx->streams[1]->codecpar->sample_rate;
        info.channels = ctx->streams[1]->codecpar->ch_layout.nb_channels;
    }
    if (ctx->nb_streams >= 1) {
        info.width = ctx->streams[0]->codecpar->width;
        info.height = ctx->streams[0]->codecpar->height;
        info.framesPerSecond = av_q2d(ctx->streams[0]->r_frame_rate);
    }
    info.indexSeconds = ctx->duration > 0 ? ctx->duration / double(AV_TIME_BASE) : 0;
    info.durationSeconds = info.indexSeconds;
    AVPacket* packet = av_packet_alloc();
    std::int64_t lastPts = 0;
    while (av_read_frame(ctx, packet) >= 0) {
        if (packet->stream_index == 1) {
            info.audioSeconds += packet->size / 2 / 8000.0;
        }
        if (packet->stream_index == 0 && packet->size > 0) {
            info.keyFrames += (packet->flags & AV_PKT_FLAG_KEY) != 0 ? 1 : 0;
            if (info.videoPackets++ == 0) {
                info.firstVideoKey = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            }
            lastPts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            info.videoPts.push_back(lastPts);
        }
        av_packet_unref(packet);
    }
    if (ctx->nb_streams > 0) {
        const AVRational tb = ctx->streams[0]->time_base;
        info.durationSeconds = std::max(info.durationSeconds, (lastPts + 1) * av_q2d(tb));
    }
    av_packet_free(&packet);
    avformat_close_input(&ctx);
    return info;
}

} // namespace vs::test
