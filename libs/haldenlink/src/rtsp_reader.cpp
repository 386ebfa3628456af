#include "rtsp_reader.h"

#include "audio_decoder.h"
#include "frame_header.h"
#include "protocol.h"
#include "rtsp_guard.h"
#include "rtsp_message.h"
#include "video_codec.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace hl {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kOpenTime = std::chrono::seconds(10);
constexpr auto kReadTime = std::chrono::seconds(10); // a read that brings nothing for so long ends it
// Time stamps further than this behind the wall clock, or any ahead of it by more than
// kMaxAheadMs, are placed on it again (a camera's jump, or a clock that races ahead).
constexpr std::int64_t kMaxDriftMs = 10000;
constexpr std::int64_t kMaxAheadMs = 1000;
constexpr std::int64_t kMaxPixels = 8192 * 4320;
constexpr std::size_t kMaxAllocation = 64 * 1024 * 1024;
constexpr std::size_t kMaxAudioFrame = 8192;
constexpr std::int64_t kReplayStartSlackMs = 10000;

// A stream's RTP clock placed on the wall clock at its first packet, and again when it jumps.
class WallTime {
public:
    explicit WallTime(AVRational timeBase) : timeBase_(timeBase) {}
    std::int64_t of(std::int64_t pts, std::int64_t now) {
        if (pts == AV_NOPTS_VALUE) {
            return now;
        }
        if (base_ == AV_NOPTS_VALUE) {
            base_ = pts;
            baseMs_ = now;
        }
        std::int64_t since = 0;
        const bool overflow = __builtin_sub_overflow(pts, base_, &since);
        const std::int64_t ms =
            overflow ? now : baseMs_ + av_rescale_q(since, timeBase_, AVRational{1, 1000});
        if (overflow || ms < now - kMaxDriftMs || ms > now + kMaxAheadMs) {
            base_ = pts;
            baseMs_ = now;
            return now;
        }
        return ms;
    }

private:
    const AVRational timeBase_;
    std::int64_t base_ = AV_NOPTS_VALUE;
    std::int64_t baseMs_ = 0;
};

// A replayed recording's time: where the camera said the replay begins (asked for at the first
// frame), moved on by the frames' RTP time.
class RecordingTime {
public:
    RecordingTime(AVRational timeBase, std::function<std::int64_t()> start)
        : timeBase_(timeBase), start_(std::move(start)) {}
    std::int64_t of(std::int64_t pts) {
        if (base_ == AV_NOPTS_VALUE) {
            startMs_ = lastMs_ = start_();
            if (pts == AV_NOPTS_VALUE) {
                return lastMs_;
            }
            base_ = pts;
        }
        std::int64_t since = 0;
        if (pts == AV_NOPTS_VALUE || __builtin_sub_overflow(pts, base_, &since) || since < 0) {
            return lastMs_; // (a time stamp that goes back or is missing keeps the last one)
        }
        lastMs_ = startMs_ +
                  std::min<std::int64_t>(av_rescale_q(since, timeBase_, AVRational{1, 1000}), kMaxSpanMs);
        return lastMs_;
    }

private:
    static constexpr std::int64_t kMaxSpanMs = std::int64_t{366} * 86400 * 1000;
    const AVRational timeBase_;
    const std::function<std::int64_t()> start_;
    std::int64_t base_ = AV_NOPTS_VALUE;
    std::int64_t startMs_ = 0;
    std::int64_t lastMs_ = 0;
};

// Our codec of a camera's sound stream; 0 for one we do not carry.
std::uint8_t audioCodecOf(const AVCodecParameters& p) {
    switch (p.codec_id) {
    case AV_CODEC_ID_PCM_MULAW:
        return p.sample_rate == 8000 && p.ch_layout.nb_channels == 1 ? FRAME_CODEC_G711_MULAW : 0;
    case AV_CODEC_ID_PCM_ALAW:
        return p.sample_rate == 8000 && p.ch_layout.nb_channels == 1 ? FRAME_CODEC_G711_ALAW : 0;
    case AV_CODEC_ID_AAC:
        return p.extradata_size >= 2 && p.sample_rate >= 8000 && p.sample_rate <= 96000 ? FRAME_CODEC_AAC : 0;
    default:
        return 0;
    }
}

