// One video encoder of a stream type: H.264 with libx264 or H.265 with libx265 (camera-like bit
// rate, no B-frames, zero latency, a key frame every 2 s with its parameter sets in front of it)
// or Motion JPEG.
#pragma once

#include "video_codec.h"
#include "yuv_image.h"

#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace devsim {

struct StreamFormat {
    int streamType = 1;
    int width = 640;
    int height = 360;
    bool mjpeg = false;
    int bitrateKbps = 1000;
    int keyInterval = 50; // frames
    bool h265 = false;    // (not Motion JPEG) H.265 instead of H.264

    media::VideoCodec codec() const {
        return mjpeg ? media::VideoCodec::Mjpeg : h265 ? media::VideoCodec::H265 : media::VideoCodec::H264;
    }
};

// The format of each stream type: 0 main 1280×720, 1 sub 640×360, 2 mobile 352×288 (H.264, or
// H.265 for a camera that sends it), 3 Motion JPEG 640×480; 25 frames per second.
StreamFormat streamFormat(int streamType, bool h265 = false);
constexpr int kFramesPerSecond = 25;

struct EncodedFrame {
    std::vector<std::uint8_t> data;
    bool key = false;
};

class VideoEncoder {
public:
    explicit VideoEncoder(const StreamFormat& format);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    bool usable() const { return context_ != nullptr; }
    const std::string& error() const { return error_; }
    const StreamFormat& format() const { return format_; }
    // Encodes one picture of the format's size (as a key frame when asked); empty data when the
    // encoder has nothing yet.
    EncodedFrame encode(const YuvImage& picture, bool forceKey = false);

private:
    StreamFormat format_;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::int64_t pts_ = 0;
    std::string error_;
};

} // namespace devsim
