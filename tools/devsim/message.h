// Messages a device sends, built once and shared by every session that sends them.
#pragma once

#include "frame_header.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace devsim {

using Message = std::shared_ptr<const std::vector<std::uint8_t>>;

Message makeMessage(std::uint16_t type, std::uint32_t tag, const void* payload = nullptr,
                    std::size_t length = 0);

// Wall-clock time stamp of a frame: seconds and milliseconds.
struct FrameTime {
    std::uint32_t seconds = 0;
    std::uint16_t millis = 0;
};
FrameTime frameTimeNow();

FrameHeader videoHeader(int streamType, std::uint8_t codec, bool key, std::uint32_t sequence, FrameTime time,
                        int width, int height, std::size_t payloadLength);
FrameHeader audioHeader(std::uint32_t sequence, FrameTime time, std::size_t payloadLength);

// A MEDIA message (live video or audio): header and payload in one buffer.
Message makeMediaMessage(bool audio, const FrameHeader& header, const std::uint8_t* payload);

} // namespace devsim
