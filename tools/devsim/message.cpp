/*
 * Builds the byte buffers a device sends: a protocol header and its payload in one vector, held
 * through a shared pointer so one built message can be queued to many sessions. A video or audio
 * source fills a FrameHeader with videoHeader or audioHeader, using a wall-clock stamp from
 * frameTimeNow and its own sequence, and then wraps the header and the frame bytes with
 * makeMediaMessage.
 */
#include "message.h"

#include "protocol.h"

#include <cstring>
#include <ctime>

namespace devsim {

Message makeMessage(std::uint16_t type, std::uint32_t tag, const void* payload, std::size_t length) {
    // The buffer holds kHeaderSize + length bytes; the header's length field counts the payload
    // only, and the tag is written as given.
    auto m = std::make_shared<std::vector<std::uint8_t>>(hl::proto::kHeaderSize + length);
    hl::proto::encodeHeader(m->data(), type, static_cast<std::uint32_t>(length), tag);
    // Skipping the copy for zero length lets payload be null, which is the default.
    if (length != 0) {
        std::memcpy(m->data() + hl::proto::kHeaderSize, payload, length);
    }
    return m;
}

FrameTime frameTimeNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Milliseconds are whole: 999 999 999 ns gives 999. Seconds are cut to 32 bits.
    return {static_cast<std::uint32_t>(ts.tv_sec), static_cast<std::uint16_t>(ts.tv_nsec / 1000000)};
}

FrameHeader videoHeader(int streamType, std::uint8_t codec, bool key, std::uint32_t sequence, FrameTime time,
                        int width, int height, std::size_t payloadLength) {
    // Value-initialised, so every field not set below is zero, such as sampleRate for video.
    FrameHeader h{};
    h.codec = codec;
    h.keyFrame = key ? 1 : 0;
    h.streamType = static_cast<std::uint8_t>(streamType);
    h.version = 1;
    // The key flag decides both keyFrame and frameType.
    h.frameType = key ? FRAME_TYPE_VIDEO_KEY : FRAME_TYPE_VIDEO;
    h.frameMillis = time.millis;
    h.frameSeconds = time.seconds;
    h.frameSequence = sequence;
    h.payloadLength = static_cast<std::uint32_t>(payloadLength);
    h.width = static_cast<std::uint16_t>(width);
    h.height = static_cast<std::uint16_t>(height);
    return h;
}

FrameHeader audioHeader(std::uint32_t sequence, FrameTime time, std::size_t payloadLength) {
    FrameHeader h{};
    // Audio is always IMA ADPCM at 8000 Hz; streamType, width and height stay zero.
    h.codec = FRAME_CODEC_IMA_ADPCM;
    h.version = 1;
    h.frameType = FRAME_TYPE_AUDIO;
    h.frameMillis = time.millis;
    h.frameSeconds = time.seconds;
    h.frameSequence = sequence;
    h.payloadLength = static_cast<std::uint32_t>(payloadLength);
    h.sampleRate = 8000;
    return h;
}

Message makeMediaMessage(bool audio, const FrameHeader& header, const std::uint8_t* payload) {
    // The MEDIA payload is the FrameHeader struct as raw bytes, followed by header.payloadLength
    // bytes that payload must hold.
    const std::size_t length = sizeof header + header.payloadLength;
    auto m = std::make_shared<std::vector<std::uint8_t>>(hl::proto::kHeaderSize + length);
    // The tag is 1 for audio and 0 for video.
    hl::proto::encodeHeader(m->data(), hl::proto::kMedia, static_cast<std::uint32_t>(length), audio ? 1 : 0);
    std::memcpy(m->data() + hl::proto::kHeaderSize, &header, sizeof header);
    std::memcpy(m->data() + hl::proto::kHeaderSize + sizeof header, payload, header.payloadLength);
    return m;
}

} // namespace devsim
