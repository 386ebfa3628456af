/*
 * Simulates one camera's state behind a single mutex: its name, password, clock offset and zone,
 * per-stream encoding settings, picture and motion settings, PTZ view with presets and cruise,
 * alarm overlay text, active faults, and the sessions attached to it. Sessions use getParam,
 * setParam and ptz. pictureState supplies each frame's view, picture settings and overlay,
 * advancing the motion by the elapsed time first. raiseEvent and control serve the operator: they
 * change shared state under the lock and call into the sessions gathered by sessions() only after
 * releasing it.
 */
#include "virtual_device.h"

#include "auth.h"
#include "platform/file_system.h"
#include "protocol.h"
#include "session.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace devsim {
namespace {

namespace proto = hl::proto;

// Speeds are in panorama pixels per second at zoom 1, and advance divides them by the zoom. At
// zoom 2, for example, a pan covers 130 units a second.
constexpr double kPanSpeed = 260; // panorama pixels per second at zoom 1
constexpr double kTiltSpeed = 160;
constexpr double kCruiseSpeed = 180;
// Zooming in multiplies the zoom by 1.6 per second, and zooming out divides by it. Half a second
// zooming in takes 1.0 to about 1.26.
constexpr double kZoomRate = 1.6; // per second
// Each camera looks at its own part of the town: its home is spread over the panorama by its
// device ID, so a grid of cameras shows different places.
View homeOf(const std::string& did) {
    // Any device ID gets a string hash. An ID of "VSIM" followed by more characters uses that
    // number minus one instead. VSIM9 gives n = 8: pan 960 + 1170·1 = 2130 wrapped by the world
    // width, tilt 560 − 60·1 = 500, zoom kZoom[0] = 1.0.
    std::uint32_t n = 0;
    for (const char c : did) {
        n = n * 31 + static_cast<unsigned char>(c);
    }
    if (did.size() > 4 && did.compare(0, 4, "VSIM") == 0) {
        n = static_cast<std::uint32_t>(std::strtoul(did.c_str() + 4, nullptr, 10)) - 1;
    }
    static constexpr double kZoom[] = {1.0, 1.6, 1.25, 2.0};
    return View{std::fmod(960.0 + 1170.0 * (n % 7), Scene::kWorldWidth), 560.0 - 60.0 * ((n / 7) % 3),
                kZoom[n % 4]};
}
// The tallest picture of all stream types (352×288) bounds the tilt.
constexpr int kClampWidth = 352;
constexpr int kClampHeight = 288;

using proto::bytesOf;

// A code with text here sets the overlay notice in raiseEvent; nullptr means the code sets no
// text.
const char* alarmText(std::uint16_t code) {
    switch (code) {
    case 32:
        return "MOTION";
    case 33:
        return "ALARM INPUT";
    case 36:
        return "SOUND ALARM";
    case 4:
        return "VIDEO LOSS";
    default:
        return nullptr;
    }
}

} // namespace

VirtualDevice::VirtualDevice(DeviceConfig config, bool load, const std::string& dataFolder,
                             const ClipLibrary& clips)
    : config_(std::move(config)), name_(config_.name), password_(config_.password),
      home_(homeOf(config_.did)), view_(home_), lastAdvance_(std::chrono::steady_clock::now()),
      talk_(platform::joinPath(platform::joinPath(dataFolder, config_.did), "talk.wav")) {
    // tm_gmtoff is in seconds east of UTC, so a host at UTC+1 gives 3600 / 60 = 60 minutes. The
    // time parameter can replace this value later.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    zoneMinutes_ = static_cast<int>(local.tm_gmtoff / 60);
    // Each stream type from 0 to 3 gets a source and starts with its streamFormat bit rate and key
    // interval, which setParam can change afterwards.
    for (int t = 0; t < 4; ++t) {
        video_[static_cast<std::size_t>(t)] = std::make_unique<VideoSource>(*this, t, load);
        const StreamFormat f = streamFormat(t);
        bitrateKbps_[static_cast<std::size_t>(t)] = f.bitrateKbps;
        keyInterval_[static_cast<std::size_t>(t)] = f.keyInterval;
    }
    std::string error;
    // A failed recordings load is only reported on stderr; the device is still built.
    if (!recordings_.load(platform::joinPath(dataFolder, config_.did), clips, config_.mjpegRecordings,
                          error)) {
        std::fprintf(stderr, "devsim: %s: %s\n", config_.name.c_str(), error.c_str());
    }
    // A key error is kept in keyError_ instead of stopping construction.
    key_ = loadOrMakeDeviceKey(platform::joinPath(dataFolder, config_.did), config_.name, keyError_);
}

