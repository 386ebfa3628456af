#include "avi_repair.h"

#include "avi_file.h"

#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace avi {
namespace {

constexpr int kMaxPictureSide = 8192;

struct Input {
    AVFormatContext* context = nullptr;
    ~Input() { avformat_close_input(&context); }
};

} // namespace

RewriteResult rewriteUnfinished(const std::string& source, const std::string& destination,
                                const std::function<bool()>& cancelled) {
    RewriteResult result;
    Input in;
    const AVInputFormat* aviFormat = av_find_input_format("avi");
    if (aviFormat == nullptr || avformat_open_input(&in.context, source.c_str(), aviFormat, nullptr) < 0) {
        return result;
    }
    // The layout our writer keeps: video as stream 0, 16-bit PCM as stream 1.
    if (in.context->nb_streams < 1) {
        return result;
    }
    const AVStream* video = in.context->streams[0];
    const AVCodecParameters* v = video->codecpar;
    if (v->codec_type != AVMEDIA_TYPE_VIDEO ||
        (v->codec_id != AV_CODEC_ID_H264 && v->codec_id != AV_CODEC_ID_MJPEG) || v->width <= 0 ||
        v->height <= 0 || v->width > kMaxPictureSide || v->height > kMaxPictureSide ||
        video->time_base.num <= 0 || video->time_base.den <= 0) {
        return result;
    }
    const AVStream* audio = nullptr;
    if (in.context->nb_streams >= 2 && in.context->streams[1]->codecpar->codec_id == AV_CODEC_ID_PCM_S16LE &&
        in.context->streams[1]->codecpar->sample_rate == 8000) {
        audio = in.context->streams[1];
    }
    VideoFormat format;
    format.mjpeg = v->codec_id == AV_CODEC_ID_MJPEG;
    format.width = v->width;
    format.height = v->height;
    const double rate = 1.0 / av_q2d(video->time_base);
    format.framesPerSecond = rate >= 1 && rate <= 120 ? static_cast<int>(rate + 0.5) : 25;
    const AVRational framePeriod{1, format.framesPerSecond};

    AviFile out;
    bool opened = false;
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr) {
        return result;
    }
    std::int64_t firstPts = AV_NOPTS_VALUE;
    std::int64_t lastFrame = -1;
    std::vector<std::int16_t> samples;
    result.outcome = RewriteResult::NoFrames;
    while (av_read_frame(in.context, packet) >= 0) {
        if (cancelled && cancelled()) {
            result.outcome = RewriteResult::Cancelled;
            av_packet_unref(packet);
            break;
        }
        if ((packet->flags & AV_PKT_FLAG_CORRUPT) != 0 || packet->size > kMaxFrameBytes) {
            av_packet_unref(packet);
            break; // the end of what the writer got onto the disk
        }
        if (packet->size <= 0) {
            av_packet_unref(packet);
            continue; // a gap the writer filled; the time stamps keep it
        }
        const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (packet->stream_index == 0) {
            if (!opened) {
                if ((packet->flags & AV_PKT_FLAG_KEY) == 0) {
                    av_packet_unref(packet);
                    continue; // a file starts with a key frame
                }
                if (!out.open(destination, format)) {
                    result.outcome = RewriteResult::WriteError;
                    av_packet_unref(packet);
                    break;
                }
                opened = true;
                firstPts = pts != AV_NOPTS_VALUE ? pts : 0;
            }
            const std::int64_t frame = pts != AV_NOPTS_VALUE
                                           ? av_rescale_q(pts - firstPts, video->time_base, framePeriod)
                                           : lastFrame + 1;
            if (!out.writeVideo(packet->data, static_cast<std::size_t>(packet->size), frame,
                                (packet->flags & AV_PKT_FLAG_KEY) != 0)) {
                result.outcome = RewriteResult::WriteError;
                av_packet_unref(packet);
                break;
            }
            lastFrame = out.lastVideoPts();
            ++result.videoFrames;
        } else if (opened && audio != nullptr && packet->stream_index == audio->index) {
            const std::int64_t start = pts != AV_NOPTS_VALUE
                                           ? av_rescale_q(pts, audio->time_base, AVRational{1, 8000}) -
                                                 av_rescale_q(firstPts, video->time_base, AVRational{1, 8000})
                                           : out.audioSamples();
            samples.resize(static_cast<std::size_t>(packet->size) / 2);
            std::memcpy(samples.data(), packet->data, samples.size() * 2);
            if (!samples.empty() && start >= 0 && !out.writeAudio(samples.data(), samples.size(), start)) {
                result.outcome = RewriteResult::WriteError;
                av_packet_unref(packet);
                break;
            }
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (!opened) {
        return result;
    }
    const bool closed = out.close();
    if (result.outcome == RewriteResult::NoFrames && closed) {
        result.outcome = RewriteResult::Written;
        result.durationMs = (lastFrame + 1) * 1000 / format.framesPerSecond;
        return result;
    }
    if (result.outcome == RewriteResult::NoFrames) {
        result.outcome = RewriteResult::WriteError;
    }
    std::remove(destination.c_str());
    return result;
}

} // namespace avi
