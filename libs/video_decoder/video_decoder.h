// Decodes H.264 (Annex B) or Motion JPEG frames with libavcodec, one thread, low delay: the one
// video decoder of the player library and the download writer.
#pragma once

#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace media {

class VideoDecoder {
public:
    VideoDecoder() = default;
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Decodes one frame; the picture when one came out (owned by the decoder, valid until the
    // next call), null otherwise.
    const AVFrame* decode(const std::uint8_t* data, std::size_t length, bool mjpeg);

private:
    bool openFor(bool mjpeg);
    void release();

    AVCodecContext* context_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool mjpeg_ = false;
};

} // namespace media