VirtualDevice::~VirtualDevice() {
    // The sources are stopped here because each one was built with a reference to this device.
    stopSources();
}

void VirtualDevice::stopSources() {
    for (auto& v : video_) {
        v->stop();
    }
    audio_.stop();
}

std::string VirtualDevice::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

int VirtualDevice::zoneMinutes() const {
    std::lock_guard lock(mutex_);
    return zoneMinutes_;
}

std::tm VirtualDevice::wallClock() const {
    // Reads timeOffsetSeconds_ and zoneMinutes_ without locking; the callers here hold mutex_. The
    // zone is added to UTC before gmtime_r, so the fields read as local time in that zone. For
    // example, 10:00 UTC with zone 120 gives 12:00.
    const std::time_t t =
        std::time(nullptr) + timeOffsetSeconds_ + static_cast<std::time_t>(zoneMinutes_) * 60;
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}

std::string VirtualDevice::password() const {
    std::lock_guard lock(mutex_);
    return password_;
}

bool VirtualDevice::offers(int streamType) const {
    // Bit n of streamMask enables stream type n. A mask of 0b0101 offers types 0 and 2;
    // out-of-range types are refused.
    return streamType >= 0 && streamType < 4 && (config_.streamMask & (1u << streamType)) != 0;
}

bool VirtualDevice::attach(const std::shared_ptr<Session>& session) {
    std::lock_guard lock(mutex_);
    // Expired entries are pruned first so closed sessions do not count. Only sessions that have
    // not logged in count towards the cap, so logged-in clients never block a new connection. At
    // the cap, the new session is refused and not stored.
    std::erase_if(sessions_, [](const std::weak_ptr<Session>& w) { return w.expired(); });
    const auto notLoggedIn =
        std::count_if(sessions_.begin(), sessions_.end(), [](const std::weak_ptr<Session>& w) {
            const auto s = w.lock();
            return s && !s->loggedIn();
        });
    if (notLoggedIn >= kMaxConnectionsBeforeLogin) {
        return false;
    }
    sessions_.push_back(session);
    return true;
}

void VirtualDevice::detach(const Session* session) {
    std::lock_guard lock(mutex_);
    // Removes the given session together with any expired entries. The raw pointer is only
    // compared, never dereferenced.
    std::erase_if(sessions_, [session](const std::weak_ptr<Session>& w) {
        const auto s = w.lock();
        return !s || s.get() == session;
    });
}

// Returns strong references so callers can use the sessions after the lock is released. This is
// how raiseEvent, control and reboot call into sessions outside mutex_.
std::vector<std::shared_ptr<Session>> VirtualDevice::sessions() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Session>> list;
    for (const auto& w : sessions_) {
        if (auto s = w.lock()) {
            list.push_back(std::move(s));
        }
    }
    return list;
}

int VirtualDevice::loggedInCount() const {
    // Takes the lock only inside sessions(), so it is called here without mutex_ held.
    int n = 0;
    for (const auto& s : sessions()) {
        n += s->loggedIn() ? 1 : 0;
    }
    return n;
}

Faults VirtualDevice::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

bool VirtualDevice::rebooting() const {
    std::lock_guard lock(mutex_);
    return std::chrono::steady_clock::now() < rebootUntil_;
}

void VirtualDevice::advance(std::chrono::steady_clock::time_point now) {
    // Callers hold mutex_. A zero or negative interval changes nothing. Zoom changes
    // exponentially, and pan and tilt are divided by the zoom. For example, pan speed 260 at zoom
    // 2 over 0.1 s adds 13 to pan.
    const double dt = std::chrono::duration<double>(now - lastAdvance_).count();
    lastAdvance_ = now;
    if (dt <= 0) {
        return;
    }
    view_.zoom *= std::pow(kZoomRate, zoomDirection_ * dt);
    // Horizontal cruise always moves one way. Vertical cruise follows cruiseDirection_ and is
    // added on top of any manual speed.
    double pan = panSpeed_ + (cruiseHorizontal_ ? kCruiseSpeed : 0);
    double tilt = tiltSpeed_ + (cruiseVertical_ ? kCruiseSpeed * cruiseDirection_ : 0);
    view_.pan += pan * dt / view_.zoom;
    view_.tilt += tilt * dt / view_.zoom;
    // Clamps against the tallest stream picture. When vertical cruise hits an edge its direction
    // flips, so the camera bounces between top and bottom.
    const View clamped = Scene::clamp(view_, kClampWidth, kClampHeight);
    if (cruiseVertical_ && clamped.tilt != view_.tilt) {
        cruiseDirection_ = -cruiseDirection_;
    }
    view_ = clamped;
}

