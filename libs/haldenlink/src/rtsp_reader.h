// The live video and sound of a camera over RTSP, through FFmpeg's RTSP client (libavformat), over
// TCP: each video frame as our frame (a FrameHeader and the payload), H.264 or H.265 in Annex B
// with the stream's parameter sets in front of every key frame that lacks them, or a JPEG
// picture, from a key frame on; each sound packet (G.711 µ-law or A-law, or AAC with an ADTS
// header made from the stream's configuration) as an audio frame. Time stamps come from the RTP
// clocks, placed on the wall clock at each stream's first packet. Nothing waits without bound: the
// opening has its time limit, and so has every stretch without a picture (sound does not keep a
// stream alive); `stop` ends a read at once. A server's bytes are bounded too: only video and sound
// are set up, only those codecs are probed, pictures at most 8192 × 4320, video frames at most
// 2 MiB, sound frames at most 8 KiB, and no single allocation of FFmpeg's beyond 64 MiB.
// FFmpeg never holds the credentials: it talks to the camera through an RtspGuard, which answers
// digest authentication itself, never basic, and follows no redirect to another server.
// The same client replays recordings (ONVIF's replay), stamped with their recording time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace hl {

class RtspReader {
public:
    enum class End {
        Stopped,     // stop() said so
        Failed,      // could not open, or the stream ended, broke or brought no picture in time
        Refused,     // the server refused the user or password
        Unsupported, // the camera's video is in a codec our player does not take
        Redirected,  // the camera sent us to another server, which was not followed
        BasicOnly,   // the camera asked for the password in the clear (basic authentication)
        Finished     // a replay: the server sent all it had of the span
    };
    using Stop = std::function<bool()>;
    using Deliver = std::function<void(const std::uint8_t* frame, std::size_t length)>;

    // Reads the stream at `url` (rtsp://, without credentials) as `user`, delivering each video
    // frame as one of `streamType`, and each sound frame to `audio` when it is given, until stop()
    // or the end; `opened` is called once the stream plays. `error` says why it ended.
    static End read(const std::string& url, const std::string& user, const std::string& password,
                    int streamType, const Stop& stop, const std::function<void()>& opened,
                    const Deliver& deliver, const Deliver& audio, std::string& error);

    // Replays a recording's span (milliseconds since 1970) from the replay address `url` as ONVIF
    // recorders serve it (through a guard that asks for the span in clock time, as fast as the
    // frames are taken): each video frame as one of stream type 0 stamped with its recording
    // time (where the camera said the replay begins, moved on by the frame's RTP time), until
    // stop(), the end of the span, or a failure.
    static End replay(const std::string& url, const std::string& user, const std::string& password,
                      std::int64_t startMs, std::int64_t endMs, const Stop& stop, const Deliver& deliver,
                      std::string& error);

private:
    struct Span {
        std::int64_t startMs;
        std::int64_t endMs;
    };
    static End run(const std::string& url, const std::string& user, const std::string& password,
                   int streamType, const Stop& stop, const std::function<void()>& opened,
                   const Deliver& deliver, const Deliver& audio, std::string& error, const Span* replay);
};

} // namespace hl
