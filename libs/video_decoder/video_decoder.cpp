#include "video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace media {

VideoDecoder::~VideoDecoder() {
    release();
}

void VideoDecoder::release() {
    avcodec_free_context(&context_);
    av_frame_free(&picture_);
    av_packet_free(&packet_);
}

bool VideoDecoder::openFor(bool mjpeg) {
    if (context_ != nullptr && mjpeg_ == mjpeg) {
        return true;
    }
    release();
    const AVCodec* codec = avcodec_find_decoder(mjpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_H264);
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
    context_->thread_count = 1;
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(context_, codec, nullptr) < 0) {
        release();
        return false;
    }
    mjpeg_ = mjpeg;
    return true;
}

const AVFrame* VideoDecoder::decode(const std::uint8_t* data, std::size_t length, bool mjpeg) {
    if (!openFor(mjpeg)) {
        return nullptr;
    }
    packet_->data = const_cast<std::uint8_t*>(data);
    packet_->size = static_cast<int>(length);
    int sent = avcodec_send_packet(context_, packet_);
    if (sent == AVERROR(EAGAIN)) {
        // A picture was still waiting: take it out of the way and give the frame again.
        avcodec_receive_frame(context_, picture_);
        sent = avcodec_send_packet(context_, packet_);
    }
    if (sent < 0) {
        return nullptr;
    }
    // Low delay and no B-frames: one frame in, at most one picture out.
    return avcodec_receive_frame(context_, picture_) == 0 ? picture_ : nullptr;
}

} // namespace media
