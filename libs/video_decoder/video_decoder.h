// Decodes H.264 or H.265 (Annex B) or Motion JPEG frames with libavcodec: the one video decoder of the
// player library and the download writer. One thread and low delay by default; with more threads
// frames decode in parallel and each picture comes one frame later per extra thread. Pictures larger
// than 8192 × 4320 pixels are refused (the frame fails).
#pragma once

#include "video_codec.h"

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
    // `stamp` goes with the frame through the decoder: the picture's pts is the stamp of the frame
    // it is the picture of (later by the threads' frames).
    const AVFrame* decode(const std::uint8_t* data, std::size_t length, VideoCodec codec,
                          std::int64_t stamp = 0);
    // Whether the last decode() was refused by the decoder (not only without a picture yet).
    bool failed() const { return failed_; }
    // The threads of the next decoder: the decoder begins anew (give it a key frame next).
    void setThreads(int threads);
    // Drops what the decoder holds (with threads, a picture of an earlier frame); the next frame
    // should be a key frame.
    void flush();
    int threads() const { return threads_; }
    // Decodes without the deblocking filter (cheaper; the blocks show in a picture seen at full
    // size), from the next frame on.
    void skipLoopFilter(bool skip);

private:
    bool openFor(VideoCodec codec);
    void release();

    AVCodecContext* context_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
    VideoCodec codec_ = VideoCodec::H264;
    bool failed_ = false;
    bool skipLoopFilter_ = false;
    int threads_ = 1;
};

} // namespace media
