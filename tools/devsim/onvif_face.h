// The ONVIF face of a virtual camera: its device, media, PTZ, imaging and event services (and,
// for a camera that keeps recordings, the search, recording and replay services) as SOAP over
// HTTP on a loopback port of its own (libmicrohttpd), so that a client of the standard transport (ours or
// another's) finds, logs into and asks a camera that nobody has to own. Every request but the
// clock needs a WS-Security UsernameToken of the camera's user, made within five minutes of the
// camera's clock; with httpDigest the camera asks for HTTP digest authentication first, and a
// request that passed it needs no token.
#pragma once

#include "onvif_pull_points.h"
#include "onvif_recorder.h"
#include "onvif_reply.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

struct MHD_Daemon;

namespace devsim {

// What the PTZ service does to the camera behind the face (no PTZ service when ptz is unset).
struct OnvifCameraHooks {
    std::function<void(int)> ptz;                        // one of our PTZ command numbers
    std::function<void(int)> zoom;                       // 1 in, -1 out, 0 stop
    std::function<std::array<bool, 16>()> storedPresets; // presets 1 to 16
    // Picture levels 0 to 255 (the imaging service shows them as 0 to 100); no imaging service
    // when unset. The setting is our picture setting's number (1 brightness, 2 contrast, 8 saturation).
    std::function<std::array<int, 3>()> pictureLevels; // brightness, contrast, saturation
    std::function<void(int setting, int level)> setPicture;
    // The camera's clock: UTC and its zone in minutes east of UTC (unset: the machine's clock with
    // the config's offset, in UTC); a set that the camera refuses returns false.
    std::function<std::pair<std::time_t, int>()> clock;
    std::function<bool(std::time_t utc, int zoneMinutes)> setClock;
    // The recordings the camera keeps, in time order (no recorder services when unset).
    OnvifRecorder::Source recordings;
};

struct OnvifFaceConfig {
    std::string name = "Camera 1";
    std::string user = "admin";
    std::string password = "admin";
    std::string hardware = "devsim";
    std::uint16_t httpPort = 0;          // 0: any free port
    std::uint32_t streamMask = 0x7;      // bit n: stream type n offered as a profile (H.264 and MJPEG)
    std::string rtspBase;                // "rtsp://127.0.0.1:8554/cam1": profile n is at <base>/<n>
    std::chrono::seconds clockOffset{0}; // the camera's clock against the machine's
    bool httpDigest = false;
    bool h265 = false;                      // its H.264 stream types in H.265 instead
    std::string replayUri;                  // where its recording is replayed (empty: not served)
    std::size_t searchResultsPerPage = 100; // the most results a page of a search gives
    OnvifCameraHooks camera;
};

class OnvifFace {
public:
    explicit OnvifFace(OnvifFaceConfig config);
    ~OnvifFace();
    OnvifFace(const OnvifFace&) = delete;
    OnvifFace& operator=(const OnvifFace&) = delete;

    // Listens on 127.0.0.1; false when the port cannot be had.
    bool start();
    void stop();
    std::uint16_t port() const { return port_; }
    std::string deviceServiceUrl() const;

    // The answer to one SOAP request to a service path (what the HTTP side sends back); a request
    // whose HTTP digest was checked needs no token.
    OnvifReply answer(std::string_view path, std::string_view request, bool httpAuthenticated = false);

    // Requests refused for their token, since the start.
    int refusedLogins() const;

    // An alarm of the camera (32 to 35) for the event service's subscribers.
    void notify(std::uint16_t code);

private:
    friend struct OnvifHttp; // the HTTP side (libmicrohttpd's callbacks)

    std::string serviceUrl(const char* path) const;
    // The camera's clock (UTC) and its zone.
    std::pair<std::chrono::system_clock::time_point, int> clock() const;
    OnvifReply answerPtz(std::string_view name, pugi::xml_node operation);
    OnvifReply answerImaging(std::string_view name, pugi::xml_node operation);
    OnvifReply answerEvents(std::string_view path, std::string_view name, pugi::xml_node operation);

    const OnvifFaceConfig config_;
    MHD_Daemon* daemon_ = nullptr;
    std::uint16_t port_ = 0;
    std::string digestRandom_;
    mutable std::mutex mutex_;
    int refused_ = 0;
    std::array<std::string, 16> presetNames_; // as a client named them
    OnvifPullPoints pullPoints_;
    std::unique_ptr<OnvifRecorder> recorder_; // with recordings
};

} // namespace devsim
