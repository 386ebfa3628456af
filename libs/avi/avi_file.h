// One AVI file written with libavformat's AVI muxer: the video as stream 0, carrying the encoded
// frames as they came (fourcc "h264" for H.264 and "H265" for H.265 in Annex B, "MJPG" for Motion
// JPEG), and 16-bit PCM
// audio, 8000 Hz mono, as stream 1. The one AVI writing path of the suite (local recordings and
// downloads). Video time stamps count frame periods: a gap in them is filled by the muxer with
// empty chunks, so the file keeps the pace of the frames' own time.
#pragma once

#include "video_codec.h"

#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVStream;
struct AVPacket;

namespace avi {

struct VideoFormat {
    media::VideoCodec codec = media::VideoCodec::H264;
    int width = 0;
    int height = 0;
    int framesPerSecond = 25;
};

class AviFile {
public:
    AviFile() = default;
    ~AviFile();
    AviFile(const AviFile&) = delete;
    AviFile& operator=(const AviFile&) = delete;

    // Creates (or truncates) the file; false when it cannot be written.
    bool open(const std::string& path, const VideoFormat& format);
    bool isOpen() const { return context_ != nullptr; }
    // pts counts frame periods from 0; a pts not above the last one is moved just after it.
    bool writeVideo(const std::uint8_t* data, std::size_t length, std::int64_t pts, bool key);
    // pts counts samples from 0; a pts below the end of the audio so far continues from there, one
    // beyond it is reached with silence (of kMaxSilence samples at the most).
    bool writeAudio(const std::int16_t* samples, std::size_t count, std::int64_t pts);
    // Silence at the end of the audio so far (kMaxSilence samples at the most).
    bool writeSilence(std::size_t count);
    static constexpr std::size_t kMaxSilence = 10 * 8000;
    // Hands what the muxer holds to the system, so that a process killed after this leaves those
    // frames in the file.
    bool flush();
    // Writes the index and closes the file; true when everything was written.
    bool close();

    std::int64_t bytesWritten() const;
    std::int64_t lastVideoPts() const { return lastVideoPts_; }
    std::int64_t audioSamples() const { return audioEnd_; }
    const VideoFormat& format() const { return format_; }

private:
    void release();
    bool writePcm(const std::int16_t* samples, std::size_t count);

    AVFormatContext* context_ = nullptr;
    AVStream* video_ = nullptr;
    AVStream* audio_ = nullptr;
    AVPacket* packet_ = nullptr;
    VideoFormat format_;
    std::int64_t lastVideoPts_ = -1;
    std::int64_t audioEnd_ = 0;
    bool failed_ = false;
};

} // namespace avi
