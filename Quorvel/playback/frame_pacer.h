// The pace of a remote playback: a recorded file arrives as fast as the device sends it, and each
// video frame waits, before it is shown, the time between its time stamp and the one before it.
#pragma once

#include "frame_header.h"

#include <cstdint>
#include <optional>

namespace quorvel {

// The header of a frame (type, time stamp, sequence); nothing for a frame shorter than it.
std::optional<FrameHeader> frameHeaderOf(const unsigned char* frame, int length);

class FramePacer {
public:
    static constexpr int kDefaultWaitMs = 40; // the first frame, and after a gap in the sequence
    static constexpr int kMaxWaitMs = 1000;   // time stamps that jump never hold the delivery long

    // A new playback: the next video frame waits the default.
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
