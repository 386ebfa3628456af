// AviWriter: one download in the making. The frames of a device's recording, as the network
// library delivers them (frame header and payload), become an AVI file through the suite's one
// AVI writer: the video frames unchanged as stream 0, the ADPCM sound decoded to 16-bit PCM as
// stream 1. Every frame takes its place by its own time stamp, so the file keeps the recording's
// time whether the network delivers fast, slowly or in bursts. The picture size comes from
// decoding the video; a video frame that does not decode is not written. The frame rate is read
// from the first frames' time stamps (the rate given at construction when they do not tell it).
// When the picture size changes the written part is closed and the download goes on in a further
// file beside it ("A.avi", "A_2.avi", …).
#pragma once

#include "audio_decoder.h"
#include "avi_file.h"
#include "frame_timeline.h"
#include "video_decoder.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class AviWriter {
public:
    // At most this many files per download: a device whose picture size keeps changing fills no
    // folder with files.
    static constexpr int kMaxParts = 16;

    // framesPerSecond: taken when the time stamps do not tell the rate; mjpeg: the video's codec
    // when a frame's header names none.
    AviWriter(int framesPerSecond, bool mjpeg);
    ~AviWriter(); // closes
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // folder: where the files go (created when the first one is); fileName: the first file's
    // finished name. Each file is written under its unfinished name ("A.avi.part"); its owner
    // gives it the finished one once the whole recording has come. The unfinished files of an
    // earlier try are replaced when the first file is made.
    void setNames(const std::string& folder, const std::string& fileName);
    // One frame (any thread, one call at a time with the others).
    void feed(const std::uint8_t* frame, int length);
    // Writes what waits and closes the open file with its index; true when every file that was
    // begun has been written whole (false also when nothing could be written at all).
    bool close();

    // The files begun so far, in order (full paths, under their unfinished names).
    std::vector<std::string> files() const;

private:
    struct Pending {
        std::vector<std::uint8_t> payload;
        std::int64_t timeMs = 0;
        std::uint32_t sequence = 0;
        bool video = false;
        bool key = false;
        media::VideoCodec codec = media::VideoCodec::H264;
        std::uint8_t audioCodec = 0;
    };

    void feedVideo(Pending frame);
    void feedAudio(Pending frame);
    // Before a file opens its first frames wait, until they tell the frame rate.
    void hold(Pending frame);
    int rateOfHeld() const;
    void openWithHeld();
    bool openPart();
    void closePart();
    void releaseLock();
    void writeVideo(const Pending& frame);
    void writeAudio(const Pending& frame);

    mutable std::mutex mutex_;
    const int defaultRate_;
    const bool mjpeg_;
    std::string folder_;
    std::string fileName_;
    media::VideoDecoder decoder_;
    avi::AviFile file_;
    media::AudioDecoder audioDecoder_;
    std::optional<avi::FrameTimeline> timeline_;
    std::vector<Pending> held_;
    std::size_t heldBytes_ = 0;
    std::size_t heldVideo_ = 0;
    int width_ = 0;
    int height_ = 0;
    media::VideoCodec partCodec_ = media::VideoCodec::H264;
    int rate_ = 0;
    std::vector<std::string> files_;
    bool failed_ = false;
    bool stopped_ = false; // closed, or nothing more can be written
    int lockFd_ = -1;      // the open part, locked
};

} // namespace quorvel
