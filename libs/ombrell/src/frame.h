// One received frame: its header and its bytes (header and payload), shared between the
// decoding and the recording paths without a further copy.
#pragma once

#include "frame_header.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace ombrell {

struct Frame {
    FrameHeader header{};
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::chrono::steady_clock::time_point arrived;
    std::uint32_t view = 0; // the player's view (counted at every hide) it was queued in

    const std::uint8_t* payload() const { return bytes->data() + sizeof(FrameHeader); }
    std::size_t payloadLength() const { return header.payloadLength; }
    bool audio() const { return header.frameType == FRAME_TYPE_AUDIO; }
    bool video() const { return !audio(); }
    bool key() const { return video() && (header.frameType == FRAME_TYPE_VIDEO_KEY || header.keyFrame != 0); }
    // The frame's own time in milliseconds.
    std::int64_t timeMs() const {
        return static_cast<std::int64_t>(header.frameSeconds) * 1000 + header.frameMillis;
    }
};

// A frame from the bytes a caller hands in: a whole FrameHeader followed by exactly the payload
// it announces (a longer buffer is cut to that length). Nothing for anything else.
inline bool makeFrame(const std::uint8_t* data, int length, Frame& frame) {
    if (data == nullptr || length < static_cast<int>(sizeof(FrameHeader))) {
        return false;
    }
    std::memcpy(&frame.header, data, sizeof frame.header);
    const std::size_t total = sizeof(FrameHeader) + frame.header.payloadLength;
    if (frame.header.payloadLength == 0 || frame.header.payloadLength > 8u * 1024 * 1024 ||
        total > static_cast<std::size_t>(length)) {
        return false;
    }
    frame.bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + total);
    frame.arrived = std::chrono::steady_clock::now();
    return true;
}

} // namespace ombrell
