#include "video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace media {

namespace {
// No picture larger than this is decoded, whatever size a device announced: a peer that sends
// pictures of gigapixels is refused before their memory is taken.
constexpr std::int64_t kMaxPixels = 8192 * 4320;
} // namespace

VideoDecoder::~VideoDecoder() {
    release();
}

void VideoDecoder::release() {
    avcodec_free_context(&context_);
    av_frame_free(&picture_);
    av_packet_free(&packet_);
}

bool VideoDecoder::openFor(VideoCodec wanted) {
    if (context_ != nullptr && codec_ == wanted) {
        return true;
    }
    release();
    const AVCodec* codec = avcodec_find_decoder(wanted == VideoCodec::Mjpeg  ? AV_CODEC_ID_MJPEG
                                                : wanted == VideoCodec::H265 ? AV_CODEC_ID_HEVC
                                                                             : AV_CODEC_ID_H264);
    if (codec == nullptr) {
        return false;
    }
    context_ = avcodec_alloc_context3(codec);
    picture_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (context_ == nullptr || picture_ == nullptr || packet_ == nullptr) {
        release();
        return false;
    }
    context_->max_pixels = kMaxPixels;
    context_->skip_loop_filter = skipLoopFilter_ ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
    context_->thread_count = threads_;
    if (threads_ > 1) {
        context_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    } else {
        context_->flags |= AV_CODEC_FLAG_LOW_DELAY; // (frame threads need it off)
    }
    if (avcodec_open2(context_, codec, nullptr) < 0) {
        release();
        return false;
    }
    codec_ = wanted;
    return true;
}

void VideoDecoder::flush() {
    if (context_ != nullptr) {
        avcodec_flush_buffers(context_);
    }
}

void VideoDecoder::skipLoopFilter(bool skip) {
    if (skip != skipLoopFilter_) {
        skipLoopFilter_ = skip;
        if (context_ != nullptr) {
            context_->skip_loop_filter = skip ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
        }
    }
}

void VideoDecoder::setThreads(int threads) {
    if (threads != threads_) {
        threads_ = threads;
        release();
    }
}

const AVFrame* VideoDecoder::decode(const std::uint8_t* data, std::size_t length, VideoCodec codec,
                                    std::int64_t stamp) {
    failed_ = true;
    if (!openFor(codec)) {
        return nullptr;
    }
    packet_->data = const_cast<std::uint8_t*>(data);
    packet_->size = static_cast<int>(length);
    packet_->pts = stamp;
    int sent = avcodec_send_packet(context_, packet_);
    bool waiting = false;
    if (sent == AVERROR(EAGAIN)) {
        // A picture was still waiting: it is this call's picture, and the frame goes in after it.
        waiting = avcodec_receive_frame(context_, picture_) == 0;
        sent = avcodec_send_packet(context_, packet_);
    }
    if (sent < 0) {
        return waiting ? picture_ : nullptr;
    }
    failed_ = false;
    if (waiting) {
        return picture_;
    }
    // No B-frames: one frame in, at most one picture out (later by the threads' frames).
    const int received = avcodec_receive_frame(context_, picture_);
    failed_ = received < 0 && received != AVERROR(EAGAIN);
    return received == 0 ? picture_ : nullptr;
}

} // namespace media
