// The pace of a remote playback: a recorded file arrives as fast as the device sends it, and each
// video frame waits, before it is shown, the time between its time stamp and the one before it.
#pragma once

#include <cstdint>
#include <optional>

namespace quorvel {

// The fields of a frame's 32-byte header that the pacing reads (little-endian).
struct FrameStamp {
    std::uint8_t type = 0;    // 6 audio, 16 passed on without pacing, anything else video
    std::uint16_t millis = 0; // 0 to 999
    std::uint32_t seconds = 0;
    std::uint32_t sequence = 0; // consecutive frames differ by 1
};
constexpr int kFrameHeaderBytes = 32;
constexpr std::uint8_t kAudioFrame = 6, kUnpacedFrame = 16;

// Nothing for a frame shorter than its header.
std::optional<FrameStamp> frameStamp(const unsigned char* frame, int length);

class FramePacer {
public:
    static constexpr int kDefaultWaitMs = 40; // the first frame, and after a gap in the sequence
    static constexpr int kMaxWaitMs = 1000;   // time stamps that jump never hold the delivery long

    // A new playback (or a new position): the next video frame waits the default.
    void reset() { interval_ = 0; }
    // The wait before the frame is shown, 0 to 1000 ms: the time stamp difference to the last
    // video frame when the sequence numbers are consecutive, else 40 ms; 0 for audio, for frames
    // passed on without pacing and for frames shorter than a header (which change nothing).
    int waitFor(const unsigned char* frame, int length);

private:
    int interval_ = 0;
    std::uint32_t lastSeconds_ = 0;
    std::uint16_t lastMillis_ = 0;
    std::uint32_t lastSequence_ = 0;
};

} // namespace quorvel