constexpr auto kCloseTime = std::chrono::seconds(1); // to say goodbye (TEARDOWN) to the server

struct Interrupt {
    const RtspReader::Stop* stop;
    Clock::time_point deadline;
    bool closing = false; // only the deadline ends what the close does
};

int onInterrupt(void* opaque) {
    const auto* i = static_cast<const Interrupt*>(opaque);
    return (!i->closing && (*i->stop)()) || Clock::now() > i->deadline ? 1 : 0;
}

// The NAL unit types of an Annex B buffer that matter here.
bool annexB(const std::uint8_t* d, std::size_t n) {
    return n >= 4 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || (d[2] == 0 && d[3] == 1));
}

std::int64_t wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace

RtspReader::End RtspReader::read(const std::string& url, const std::string& user, const std::string& password,
                                 int streamType, const Stop& stop, const std::function<void()>& opened,
                                 const Deliver& deliver, const Deliver& audio, std::string& error) {
    return run(url, user, password, streamType, stop, opened, deliver, audio, error, nullptr);
}

RtspReader::End RtspReader::replay(const std::string& url, const std::string& user,
                                   const std::string& password, std::int64_t startMs, std::int64_t endMs,
                                   const Stop& stop, const Deliver& deliver, std::string& error) {
    const Span span{startMs, endMs};
    return run(
        url, user, password, 0, stop, [] {}, deliver, {}, error, &span);
}

