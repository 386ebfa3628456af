// One virtual camera: its configuration, its pan-tilt-zoom position and picture settings, its
// presets, its faults, its live sources, recordings and talk file, and the sessions logged into it.
#pragma once

#include "device_key.h"
#include "live_sources.h"
#include "login_throttle.h"
#include "options.h"
#include "recordings.h"
#include "scene.h"
#include "talk_recorder.h"

#include <array>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace devsim {

class Session;

struct Faults {
    bool password = false;
    bool full = false;
    bool stall = false;
    bool relayOnly = false;
    // Hostile: ignore the client's credit when streaming a recording; trickle one byte a second
    // of a message that never ends, instead of everything else.
    bool ignoreCredit = false;
    bool trickle = false;
    bool timeJump = false; // live frames' time stamps jump a day ahead, a month back, and so on
    bool mute = false;     // parameter requests are taken and never answered
    bool hangup = false;   // every login is accepted and its connection closed right after
};

// What a video source needs to draw one picture.
struct PictureState {
    View view;
    PictureSettings picture;
    Overlay overlay;
};

class VirtualDevice {
public:
    VirtualDevice(DeviceConfig config, bool load, const std::string& dataFolder, const ClipLibrary& clips);
    ~VirtualDevice();
    VirtualDevice(const VirtualDevice&) = delete;
    VirtualDevice& operator=(const VirtualDevice&) = delete;

    const DeviceConfig& config() const { return config_; }
    std::string name() const;
    std::string password() const;
    // The device's time zone, minutes east of UTC (set with its clock).
    int zoneMinutes() const;
    bool offers(int streamType) const;

    // Sessions
    // Connections that have not logged in yet are few at a time: false for one beyond them.
    static constexpr long kMaxConnectionsBeforeLogin = 64;
    bool attach(const std::shared_ptr<Session>& session);
    void detach(const Session* session);
    int loggedInCount() const;
    Faults faults() const;
    bool rebooting() const;

    // Live sources, recordings, talk; stopSources() ends the sources' threads for good.
    void stopSources();
    VideoSource& video(int streamType) { return *video_[static_cast<std::size_t>(streamType)]; }
    AudioSource& audio() { return audio_; }
    const RecordingList& recordings() const { return recordings_; }
    TalkRecorder& talk() { return talk_; }
    LoginThrottle& loginThrottle() { return loginThrottle_; }
    // The device's TLS context (null, with keyError(), when it has no usable key) and the
    // fingerprint of its key.
    asio::ssl::context* tls() { return key_.context.get(); }
    const std::string& keyFingerprint() const { return key_.fingerprint; }
    const std::string& keyError() const { return keyError_; }

    // Camera
    void ptz(int command);
    PictureState pictureState(int streamType, double seconds);
    // Parameters: the reply of a get (empty for an unknown code) and the result of a set.
    std::vector<std::uint8_t> getParam(std::uint16_t code, const std::string& sessionUser);
    std::int32_t setParam(std::uint16_t code, const std::uint8_t* data, std::size_t length);

    // devsim ctl: "event CODE" or "fault NAME"; returns a text saying what was done, or an error
    // text starting with "error:". `from` is the connection that asks: "fault drop" leaves it
    // open, so that its answer reaches it.
    std::string control(const std::string& command);
    void raiseEvent(std::uint16_t code);
    // Also told every event raised (the standard face's subscribers); set before the device runs
    // and cleared before what it calls goes.
    void setEventListener(std::function<void(std::uint16_t)> listener);
    // Also told each fault set (the standard face closes its connections, or refuses its user,
    // too); the same rules.
    void setFaultListener(std::function<void(const std::string& fault)> listener);

private:
    struct Preset {
        bool stored = false;
        View view;
    };
    void advance(std::chrono::steady_clock::time_point now); // under mutex_
    std::vector<std::shared_ptr<Session>> sessions() const;

    DeviceConfig config_;
    mutable std::mutex mutex_;
    std::string name_;
    std::string password_;
    View home_; // where the centre button brings the camera back
    View view_;
    double panSpeed_ = 0; // panorama pixels per second at zoom 1
    double tiltSpeed_ = 0;
    bool cruiseHorizontal_ = false;
    bool cruiseVertical_ = false;
    int cruiseDirection_ = 1;
    int zoomDirection_ = 0;
    std::chrono::steady_clock::time_point lastAdvance_;
    PictureSettings picture_;
    std::array<Preset, 16> presets_{};
    bool aux_ = false;
    std::string alarm_;
    Faults faults_;
    std::chrono::steady_clock::time_point rebootUntil_{};
    std::time_t timeOffsetSeconds_ = 0; // the device's clock ahead of this machine's
    int zoneMinutes_ = 0;               // the device's time zone; this machine's at start
    std::tm wallClock() const;          // under mutex_
    int motionEnabled_ = 1;
    int motionSensitivity_ = 50;
    std::array<int, 4> bitrateKbps_{};
    std::array<int, 4> keyInterval_{};
    std::vector<std::weak_ptr<Session>> sessions_;
    std::function<void(std::uint16_t)> eventListener_;      // under mutex_
    std::function<void(const std::string&)> faultListener_; // under mutex_

    std::array<std::unique_ptr<VideoSource>, 4> video_;
    AudioSource audio_;
    RecordingList recordings_;
    TalkRecorder talk_;
    LoginThrottle loginThrottle_;
    DeviceKey key_;
    std::string keyError_;
};

} // namespace devsim