void VirtualDevice::ptz(int command) {
    std::lock_guard lock(mutex_);
    // The view is brought up to date first, so all time before this command moves at the old
    // speeds.
    advance(std::chrono::steady_clock::now());
    switch (command) {
    // Commands 0, 2, 4 and 6 start one axis moving; 1, 3, 5 and 7 stop both axes.
    case 0:
        tiltSpeed_ = -kTiltSpeed;
        break;
    case 2:
        tiltSpeed_ = kTiltSpeed;
        break;
    case 4:
        panSpeed_ = -kPanSpeed;
        break;
    case 6:
        panSpeed_ = kPanSpeed;
        break;
    case 1:
    case 3:
    case 5:
    case 7:
        panSpeed_ = 0;
        tiltSpeed_ = 0;
        break;
    // Commands 90 to 93 move both axes at once, one for each diagonal.
    case 90:
        panSpeed_ = -kPanSpeed;
        tiltSpeed_ = -kTiltSpeed;
        break;
    case 91:
        panSpeed_ = kPanSpeed;
        tiltSpeed_ = -kTiltSpeed;
        break;
    case 92:
        panSpeed_ = -kPanSpeed;
        tiltSpeed_ = kTiltSpeed;
        break;
    case 93:
        panSpeed_ = kPanSpeed;
        tiltSpeed_ = kTiltSpeed;
        break;
    case 25:
        // Home restores the start view, including its zoom, and stops all movement and cruise;
        // zoomDirection_ is left as it is.
        view_ = home_;
        panSpeed_ = tiltSpeed_ = 0;
        cruiseHorizontal_ = cruiseVertical_ = false;
        break;
    case 26:
        cruiseVertical_ = true;
        break;
    case 27:
        cruiseVertical_ = false;
        break;
    case 28:
        cruiseHorizontal_ = true;
        break;
    case 29:
        cruiseHorizontal_ = false;
        break;
    case 94:
        aux_ = true;
        break;
    case 95:
        aux_ = false;
        break;
    default:
        // Commands 30 to 61 address presets 0 to 15, two commands each. An even command stores the
        // current view; an odd one recalls a stored view and stops movement. For example, 36
        // stores preset 3 and 37 recalls it. Unknown commands do nothing.
        if (command >= 30 && command <= 61) {
            auto& preset = presets_[static_cast<std::size_t>((command - 30) / 2)];
            if (command % 2 == 0) {
                preset.stored = true;
                preset.view = view_;
            } else if (preset.stored) {
                view_ = preset.view;
                panSpeed_ = tiltSpeed_ = 0;
                cruiseHorizontal_ = cruiseVertical_ = false;
            }
        }
        break;
    }
}

PictureState VirtualDevice::pictureState(int streamType, double seconds) {
    PictureState state;
    std::lock_guard lock(mutex_);
    advance(std::chrono::steady_clock::now());
    state.view = view_;
    state.picture = picture_;
    const std::tm tm = wallClock();
    char clock[32];
    std::strftime(clock, sizeof clock, "%Y-%m-%d %H:%M:%S", &tm);
    state.overlay.clock = clock;
    state.overlay.name = name_;
    static const char* const kStreams[] = {"main", "sub", "mobile", "mjpeg"};
    char info[96];
    // Pan is shown in degrees, with a full world width equal to 360. Tilt is shown as 540 minus
    // the tilt coordinate. The stream name uses streamType & 3, so any type indexes the table.
    std::snprintf(info, sizeof info, "%s  pan %3.0f tilt %+4.0f zoom %.1fx", kStreams[streamType & 3],
                  view_.pan * 360.0 / Scene::kWorldWidth, 540.0 - view_.tilt, view_.zoom);
    state.overlay.info = info;
    // The notice holds the alarm text, AUX, or both separated by two spaces.
    state.overlay.notice = alarm_;
    if (aux_) {
        state.overlay.notice += state.overlay.notice.empty() ? "AUX" : "  AUX";
    }
    state.overlay.seconds = seconds;
    return state;
}

