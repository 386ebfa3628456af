/*
 * Builds an FFmpeg encoder for one stream format and turns raw YUV 4:2:0 pictures into compressed
 * frames. streamFormat picks the size, bit rate and key interval for each stream type. The
 * constructor chooses Motion JPEG, libx265 or libx264, sets up rate control and opens the codec;
 * if anything fails, error_ is set and context_ stays null. encode wraps the caller's planes in a
 * reused AVFrame, sends it, and collects every packet the codec returns into one buffer.
 */
#include "video_encoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace devsim {

// Any type other than 0, 2 and 3 falls back to the sub stream, so unknown input comes back as type
// 1. Type 3 ignores h265.
StreamFormat streamFormat(int streamType, bool h265) {
    switch (streamType) {
    case 0:
        return {0, 1280, 720, false, 2000, 50, h265};
    case 2:
        return {2, 352, 288, false, 500, 50, h265};
    case 3:
        return {3, 640, 480, true, 0, 1, false};
    default:
        return {1, 640, 360, false, 1000, 50, h265};
    }
}

VideoEncoder::VideoEncoder(const StreamFormat& format) : format_(format) {
    const AVCodec* codec = format.mjpeg  ? avcodec_find_encoder(AV_CODEC_ID_MJPEG)
                           : format.h265 ? avcodec_find_encoder_by_name("libx265")
                                         : avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) {
        error_ = format.mjpeg  ? "no Motion JPEG encoder"
                 : format.h265 ? "no libx265 encoder"
                               : "no libx264 encoder";
        return;
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = format.width;
    c->height = format.height;
    c->time_base = AVRational{1, kFramesPerSecond};
    c->framerate = AVRational{kFramesPerSecond, 1};
    c->thread_count = 1;
    AVDictionary* options = nullptr;
    if (format.mjpeg) {
        c->pix_fmt = AV_PIX_FMT_YUVJ420P;
        c->flags |= AV_CODEC_FLAG_QSCALE;
        // Motion JPEG uses a fixed quantiser of 10 instead of a bit rate. FF_QP2LAMBDA converts
        // that quantiser into the lambda units global_quality expects.
        c->global_quality = FF_QP2LAMBDA * 10;
    } else {
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->bit_rate = static_cast<std::int64_t>(format.bitrateKbps) * 1000;
        // Peaks may reach 1.5 times the target over a one-second buffer. For example, 1000 kbps
        // gives a 1,500,000 bit/s cap and a 1,000,000-bit buffer.
        c->rc_max_rate = c->bit_rate * 3 / 2;
        c->rc_buffer_size = static_cast<int>(c->bit_rate);
        c->gop_size = format.keyInterval;
        c->max_b_frames = 0;
        av_dict_set(&options, "tune", "zerolatency", 0);
        // Makes a key frame forced by encode come out as an IDR frame, where a decoder can start.
        av_dict_set(&options, "forced-idr", "1", 0);
        if (format.h265) {
            av_dict_set(&options, "preset", "ultrafast", 0);
            const std::string params =
                "keyint=" + std::to_string(format.keyInterval) +
                ":scenecut=0:repeat-headers=1:bframes=0:log-level=error:pools=1:frame-threads=1";
            av_dict_set(&options, "x265-params", params.c_str(), 0);
        } else {
            av_dict_set(&options, "preset", "veryfast", 0);
            av_dict_set(&options, "x264-params", "scenecut=0:repeat-headers=1:annexb=1", 0);
        }
    }
    const int opened = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    if (opened < 0) {
        error_ = "cannot open the video encoder";
        avcodec_free_context(&c);
        return;
    }
    // context_ is set only after the open succeeds, so usable() reports false on every failure
    // path above.
    context_ = c;
    frame_ = av_frame_alloc();
    frame_->format = c->pix_fmt;
    frame_->width = c->width;
    frame_->height = c->height;
    packet_ = av_packet_alloc();
}

VideoEncoder::~VideoEncoder() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
}

EncodedFrame VideoEncoder::encode(const YuvImage& picture, bool forceKey) {
    EncodedFrame out;
    // A closed encoder, or a picture whose size differs from the format, yields an empty frame;
    // nothing is scaled.
    if (context_ == nullptr || picture.width != format_.width || picture.height != format_.height) {
        return out;
    }
    frame_->data[0] = const_cast<std::uint8_t*>(picture.y.data());
    frame_->data[1] = const_cast<std::uint8_t*>(picture.u.data());
    frame_->data[2] = const_cast<std::uint8_t*>(picture.v.data());
    // The frame points at the picture's own planes. Each row is exactly width bytes for Y and
    // chromaWidth bytes for U and V, with no padding.
    frame_->linesize[0] = picture.width;
    frame_->linesize[1] = picture.chromaWidth();
    frame_->linesize[2] = picture.chromaWidth();
    frame_->pts = pts_++;
    frame_->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(context_, frame_) < 0) {
        return out;
    }
    // Drains every packet that is ready into one buffer and marks the result key if any packet was
    // flagged. The buffer stays empty while the codec still holds the frame.
    while (avcodec_receive_packet(context_, packet_) == 0) {
        out.data.insert(out.data.end(), packet_->data, packet_->data + packet_->size);
        out.key = out.key || (packet_->flags & AV_PKT_FLAG_KEY) != 0;
        av_packet_unref(packet_);
    }
    return out;
}

} // namespace devsim
