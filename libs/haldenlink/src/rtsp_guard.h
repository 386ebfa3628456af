// A relay on 127.0.0.1 between one of our RTSP clients (FFmpeg's for video, GStreamer's for talk)
// and a camera, that keeps the user's credentials to itself. The client is given the guard's own
// URL, without credentials, with a random token in its path that a connection's first request must
// carry (another local process that finds the port gets nothing); each connection is carried on a
// connection of the guard's to the host and port of the camera's URL, and to no other: request URLs
// that name the guard, or any other server (a description may), go to the camera's. Messages are
// read strictly (an exact "RTSP/1.x NNN" or "METHOD URI RTSP/1.x" first line, CR LF line ends, one
// Content-Length) and sent on as the guard read them; anything else ends the connection. When the camera asks
// for authentication the guard answers with digest (MD5) and sends the request again; a camera that offers
// only basic authentication (the password in the clear) is not answered, and a redirect to any other host or
// port is not passed on (the client sees a failure and refusal() says which). A session
// description keeps only its first video, sound and back-channel tracks. Interleaved RTP and
// RTCP pass through unchanged in both directions. Bounds: 4 connections at once and 16 over the
// guard's life, a request or answer head of 16 KiB and body of 64 KiB, 1 MiB waiting towards the
// client and 64 KiB towards the camera (the other side is no longer read meanwhile), 5 s to reach
// the camera.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace hl {

class RtspGuard {
public:
    enum class Refusal {
        None,
        Redirect,  // the camera sent the client to another server
        BasicOnly, // the camera asked for basic authentication and offered nothing else
    };

    // A guard for the stream at `url` (rtsp://host[:port]/path, without credentials); nullptr when
    // the URL names no RTSP server or no loopback port can be had (`error` says which). With a
    // clock range ("clock=…-…", rtsp::clockRange) the stream is a recording replayed as ONVIF
    // replays it: every DESCRIBE, SETUP and PLAY says "Require: onvif-replay", and a PLAY asks for
    // that range, as fast as the client reads ("Rate-Control: no"), whatever range it named.
    static std::unique_ptr<RtspGuard> start(const std::string& url, const std::string& user,
                                            const std::string& password, std::string& error,
                                            const std::string& replayRange = {});
    ~RtspGuard();
    RtspGuard(const RtspGuard&) = delete;
    RtspGuard& operator=(const RtspGuard&) = delete;

    // The URL the client opens: the camera's path on the guard's port of 127.0.0.1.
    const std::string& url() const { return url_; }
    Refusal refusal() const;
    // Where a refused redirect pointed (printable, bounded), for a log.
    std::string refusedLocation() const;
    // Where the camera said the replay begins (its answer to the PLAY), in milliseconds since
    // 1970; nothing before that answer, or when it said nothing that could be read.
    std::optional<std::int64_t> replayStart() const;

    struct State;

private:
    RtspGuard() = default;
    std::unique_ptr<State> state_;
    std::string url_;
    std::thread thread_;
};

} // namespace hl
