// Talk to a camera over its ONVIF audio back-channel: an RTSP session of its own through
// GStreamer's RTSP client (rtspsrc, which asks for the back-channel with the ONVIF Require header),
// over TCP, that sets up only the camera's send-only sound stream (not its picture or sound). Our
// talk audio (8000 Hz mono PCM) goes to it as G.711 µ-law or A-law in RTP, whichever of the two the
// camera offers first; a camera that offers neither, or no back-channel at all, is not talked to.
// Every request goes to the server of the URL, through an RtspGuard that keeps the credentials (digest
// only, never basic): a camera that names another server (in its description or a redirect) is not
// followed there. Nothing waits without bound: the
// opening has its time limit and a `stop` that ends it at once; a send never blocks (at most about
// 2 s of sound is held, the newest dropped); a session the camera closes is noticed at the next send.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace hl {

class RtspTalk {
public:
    enum class Opened {
        Yes,
        NoBackChannel, // the camera offers no back-channel in G.711 (or one on another server)
        Refused,       // the user or password
        Failed         // no answer in time, or the session broke, or stop() said so
    };

    RtspTalk();
    ~RtspTalk();
    RtspTalk(const RtspTalk&) = delete;
    RtspTalk& operator=(const RtspTalk&) = delete;

    // Opens the back-channel of the stream at `url` (rtsp://, without credentials) within `timeout`.
    Opened open(const std::string& url, const std::string& user, const std::string& password,
                std::chrono::milliseconds timeout, const std::function<bool()>& stop);
    // Sends sound; false once the session has broken.
    bool send(const std::int16_t* pcm, std::size_t samples);
    // Whether the session still runs.
    bool healthy();
    void close();

private:
    struct Pipelines;
    std::unique_ptr<Pipelines> p_;
};

} // namespace hl