std::vector<std::uint8_t> VirtualDevice::getParam(std::uint16_t code, const std::string& sessionUser) {
    std::lock_guard lock(mutex_);
    switch (code) {
    case proto::kParamDeviceInfo: {
        proto::DeviceInfoPayload info{};
        proto::setText(info.name, name_);
        proto::setText(info.did, config_.did);
        proto::setText(info.model, "devsim virtual camera");
        proto::setText(info.firmware, "1.0.0");
        proto::setText(info.serial, "SN-" + config_.did);
        return bytesOf(info);
    }
    case proto::kParamTime: {
        const std::tm tm = wallClock();
        proto::DeviceTimePayload t{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,  tm.tm_hour,
                                   tm.tm_min,         tm.tm_sec,     zoneMinutes_};
        return bytesOf(t);
    }
    case proto::kParamUserInfo: {
        // A zeroed fixed-size record with first byte 1 and at most 63 bytes of the session's user
        // name.
        std::vector<std::uint8_t> reply(proto::kUserInfoSize, 0);
        reply[0] = 1;
        std::memcpy(reply.data() + proto::kUserInfoNameOffset, sessionUser.data(),
                    std::min<std::size_t>(sessionUser.size(), 63));
        return reply;
    }
    case proto::kParamVideoEncoding: {
        // One VideoEncodingEntry per stream type, in order 0 to 3. Sizes come from streamFormat;
        // the bit rate and key interval are the current settings.
        std::vector<std::uint8_t> reply;
        for (int t = 0; t < 4; ++t) {
            const StreamFormat f = streamFormat(t);
            proto::VideoEncodingEntry e{
                static_cast<std::uint32_t>(t),
                static_cast<std::uint32_t>(f.width),
                static_cast<std::uint32_t>(f.height),
                kFramesPerSecond,
                static_cast<std::uint32_t>(bitrateKbps_[static_cast<std::size_t>(t)]),
                static_cast<std::uint32_t>(keyInterval_[static_cast<std::size_t>(t)])};
            const auto b = bytesOf(e);
            reply.insert(reply.end(), b.begin(), b.end());
        }
        return reply;
    }
    case proto::kParamPresets: {
        // Byte kPresetTableFirst + p is 1 when preset p is stored; all other bytes stay 0.
        std::vector<std::uint8_t> table(proto::kPresetTableSize, 0);
        for (std::size_t p = 0; p < presets_.size(); ++p) {
            table[proto::kPresetTableFirst + p] = presets_[p].stored ? 1 : 0;
        }
        return table;
    }
    case proto::kParamMotion:
        return bytesOf(proto::MotionPayload{static_cast<std::uint32_t>(motionEnabled_),
                                            static_cast<std::uint32_t>(motionSensitivity_)});
    case proto::kParamPicture: {
        // Advancing first makes the reported zoom current. The zoom is sent in truncated
        // hundredths, so 1.264 becomes 126.
        advance(std::chrono::steady_clock::now());
        proto::PictureParams p{};
        p.version = 1;
        p.brightness = picture_.brightness;
        p.contrast = picture_.contrast;
        p.hue = picture_.hue;
        p.saturation = picture_.saturation;
        // Bit 1 is mirror and bit 0 is flip, so both together give 3.
        p.mirrorFlip = (picture_.mirror ? 2u : 0u) | (picture_.flip ? 1u : 0u);
        p.zoomHundredths = static_cast<std::uint32_t>(view_.zoom * 100);
        return bytesOf(p);
    }
    default:
        return {};
    }
}

