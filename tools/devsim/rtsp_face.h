// The RTSP face of devsim's cameras: GStreamer's RTSP server (not ours), one per camera on a
// loopback port of its own, serves the camera's live streams at
// rtsp://127.0.0.1:<port>/cam<N>/<stream type> (N from 1), over TCP or UDP as the client asks, to
// a client that logs in with the camera's user and password (HTTP digest), unless the camera has
// no user. Each client has a pipeline of its own, fed from the camera's own
// video source while it plays; its queue is bounded (old frames go first). A camera with sound
// also has an ONVIF audio back-channel (G.711 µ-law, for a client that asks for it with the ONVIF
// Require header), whose sound reaches the camera's talk recording. A camera that keeps
// recordings replays them as an ONVIF recorder does (rtsp_replay.h).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GstRTSPServer GstRTSPServer;
typedef struct _GstRTSPAuth GstRTSPAuth;
typedef struct _GstRTSPMedia GstRTSPMedia;
typedef struct _GstRTSPMediaFactory GstRTSPMediaFactory;
typedef struct _GstElement GstElement;

namespace devsim {

class Publisher;
class RecordingList;
class VideoSource;

class RtspFace {
public:
    // The video source of a camera (0-based) and stream type, or null when it has none; its sound
    // (sent beside every stream of it as G.711 µ-law), or null.
    using SourceOf = std::function<VideoSource*(int camera, int streamType)>;
    using AudioOf = std::function<Publisher*(int camera)>;
    // Where the sound a client sends over a camera's back-channel goes (8000 Hz mono PCM).
    using TalkOf = std::function<void(int camera, const std::int16_t* pcm, std::size_t samples)>;
    // A camera's user and password; an empty user lets anybody in.
    using AccountOf = std::function<std::pair<std::string, std::string>(int camera)>;
    RtspFace(int cameras, SourceOf sourceOf, AudioOf audioOf = {}, TalkOf talkOf = {},
             AccountOf accountOf = {});
    ~RtspFace();
    RtspFace(const RtspFace&) = delete;
    RtspFace& operator=(const RtspFace&) = delete;

    // Listens on 127.0.0.1:port + camera for each camera (0: any free ports); false when it cannot.
    bool start(std::uint16_t port);
    void stop();
    // The camera's port.
    std::uint16_t port(int camera = 0) const;
    // rtsp://127.0.0.1:<port>/cam<camera + 1>
    std::string cameraBase(int camera) const;
    // Clients' pipelines running now.
    int playing() const;
    // Closes the connections of the camera's clients.
    void dropClients(int camera);
    // Whether the camera refuses every login (as if its password had changed).
    void setRefusing(int camera, bool refusing);
    // The recordings a camera replays at rtsp://127.0.0.1:<port>/cam<N>/replay (null: none);
    // set before start.
    using RecordingsOf = std::function<const RecordingList*(int camera)>;
    void setRecordings(RecordingsOf recordingsOf) { recordingsOf_ = std::move(recordingsOf); }
    // Where a camera with recordings replays them; empty for one without.
    std::string replayUri(int camera) const;

private:
    struct Feeder;
    struct Mount {
        RtspFace* face;
        int camera;
        int streamType;
        GstRTSPMediaFactory* factory = nullptr; // a reference of ours, until the face stops
    };
    static void onMediaConfigure(GstRTSPMediaFactory* factory, GstRTSPMedia* media, void* mount);
    static void onMediaUnprepared(GstRTSPMedia* media, void* face);
    static void connectTalk(GstElement* pipeline, const std::shared_ptr<Feeder>& feeder);

    const int cameras_;
    const SourceOf sourceOf_;
    const AudioOf audioOf_;
    const TalkOf talkOf_;
    const AccountOf accountOf_;
    RecordingsOf recordingsOf_;
    std::vector<std::unique_ptr<Mount>> mounts_;
    std::vector<GstRTSPMediaFactory*> replayFactories_; // references of ours, until the face stops
    std::vector<bool> replays_;                         // per camera
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    struct CameraServer {
        GstRTSPServer* server = nullptr;
        GstRTSPAuth* auth = nullptr; // null for a camera without a user
        unsigned sourceId = 0;
        std::uint16_t port = 0;
    };
    std::vector<CameraServer> servers_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable unprepared_;
    std::map<GstRTSPMedia*, std::shared_ptr<Feeder>> feeders_; // each media referenced
};

} // namespace devsim