RtspReader::End RtspReader::run(const std::string& url, const std::string& user, const std::string& password,
                                int streamType, const Stop& stop, const std::function<void()>& opened,
                                const Deliver& deliver, const Deliver& audio, std::string& error,
                                const Span* replay) {
    static std::once_flag bounded;
    std::call_once(bounded, [] { av_max_alloc(kMaxAllocation); });
    const std::unique_ptr<RtspGuard> guard = RtspGuard::start(
        url, user, password, error,
        replay != nullptr ? rtsp::clockRange(replay->startMs, replay->endMs) : std::string());
    if (!guard) {
        return End::Failed;
    }
    Interrupt interrupt{&stop, Clock::now() + kOpenTime};
    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr) {
        error = "out of memory";
        return End::Failed;
    }
    format->interrupt_callback.callback = &onInterrupt;
    format->interrupt_callback.opaque = &interrupt;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rtsp_transport", "tcp", 0);
    av_dict_set(&options, "timeout", "5000000", 0); // µs, every socket operation
    av_dict_set(&options, "allowed_media_types", audio ? "video+audio" : "video", 0);
    av_dict_set(&options, "max_streams", "4", 0); // (the guard passes on three tracks at most)
    av_dict_set(&options, "codec_whitelist",
                audio ? "h264,hevc,mjpeg,pcm_mulaw,pcm_alaw,aac" : "h264,hevc,mjpeg", 0);
    const int openResult = avformat_open_input(&format, guard->url().c_str(), av_find_input_format("rtsp"),
                                               &options); // (frees it on failure)
    av_dict_free(&options);
    if (openResult < 0) {
        switch (guard->refusal()) {
        case RtspGuard::Refusal::Redirect:
            error = "the camera sent the stream to another server (" + guard->refusedLocation() +
                    "), which is not followed with the password";
            return End::Redirected;
        case RtspGuard::Refusal::BasicOnly:
            error = "the camera asks for the password in the clear (RTSP basic authentication), which is "
                    "never sent; set it to digest authentication";
            return End::BasicOnly;
        case RtspGuard::Refusal::None:
            break;
        }
        error = "cannot open the stream: " + avError(openResult);
        if (openResult == AVERROR_HTTP_UNAUTHORIZED || openResult == AVERROR_HTTP_FORBIDDEN) {
            return End::Refused;
        }
        return stop() ? End::Stopped : End::Failed;
    }
    format->probesize = 1 << 20;
    format->max_analyze_duration = 2 * AV_TIME_BASE;
    // The session is ended with the server (a TEARDOWN, within its own short time), also after a
    // stop: a server that never hears of the end may keep sending into a shared pipeline for a
    // client that has gone.
    const auto close = [&] {
        interrupt.closing = true;
        interrupt.deadline = Clock::now() + kCloseTime;
        avformat_close_input(&format);
    };
    // The decoders that probe the streams take no picture larger than a player shows.
    std::vector<AVDictionary*> probeOptions(format->nb_streams, nullptr);
    for (AVDictionary*& o : probeOptions) {
        av_dict_set_int(&o, "max_pixels", kMaxPixels, 0);
        av_dict_set(&o, "threads", "1", 0); // (a probe decodes a picture or two)
    }
    const int probed = avformat_find_stream_info(format, probeOptions.data());
    for (AVDictionary*& o : probeOptions) {
        av_dict_free(&o);
    }
    if (probed < 0) {
        error = "the stream tells nothing of its video";
        close();
        return stop() ? End::Stopped : End::Failed;
    }
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        error = "the stream has no video";
        close();
        return End::Failed;
    }
    const AVStream* video = format->streams[index];
    const AVCodecID codecId = video->codecpar->codec_id;
    const std::optional<media::VideoCodec> videoCodec =
        codecId == AV_CODEC_ID_H264    ? std::optional(media::VideoCodec::H264)
        : codecId == AV_CODEC_ID_HEVC  ? std::optional(media::VideoCodec::H265)
        : codecId == AV_CODEC_ID_MJPEG ? std::optional(media::VideoCodec::Mjpeg)
                                       : std::nullopt;
    if (!videoCodec) {
        error = std::string("video in ") + avcodec_get_name(codecId);
        close();
        return End::Unsupported;
    }
    // The sound, when asked for and in a codec we carry.
    int audioIndex = audio ? av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
    const std::uint8_t audioCodec =
        audioIndex >= 0 ? audioCodecOf(*format->streams[audioIndex]->codecpar) : 0;
    if (audioCodec == 0) {
        audioIndex = -1;
    }
    std::vector<std::uint8_t> parameterSets;
    if (annexB(video->codecpar->extradata,
               static_cast<std::size_t>(std::max(video->codecpar->extradata_size, 0)))) {
        parameterSets.assign(video->codecpar->extradata,
                             video->codecpar->extradata + video->codecpar->extradata_size);
    }
    opened();
    AVPacket* packet = av_packet_alloc();
    std::vector<std::uint8_t> frame;
    std::uint32_t sequence = 0;
    std::uint32_t audioSequence = 0;
    WallTime videoTime(video->time_base);
    // Where the recorder says the replay begins, believed near the moment asked for (it begins
    // at a key frame) and not otherwise.
    RecordingTime recordingTime(video->time_base, [&] {
        const std::int64_t asked = replay != nullptr ? replay->startMs : 0;
        const std::int64_t said = guard->replayStart().value_or(asked);
        return said >= asked - kReplayStartSlackMs && said <= asked + kReplayStartSlackMs ? said : asked;
    });
    WallTime audioTime(audioIndex >= 0 ? format->streams[audioIndex]->time_base : AVRational{1, 8000});
    bool waitKey = true; // a decoder starts at a key frame, and starts again there after a gap
    End end = End::Failed;
    interrupt.deadline = Clock::now() + kReadTime;
    while (packet != nullptr) {
        const int r = av_read_frame(format, packet);
        if (r < 0) {
            end = stop() ? End::Stopped : replay != nullptr && r == AVERROR_EOF ? End::Finished : End::Failed;
            error = r == AVERROR_EOF ? "the stream ended" : avError(r);
            break;
        }
        if (packet->stream_index == audioIndex && packet->size > 0) {
            const AVCodecParameters& a = *format->streams[audioIndex]->codecpar;
            std::uint8_t adts[7];
            const bool aac = audioCodec == FRAME_CODEC_AAC;
            const std::size_t prefix = aac ? sizeof adts : 0;
            const auto size = static_cast<std::size_t>(packet->size);
            if (prefix + size <= kMaxAudioFrame &&
                (!aac ||
                 media::adtsHeader(a.extradata, static_cast<std::size_t>(a.extradata_size), size, adts))) {
                const std::int64_t ms = audioTime.of(packet->pts, wallMs());
                FrameHeader h{};
                h.codec = audioCodec;
                h.version = 1;
                h.frameType = FRAME_TYPE_AUDIO;
                h.frameSeconds = static_cast<std::uint32_t>(ms / 1000);
                h.frameMillis = static_cast<std::uint16_t>(ms % 1000);
                h.frameSequence = audioSequence++;
                h.payloadLength = static_cast<std::uint32_t>(prefix + size);
                h.sampleRate = static_cast<std::uint32_t>(a.sample_rate);
                frame.resize(sizeof h + prefix + size);
                std::memcpy(frame.data(), &h, sizeof h);
                std::memcpy(frame.data() + sizeof h, adts, prefix);
                std::memcpy(frame.data() + sizeof h + prefix, packet->data, size);
                av_packet_unref(packet);
                audio(frame.data(), frame.size());
                continue;
            }
        }
        if (packet->stream_index != index || packet->size <= 0) {
            av_packet_unref(packet);
            continue;
        }
        const auto size = static_cast<std::size_t>(packet->size);
        const bool mjpeg = *videoCodec == media::VideoCodec::Mjpeg;
        const media::NalScan nals =
            mjpeg ? media::NalScan{} : media::scanNals(packet->data, size, *videoCodec);
        const bool key = mjpeg || nals.randomAccess;
        const std::size_t prefix = key && !mjpeg && !nals.parameterSets ? parameterSets.size() : 0;
        if (prefix + size > proto::kMaxFramePayload) {
            av_packet_unref(packet); // no player takes it: the next key frame starts again
            waitKey = true;
            continue;
        }
        if (waitKey && !key) {
            av_packet_unref(packet);
            continue;
        }
        waitKey = false;
        const std::int64_t ms =
            replay != nullptr ? recordingTime.of(packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts)
                              : videoTime.of(packet->pts, wallMs());
        FrameHeader h{};
        h.codec = media::headerCodecOf(*videoCodec);
        h.keyFrame = key ? 1 : 0;
        h.streamType = static_cast<std::uint8_t>(streamType);
        h.version = 1;
        h.frameType = key ? FRAME_TYPE_VIDEO_KEY : FRAME_TYPE_VIDEO;
        h.frameSeconds = static_cast<std::uint32_t>(ms / 1000);
        h.frameMillis = static_cast<std::uint16_t>(ms % 1000);
        h.frameSequence = sequence++;
        h.payloadLength = static_cast<std::uint32_t>(prefix + size);
        h.width = static_cast<std::uint16_t>(std::clamp(video->codecpar->width, 0, 65535));
        h.height = static_cast<std::uint16_t>(std::clamp(video->codecpar->height, 0, 65535));
        frame.resize(sizeof h + prefix + size);
        std::memcpy(frame.data(), &h, sizeof h);
        if (prefix != 0) {
            std::memcpy(frame.data() + sizeof h, parameterSets.data(), prefix);
        }
        std::memcpy(frame.data() + sizeof h + prefix, packet->data, size);
        av_packet_unref(packet);
        if (stop()) {
            end = End::Stopped; // (FFmpeg hands out what it holds without asking)
            break;
        }
        if (replay != nullptr && ms >= replay->endMs) {
            end = End::Finished; // (a recorder that sends past the span asked)
            break;
        }
        deliver(frame.data(), frame.size());
        interrupt.deadline = Clock::now() + kReadTime; // (only a picture keeps the stream alive)
    }
    av_packet_free(&packet);
    close();
    return end;
}

} // namespace hl