std::int32_t VirtualDevice::setParam(std::uint16_t code, const std::uint8_t* data, std::size_t length) {
    // A unique_lock is used because the reboot case must release the lock before calling
    // sessions().
    std::unique_lock lock(mutex_);
    switch (code) {
    case proto::kParamDeviceInfo: {
        // Only the first 64 bytes are read as the name. An empty name or one longer than 47
        // characters is refused.
        if (length < 64) {
            return proto::kParamBadValue;
        }
        char name[64];
        std::memcpy(name, data, 64);
        const std::string text = proto::text(name);
        if (text.empty() || text.size() > 47) {
            return proto::kParamBadValue;
        }
        name_ = text;
        return proto::kParamDone;
    }
    case proto::kParamTime: {
        if (length != sizeof(proto::DeviceTimePayload)) {
            return proto::kParamBadValue;
        }
        // The wall-clock time in the zone given with it (UTC-14:00 to UTC+14:00).
        const auto t = proto::readStruct<proto::DeviceTimePayload>(data);
        // An invalid date is refused. The stored value is the offset from the host clock, so the
        // device clock keeps running from the new time.
        const auto utc = proto::utcOfDeviceTime(t);
        if (!utc) {
            return proto::kParamBadValue;
        }
        timeOffsetSeconds_ = *utc - std::time(nullptr);
        zoneMinutes_ = t.utcOffsetMinutes;
        return proto::kParamDone;
    }
    case proto::kParamUserPassword: {
        if (length != sizeof(proto::UserPasswordPayload)) {
            return proto::kParamBadValue;
        }
        const auto p = proto::readStruct<proto::UserPasswordPayload>(data);
        // Only the configured user with the current password may set a new one.
        const bool userRight = hl::auth::sameSecret(proto::text(p.user), config_.user);
        const bool passwordRight = hl::auth::sameSecret(proto::text(p.oldPassword), password_);
        if (!(userRight & passwordRight)) { // (both compared, whatever the first gives)
            return proto::kParamBadValue;
        }
        password_ = proto::text(p.newPassword);
        return proto::kParamDone;
    }
    case proto::kParamReboot: {
        // rebooting() reports true for the next 2 s. The lock is released first because sessions()
        // takes it again.
        rebootUntil_ = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        lock.unlock();
        for (const auto& s : sessions()) {
            s->closeSoon();
        }
        return proto::kParamDone;
    }
    case proto::kParamVideoEncoding: {
        if (length != sizeof(proto::VideoEncodingEntry)) {
            return proto::kParamBadValue;
        }
        const auto e = proto::readStruct<proto::VideoEncodingEntry>(data);
        // Accepts stream type 0–3, bit rate 100–8000 kbps and key interval 1–250 frames; anything
        // outside is refused and nothing is stored.
        if (e.streamType > 3 || e.bitrateKbps < 100 || e.bitrateKbps > 8000 || e.keyInterval < 1 ||
            e.keyInterval > 250) {
            return proto::kParamBadValue;
        }
        bitrateKbps_[e.streamType] = static_cast<int>(e.bitrateKbps);
        keyInterval_[e.streamType] = static_cast<int>(e.keyInterval);
        return proto::kParamDone;
    }
    case proto::kParamMotion: {
        if (length != sizeof(proto::MotionPayload)) {
            return proto::kParamBadValue;
        }
        const auto m = proto::readStruct<proto::MotionPayload>(data);
        // enabled must be 0 or 1 and sensitivity 0–100.
        if (m.enabled > 1 || m.sensitivity > 100) {
            return proto::kParamBadValue;
        }
        motionEnabled_ = static_cast<int>(m.enabled);
        motionSensitivity_ = static_cast<int>(m.sensitivity);
        return proto::kParamDone;
    }
    case proto::kParamPictureSet: {
        if (length != sizeof(proto::PictureSet)) {
            return proto::kParamBadValue;
        }
        const auto s = proto::readStruct<proto::PictureSet>(data);
        // Levels are clamped to 0–255 instead of refused, so 300 becomes 255 and −5 becomes 0.
        const auto level = [&](int& field) {
            field = std::clamp(s.value, 0, 255);
            return proto::kParamDone;
        };
        // Advancing first means a zoom reset or a new zoom direction applies from now on, not back
        // to the last advance.
        advance(std::chrono::steady_clock::now());
        switch (s.setting) {
        case proto::kSetBrightness:
            return level(picture_.brightness);
        case proto::kSetContrast:
            return level(picture_.contrast);
        case proto::kSetSaturation:
            return level(picture_.saturation);
        case proto::kSetHue:
            return level(picture_.hue);
        case proto::kSetDefaults:
            picture_ = PictureSettings{};
            view_.zoom = 1;
            zoomDirection_ = 0;
            return proto::kParamDone;
        case proto::kSetMirrorFlip:
            if (s.value < 0 || s.value > 3) {
                return proto::kParamBadValue;
            }
            picture_.mirror = (s.value & 2) != 0;
            picture_.flip = (s.value & 1) != 0;
            return proto::kParamDone;
        case proto::kSetZoom:
            // −1 zooms out, 0 stops and 1 zooms in; advance applies it over time.
            if (s.value < -1 || s.value > 1) {
                return proto::kParamBadValue;
            }
            zoomDirection_ = s.value;
            return proto::kParamDone;
        default:
            return proto::kParamBadValue;
        }
    }
    default:
        // kParamUnknown marks a code with no setter, as distinct from a bad value for a known
        // code.
        return proto::kParamUnknown;
    }
}

void VirtualDevice::setEventListener(std::function<void(std::uint16_t)> listener) {
    std::lock_guard lock(mutex_);
    eventListener_ = std::move(listener);
}

void VirtualDevice::setFaultListener(std::function<void(const std::string&)> listener) {
    std::lock_guard lock(mutex_);
    faultListener_ = std::move(listener);
}

void VirtualDevice::raiseEvent(std::uint16_t code) {
    {
        std::lock_guard lock(mutex_);
        if (eventListener_) {
            eventListener_(code); // (a listener that only queues: under the lock, so a clear waits)
        }
        // The four alarm codes set the notice; codes 25, 34, 35 and 37 clear it; any other code
        // leaves it unchanged.
        if (const char* text = alarmText(code)) {
            alarm_ = text;
        } else if (code == 25 || code == 34 || code == 35 || code == 37) {
            alarm_.clear();
        }
    }
    // After the lock is released, the event goes only to logged-in sessions.
    for (const auto& s : sessions()) {
        if (s->loggedIn()) {
            s->sendEvent(code);
        }
    }
}

std::string VirtualDevice::control(const std::string& command) {
    // Splits at the first space, so "event 32" gives verb "event" and argument "32"; a command
    // without a space has an empty argument.
    const auto space = command.find(' ');
    const std::string verb = command.substr(0, space);
    const std::string argument = space == std::string::npos ? std::string() : command.substr(space + 1);
    if (verb == "event") {
        char* end = nullptr;
        const long code = std::strtol(argument.c_str(), &end, 10);
        // Refuses an empty argument, trailing characters ("12x") and values outside 0–65535.
        if (argument.empty() || *end != '\0' || code < 0 || code > 65535) {
            return "error: event CODE takes a number from 0 to 65535";
        }
        raiseEvent(static_cast<std::uint16_t>(code));
        return "event " + argument + " sent to " + std::to_string(loggedInCount()) + " client(s)";
    }
    if (verb != "fault") {
        return "error: unknown command (event CODE | fault NAME)";
    }
    // kick is set when "none" clears a stall or trickle fault, so every session's writing is
    // resumed below.
    bool kick = false;
    {
        std::lock_guard lock(mutex_);
        if (argument == "password") {
            faults_.password = true;
        } else if (argument == "full") {
            faults_.full = true;
        } else if (argument == "stall") {
            faults_.stall = true;
        } else if (argument == "relay") {
            faults_.relayOnly = true;
        } else if (argument == "credit") {
            faults_.ignoreCredit = true;
        } else if (argument == "trickle") {
            faults_.trickle = true;
        } else if (argument == "timejump") {
            faults_.timeJump = true;
        } else if (argument == "mute") {
            faults_.mute = true;
        } else if (argument == "hangup") {
            faults_.hangup = true;
        } else if (argument == "none") {
            kick = faults_.stall || faults_.trickle;
            faults_ = Faults{};
        } else if (argument != "drop" && argument != "garbage" && argument != "flood" &&
                   argument != "replies") {
            return "error: unknown fault (password, full, drop, stall, garbage, relay, flood, replies, "
                   "credit, "
                   "trickle, timejump, mute, hangup, none)";
        }
        // The listener hears every accepted name, including one-shot actions and none, while the
        // lock is held.
        if (faultListener_) {
            faultListener_(argument);
        }
    }
    // drop closes every session, while the other actions reach only logged-in sessions. trickle
    // both stores its flag and starts at once. A kick reaches sessions only when no branch above
    // matched.
    for (const auto& s : sessions()) {
        if (argument == "drop") {
            s->closeSoon();
        } else if (argument == "garbage" && s->loggedIn()) {
            s->sendGarbage();
        } else if (argument == "flood" && s->loggedIn()) {
            s->sendFlood();
        } else if (argument == "replies" && s->loggedIn()) {
            s->sendUnaskedReplies();
        } else if (argument == "trickle" && s->loggedIn()) {
            s->startTrickle();
        } else if (kick) {
            s->resumeWriting();
        }
    }
    // The reply uses the configured name, not a name changed later through setParam.
    return "fault " + argument + " set on " + config_.name;
}

} // namespace devsim
