// The ONVIF camera's PTZ commands, parameters and alarms of a StandardInstance (its second, third
// and fourth threads).
#include "event_service.h"
#include "imaging_service.h"
#include "protocol.h"
#include "runtime.h"
#include "standard_instance.h"

#include <algorithm>
#include <asio/steady_timer.hpp>
#include <cstring>
#include <ctime>

namespace hl {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kCommandTime = 5000ms;  // one PTZ command, its calls together
constexpr auto kParamTime = 5000ms;    // a parameter asked without a time of its own
constexpr auto kCallbackWait = 2000ms; // a cancelled request's running callback
constexpr std::size_t kMaxRequests = 64;
constexpr std::size_t kMaxPtzWaiting = 16;
constexpr auto kLastStopTime = 1000ms;                   // the stop of a camera left moving, at the close
constexpr auto kSubscription = std::chrono::seconds(60); // renewed after half of it
constexpr auto kPullWait = std::chrono::seconds(5);
constexpr auto kAlarmRetry = 5000ms;
constexpr auto kQuickPull = 1000ms;     // an empty answer sooner than this is followed by a pause
constexpr auto kPullGap = 200ms;        // between pulls, whatever they bring
constexpr auto kRefusedRetry = 30000ms; // after a refused login, as the connection waits

constexpr std::int32_t kSettingZoom = 20;
constexpr std::int32_t kLacked = -1; // a picture level the camera does not have

// Our picture settings the imaging service carries.
std::optional<onvif::ImagingSetting> imagingSetting(std::int32_t setting) {
    // Only brightness, contrast and saturation map to an imaging setting; any other code gives
    // nullopt, and answerParam then treats it as the zoom code or as unknown.
    switch (setting) {
    case proto::kSetBrightness:
        return onvif::ImagingSetting::Brightness;
    case proto::kSetContrast:
        return onvif::ImagingSetting::Contrast;
    case proto::kSetSaturation:
        return onvif::ImagingSetting::Saturation;
    default:
        return std::nullopt;
    }
}

} // namespace

// Returns a snapshot taken under mutex_, so a caller keeps a complete setup for its whole call
// even while run() or refreshClockOffset swaps camera_ for a new one.
std::shared_ptr<const onvif::CameraSetup> StandardInstance::camera() const {
    std::lock_guard lock(mutex_);
    return camera_;
}

// Sends one SOAP exchange to url: the request builder gets a username token made with the camera's
// clock offset, so the token's time follows the camera's clock rather than the local one.
onvif::Exchange StandardInstance::call(const onvif::CameraSetup& camera, const std::string& url,
                                       const std::function<std::string(const onvif::UsernameToken*)>& request,
                                       Clock::time_point deadline, bool cancellable,
                                       const std::atomic<bool>* cancel) {
    onvif::HttpOptions options;
    options.user = user_;
    options.password = password_;
    // The HTTP timeout is what is left of the deadline, never negative: a 5000ms deadline with
    // 1200ms already spent gives 3800ms, and a passed deadline gives 0ms.
    options.timeout =
        std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()), 0ms);
    options.deadline = deadline;
    // A call that is not cancellable gets no cancel flag, so the close cannot cut it short;
    // otherwise the caller's flag is used, and closing_ when none is given.
    options.cancel = !cancellable ? nullptr : cancel != nullptr ? cancel : &closing_;
    const onvif::UsernameToken token = onvif::makeUsernameToken(user_, password_, camera.clockOffset);
    return onvif::exchange(url, request(&token), options);
}

// --- PTZ

int StandardInstance::ptz(int command) {
    using onvif::PtzAction;
    const onvif::PtzOperation operation = onvif::ptzOperation(command);
    const auto cam = camera();
    // Returns -1 for a command that maps to no PTZ action, before the camera is set up, or for a
    // camera without a PTZ profile.
    if (operation.action == PtzAction::Unsupported || !cam || cam->ptzProfile.empty()) {
        return -1;
    }
    std::lock_guard lock(ptzMutex_);
    const auto moveOrStop = [](const onvif::PtzOperation& o) {
        return o.action == PtzAction::Move || o.action == PtzAction::Stop;
    };
    if (moveOrStop(operation)) {
        // Every waiting Move or Stop is dropped before a new one is queued, so at most one of them
        // waits: for example, [Move left, Home] followed by a Stop becomes [Home, Stop].
        std::erase_if(ptzQueue_, moveOrStop); // (the newest direction is the one that counts)
    }
    // The bound is checked after that removal, and a Stop is accepted even when the queue is full,
    // so a moving camera can always be told to stop.
    if (ptzQueue_.size() >= kMaxPtzWaiting && operation.action != PtzAction::Stop) {
        return -1;
    }
    ptzQueue_.push_back(operation);
    // Wakes runPtzCommands, which is waiting on this condition with ptzMutex_.
    ptzChanged_.notify_all();
    return 0;
}

// Runs the queued operations one at a time in the order they were queued, each under its own
// kCommandTime, on a thread that only ptz() feeds.
void StandardInstance::runPtzCommands() {
    for (;;) {
        onvif::PtzOperation operation;
        {
            std::unique_lock lock(ptzMutex_);
            ptzChanged_.wait(lock, [&] { return closing_.load() || !ptzQueue_.empty(); });
            // The close is checked before the queue, so operations still waiting at the close are
            // never sent.
            if (closing_) {
                break;
            }
            operation = ptzQueue_.front();
            ptzQueue_.pop_front();
        }
        if (const auto cam = camera()) {
            runPtz(*cam, operation);
        }
    }
    // A camera left turning by a move whose stop never came is stopped (the close does not cut
    // this one short; it has its own short time).
    const auto cam = camera();
    // ptzMoving_ is true only when the last operation run was a Move; this stop is not cancellable
    // and is limited to kLastStopTime.
    if (ptzMoving_ && cam) {
        call(
            *cam, cam->services.ptz, [&](auto* t) { return onvif::stopRequest(cam->ptzProfile, t); },
            Clock::now() + kLastStopTime, false);
    }
}

// Runs the parameter jobs posted by setParam and requestParam one after another, until
// jobs_.next() stops giving jobs; a slow camera therefore delays every job queued behind it.
void StandardInstance::runCommands() {
    while (auto job = jobs_.next()) {
        (*job)();
    }
}

void StandardInstance::runPtz(const onvif::CameraSetup& camera, const onvif::PtzOperation& operation) {
    using onvif::PtzAction;
    const std::string& profile = camera.ptzProfile;
    const std::string& url = camera.services.ptz;
    const auto deadline = Clock::now() + kCommandTime;
    // (a move goes on until a stop; home and a preset end where they lead)
    if (operation.action == PtzAction::Move) {
        ptzMoving_ = true;
    } else if (operation.action != PtzAction::SetPreset) {
        ptzMoving_ = false;
    }
    switch (operation.action) {
    case PtzAction::Move:
        call(
            camera, url, [&](auto* t) { return onvif::continuousMoveRequest(profile, operation, t); },
            deadline);
        return;
    case PtzAction::Stop:
        call(
            camera, url, [&](auto* t) { return onvif::stopRequest(profile, t); }, deadline);
        return;
    case PtzAction::Home:
        call(
            camera, url, [&](auto* t) { return onvif::gotoHomePositionRequest(profile, t); }, deadline);
        return;
    case PtzAction::SetPreset:
    case PtzAction::GotoPreset: {
        // The presets are always read first: a goto needs the stored token, and a set passes the
        // existing entry, or null, so that the number is overwritten or newly created.
        const onvif::Exchange e = call(
            camera, url, [&](auto* t) { return onvif::getPresetsRequest(profile, t); }, deadline);
        const auto presets = e.reply ? onvif::readPresets(*e.reply) : std::nullopt;
        // When the presets cannot be read, nothing more is sent for either action.
        if (!presets) {
            return;
        }
        const onvif::PtzPreset* existing = onvif::presetFor(*presets, operation.preset);
        if (operation.action == PtzAction::SetPreset) {
            call(
                camera, url,
                [&](auto* t) { return onvif::setPresetRequest(profile, operation.preset, existing, t); },
                deadline);
        } else if (existing != nullptr) { // (a preset never stored: nothing, as our devices do)
            call(
                camera, url, [&](auto* t) { return onvif::gotoPresetRequest(profile, existing->token, t); },
                deadline);
        }
        return;
    }
    case PtzAction::Unsupported:
        return;
    }
}

// --- Parameters

int StandardInstance::lostStatus(const onvif::Exchange& e, Clock::time_point deadline) {
    // Only an unreachable camera counts as a lost answer; every other failure gives status 0 and
    // leaves the reply, or its absence, to decide the answer.
    if (e.failure != onvif::SetupFailure::Unreachable) {
        return 0;
    }
    // (a call cut at the time limit ends a moment before it, by the HTTP client's milliseconds)
    return Clock::now() + 50ms >= deadline ? -1 : -2;
}

// Answers one get or set by code, on the commands thread: a get fills data, a set fills result,
// and a nonzero status marks the answer as lost. Each branch returns on its own.
StandardInstance::ParamAnswer StandardInstance::answerParam(bool set, std::uint16_t code,
                                                            const std::vector<std::uint8_t>& value,
                                                            Clock::time_point deadline) {
    ParamAnswer answer;
    const auto cam = camera();
    if (!cam) {
        answer.status = -2;
        return answer;
    }
    // Sets answer.status as a side effect, which is why callers of imagingOptions check
    // answer.status afterwards.
    const auto lost = [&](const onvif::Exchange& e) {
        answer.status = lostStatus(e, deadline);
        return answer.status != 0;
    };
    // Without a PTZ profile this falls through to the final branch, which gives an empty reply.
    if (!set && code == proto::kParamPresets && !cam->ptzProfile.empty()) {
        const onvif::Exchange e = call(
            *cam, cam->services.ptz, [&](auto* t) { return onvif::getPresetsRequest(cam->ptzProfile, t); },
            deadline);
        if (lost(e)) {
            return answer;
        }
        // A reply that cannot be read gives empty data with status 0, unlike an unreachable
        // camera.
        if (const auto presets = e.reply ? onvif::readPresets(*e.reply) : std::nullopt) {
            const auto table = onvif::presetTable(*presets);
            answer.data.assign(table.begin(), table.end());
        }
        return answer;
    }
    if (!set && code == proto::kParamUserInfo) {
        // The camera took this user's name and password for its services: the user is confirmed.
        std::vector<std::uint8_t> reply(proto::kUserInfoSize, 0);
        reply[0] = 1; // one user
        // The name is cut at 63 bytes, and the rest of the zero-filled buffer stays zero; the
        // camera is not asked.
        std::memcpy(reply.data() + proto::kUserInfoNameOffset, user_.data(),
                    std::min<std::size_t>(user_.size(), 63));
        answer.data = std::move(reply);
        return answer;
    }
    if (!set && code == proto::kParamOffered) {
        // What a standard camera answers here; the parameter dialog offers only these.
        std::vector<std::pair<std::uint16_t, std::uint16_t>> offered = {
            {proto::kParamDeviceInfo, proto::kOfferedRead},
            {proto::kParamTime, proto::kOfferedRead | proto::kOfferedWrite},
            {proto::kParamUserInfo, proto::kOfferedRead}};
        if (!cam->ptzProfile.empty()) {
            offered.push_back({proto::kParamPresets, proto::kOfferedRead});
        }
        if (!cam->videoSource.empty()) {
            offered.push_back({proto::kParamPicture, proto::kOfferedRead});
            offered.push_back({proto::kParamPictureSet, proto::kOfferedWrite});
        }
        // Each entry takes four bytes, code then flags, each low byte first: code 0x0102 gives the
        // bytes 02 01. A camera with neither PTZ nor a video source gives three entries, 12 bytes.
        for (const auto& [c, flags] : offered) {
            for (std::uint16_t v : {c, flags}) {
                answer.data.push_back(static_cast<std::uint8_t>(v & 0xFF));
                answer.data.push_back(static_cast<std::uint8_t>(v >> 8));
            }
        }
        return answer;
    }
    if (!set && code == proto::kParamDeviceInfo) {
        const onvif::DeviceInformation& d = cam->information;
        // The payload is value-initialised, so text bytes that setText leaves untouched are zero;
        // the model field gets "manufacturer model", or only the model when no manufacturer is
        // known.
        proto::DeviceInfoPayload info{};
        proto::setText(info.name, d.model);
        proto::setText(info.did, d.serialNumber);
        proto::setText(info.model, d.manufacturer.empty() ? d.model : d.manufacturer + " " + d.model);
        proto::setText(info.firmware, d.firmwareVersion);
        proto::setText(info.serial, d.serialNumber);
        answer.data = proto::bytesOf(info);
        return answer;
    }
    // Returns nullopt both when the answer is lost (status set) and when the reply cannot be read
    // (status 0); callers tell the two apart by answer.status.
    const auto imagingOptions = [&]() -> std::optional<onvif::ImagingOptions> {
        const onvif::Exchange e = call(
            *cam, cam->services.imaging,
            [&](auto* t) { return onvif::getImagingOptionsRequest(cam->videoSource, t); }, deadline);
        if (lost(e)) {
            return std::nullopt;
        }
        return e.reply ? onvif::readImagingOptions(*e.reply) : std::nullopt;
    };
    if (!set && code == proto::kParamPicture && !cam->videoSource.empty()) {
        const auto options = imagingOptions();
        if (answer.status != 0) {
            return answer;
        }
        const onvif::Exchange e = call(
            *cam, cam->services.imaging,
            [&](auto* t) { return onvif::getImagingSettingsRequest(cam->videoSource, t); }, deadline);
        if (lost(e)) {
            return answer;
        }
        const auto settings = e.reply ? onvif::readImagingSettings(*e.reply) : std::nullopt;
        if (!options || !settings) {
            return answer; // (the camera would not tell: an empty reply)
        }
        // Version 1; a level the camera lacks is -1 (hue it never has); no mirror or flip; zoom 1x.
        std::int32_t block[12] = {1, kLacked, kLacked, kLacked, kLacked, 0, 100};
        const auto level = [&](onvif::ImagingSetting s) {
            const auto& range = options->range(s);
            const auto& v = settings->value(s);
            // A level is computed only when the camera gives both the range and the current value
            // for that setting.
            return range && v ? onvif::levelOf(*v, *range) : kLacked;
        };
        block[1] = level(onvif::ImagingSetting::Brightness);
        block[2] = level(onvif::ImagingSetting::Contrast);
        block[4] = level(onvif::ImagingSetting::Saturation);
        answer.data = proto::bytesOf(block);
        return answer;
    }
    // The 8 bytes are two int32 values in host byte order, the setting code and then its value; a
    // set of any other size ends in the final unknown answer.
    if (set && code == proto::kParamPictureSet && value.size() == 8) {
        std::int32_t setting[2];
        std::memcpy(setting, value.data(), sizeof setting);
        if (const auto imaging = imagingSetting(setting[0])) {
            if (cam->videoSource.empty()) {
                answer.result = proto::kParamUnknown;
                return answer;
            }
            // The value must lie in 0..255; valueOf then maps it into the camera's own range for
            // that setting.
            if (setting[1] < 0 || setting[1] > 255) {
                answer.result = proto::kParamBadValue;
                return answer;
            }
            const auto options = imagingOptions();
            if (answer.status != 0) {
                return answer;
            }
            // Options that cannot be read count the same as a camera without this setting.
            const auto& range = options ? options->range(*imaging) : std::optional<onvif::Range>();
            if (!range) {
                answer.result = proto::kParamUnknown; // (what the camera lacks is not pretended)
                return answer;
            }
            const onvif::Exchange e = call(
                *cam, cam->services.imaging,
                [&](auto* t) {
                    return onvif::setImagingSettingRequest(cam->videoSource, *imaging,
                                                           onvif::valueOf(setting[1], *range), t);
                },
                deadline);
            if (!lost(e)) {
                // Any failure other than a lost answer is reported as a bad value.
                answer.result =
                    e.failure == onvif::SetupFailure::None ? proto::kParamDone : proto::kParamBadValue;
            }
            return answer;
        }
        // The zoom operation is computed before the code is checked, and it is used only when the
        // code is kSettingZoom.
        const onvif::PtzOperation zoom = onvif::zoomOperation(setting[1]);
        if (setting[0] != kSettingZoom || cam->ptzProfile.empty()) {
            answer.result = proto::kParamUnknown; // hue, mirror and flip, the defaults: no such operation
            return answer;
        }
        if (zoom.action == onvif::PtzAction::Unsupported) {
            answer.result = proto::kParamBadValue;
            return answer;
        }
        // This zoom is sent directly from the commands thread: it does not pass through ptzQueue_
        // and does not change ptzMoving_.
        const onvif::Exchange e = call(
            *cam, cam->services.ptz,
            [&](auto* t) {
                return zoom.action == onvif::PtzAction::Stop
                           ? onvif::stopRequest(cam->ptzProfile, t)
                           : onvif::continuousMoveRequest(cam->ptzProfile, zoom, t);
            },
            deadline);
        if (!lost(e)) {
            answer.result =
                e.failure == onvif::SetupFailure::None ? proto::kParamDone : proto::kParamBadValue;
        }
        return answer;
    }
    if (code == proto::kParamTime) {
        return answerTime(*cam, set, value, deadline);
    }
    // Anything else is answered as an unknown code: an empty reply, or result 1.
    answer.result = set ? proto::kParamUnknown : 0;
    return answer;
}

StandardInstance::ParamAnswer StandardInstance::answerTime(const onvif::CameraSetup& cam, bool set,
                                                           const std::vector<std::uint8_t>& value,
                                                           Clock::time_point deadline) {
    ParamAnswer answer;
    const auto lost = [&](const onvif::Exchange& e) {
        answer.status = lostStatus(e, deadline);
        return answer.status != 0;
    };
    if (!set) {
        const onvif::Exchange e = call(
            cam, cam.services.device, [](auto*) { return onvif::getSystemDateAndTimeRequest(); }, deadline);
        if (lost(e) || !e.reply) {
            return answer;
        }
        const auto utc = onvif::readSystemDateAndTime(*e.reply);
        if (!utc) {
            return answer; // (the camera would not tell: an empty reply)
        }
        // A reply without a UTC offset is taken as zone 0.
        const int zone = onvif::readUtcOffsetMinutes(*e.reply).value_or(0);
        const proto::DeviceTimePayload t =
            proto::deviceTimeOf(std::chrono::system_clock::to_time_t(*utc), zone);
        answer.data = proto::bytesOf(t);
        return answer;
    }
    // The wall-clock time in the zone given with it, as our devices take it.
    if (value.size() != sizeof(proto::DeviceTimePayload)) {
        answer.result = proto::kParamBadValue;
        return answer;
    }
    const auto t = proto::readStruct<proto::DeviceTimePayload>(value.data());
    const auto utcSeconds = proto::utcOfDeviceTime(t, 2200);
    if (!utcSeconds) {
        answer.result = proto::kParamBadValue; // (a date that does not exist, a zone beyond any)
        return answer;
    }
    const auto utc = std::chrono::system_clock::from_time_t(*utcSeconds);
    const onvif::Exchange e = call(
        cam, cam.services.device,
        [&](auto* token) { return onvif::setSystemDateAndTimeRequest(utc, t.utcOffsetMinutes, token); },
        deadline);
    if (lost(e)) {
        return answer;
    }
    // When the camera refuses the new time, the clock offset is not read again.
    if (e.failure != onvif::SetupFailure::None) {
        answer.result = proto::kParamBadValue;
        return answer;
    }
    // This uses the same deadline as the set; a failure here does not change the result.
    refreshClockOffset(deadline); // (the camera's clock moved: the tokens follow it from now on)
    answer.result = proto::kParamDone;
    return answer;
}

// Reads the camera's clock and stores offset = camera time minus local time, in whole seconds:
// camera 12:00:30 against local 12:00:00 gives +30s. The setup is copied and replaced rather than
// changed in place, because other threads hold snapshots of it.
void StandardInstance::refreshClockOffset(Clock::time_point deadline) {
    const auto cam = camera();
    if (!cam) {
        return;
    }
    const onvif::Exchange e = call(
        *cam, cam->services.device, [](auto*) { return onvif::getSystemDateAndTimeRequest(); }, deadline);
    // On any failure the old offset stays.
    const auto time = e.reply ? onvif::readSystemDateAndTime(*e.reply) : std::nullopt;
    if (!time) {
        return;
    }
    const auto offset =
        std::chrono::duration_cast<std::chrono::seconds>(*time - std::chrono::system_clock::now());
    // The camera as it is now set up (a reconnection may have set it up again meanwhile), with the
    // clock offset changed.
    std::lock_guard lock(mutex_);
    // An unchanged offset leaves the generation as it is, so the alarms subscription is not
    // restarted for nothing.
    if (camera_ == nullptr || camera_->clockOffset == offset) {
        return;
    }
    auto updated = std::make_shared<onvif::CameraSetup>(*camera_);
    updated->clockOffset = offset;
    camera_ = std::move(updated);
    // A new generation wakes pauseAlarms and ends followAlarms, so alarms are subscribed again
    // with tokens by the new clock.
    ++cameraGeneration_;
    changed_.notify_all();
}

// Stored under paramMutex_ and read only when an answer is delivered, so a change also applies to
// answers already in progress.
int StandardInstance::setParamCallbacks(HL_PARAM_CB reply, HL_SET_RESULT_CB setResult, void* user) {
    std::lock_guard lock(paramMutex_);
    replyCb_ = reply;
    setResultCb_ = setResult;
    paramUser_ = user;
    return 0;
}

int StandardInstance::getParam(int code) {
    // A length of -1 marks a get.
    return setParam(code, nullptr, -1);
}

int StandardInstance::setParam(int code, const void* data, int length) {
    const bool set = length >= 0;
    // Returns -1 for a code outside 16 bits, a value longer than kMaxParamValue, a length without
    // data, or a camera not yet set up.
    if (code < 0 || code > 0xFFFF ||
        (set && (length > static_cast<int>(proto::kMaxParamValue) || (length > 0 && data == nullptr))) ||
        !camera()) {
        return -1;
    }
    std::vector<std::uint8_t> value;
    if (set && length > 0) {
        // The value is copied, so the caller's buffer can be freed as soon as this returns.
        value.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + length);
    }
    const auto c = static_cast<std::uint16_t>(code);
    const bool posted = jobs_.post([this, set, c, value = std::move(value)] {
        // The deadline starts when the job runs, not when it is posted, so time spent waiting in
        // the queue does not shorten it.
        ParamAnswer answer = answerParam(set, c, value, Clock::now() + kParamTime);
        if (answer.status != 0) {
            return; // (as our protocol's: a lost answer is no answer)
        }
        // The callbacks run on the dispatcher for handle_; self keeps the instance alive until
        // then.
        runtime_.dispatcher().post(
            handle_,
            [self = shared_from_this(), set, c, answer = std::move(answer)] {
                HL_PARAM_CB reply;
                HL_SET_RESULT_CB setResult;
                void* user;
                {
                    std::lock_guard lock(self->paramMutex_);
                    reply = self->replyCb_;
                    setResult = self->setResultCb_;
                    user = self->paramUser_;
                }
                if (set && setResult != nullptr) {
                    setResult(c, answer.result, user);
                } else if (!set && reply != nullptr) {
                    reply(c, answer.data.data(), static_cast<unsigned short>(answer.data.size()), user);
                }
            },
            Dispatcher::Origin::Library);
    });
    // A failed post means jobs_ has been closed, that is, the instance is closing.
    return posted ? 0 : -1;
}

std::uint32_t StandardInstance::requestParam(int code, const void* data, int length, int timeoutMs,
                                             HL_REQUEST_CB cb, void* user) {
    const bool set = length >= 0;
    // Returns id 0 for every rejection, including a timeout outside 100..60000ms.
    if (cb == nullptr || code < 0 || code > 0xFFFF || timeoutMs < 100 || timeoutMs > 60000 ||
        (set && (length > static_cast<int>(proto::kMaxParamValue) || (length > 0 && data == nullptr))) ||
        !camera()) {
        return 0;
    }
    std::vector<std::uint8_t> value;
    if (set && length > 0) {
        value.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + length);
    }
    const auto c = static_cast<std::uint16_t>(code);
    std::uint32_t id = 0;
    {
        std::lock_guard lock(paramMutex_);
        // At most kMaxRequests requests can be outstanding at one time.
        if (requests_.size() >= kMaxRequests) {
            return 0;
        }
        id = nextRequest_++;
        // Ids wrap around and skip 0, which means failure: after 0xFFFFFFFF the counter goes to 0
        // and is set to 1.
        if (nextRequest_ == 0) {
            nextRequest_ = 1;
        }
        // The request is registered before the job and the timer exist, so both of them find it.
        requests_[id] = Request{cb, user, c};
    }
    // Unlike setParam, this deadline counts from the ask, so the time spent in the queue is taken
    // out of it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const bool posted = jobs_.post([this, id, set, c, value = std::move(value), deadline] {
        ParamAnswer answer;
        answer.status = -1;
        // A job that starts after its deadline does not ask the camera and answers -1.
        if (Clock::now() < deadline) {
            answer = answerParam(set, c, value, deadline);
        }
        // Both the job and the timer deliver; the first one to find the entry answers, and the
        // second finds it gone.
        deliverRequest(id, std::move(answer));
    });
    if (!posted) {
        std::lock_guard lock(paramMutex_);
        requests_.erase(id);
        return 0;
    }
    // Its time limit holds whatever the camera and the requests before it take: at its end the
    // request is answered -1, and an answer that comes later is dropped.
    auto timer = std::make_shared<asio::steady_timer>(runtime_.io(), std::chrono::milliseconds(timeoutMs));
    // The handler holds the timer, which keeps it alive until it fires, and a weak reference to
    // the instance, so that a waiting timer does not keep it alive.
    timer->async_wait([timer, weak = weak_from_this(), id](const std::error_code& error) {
        if (auto self = weak.lock(); self && !error) {
            ParamAnswer late;
            late.status = -1;
            self->deliverRequest(id, std::move(late));
        }
    });
    return id;
}

// The entry is erased under paramMutex_, so each id is answered at most once; runningRequest_
// marks the callback in progress for cancelRequest.
void StandardInstance::deliverRequest(std::uint32_t request, ParamAnswer answer) {
    runtime_.dispatcher().post(
        handle_,
        [self = shared_from_this(), request, answer = std::move(answer)] {
            Request r{};
            {
                std::lock_guard lock(self->paramMutex_);
                const auto found = self->requests_.find(request);
                if (found == self->requests_.end()) {
                    return; // cancelled meanwhile
                }
                r = found->second;
                self->requests_.erase(found);
                self->runningRequest_ = request;
            }
            // The callback runs without the lock, so it may call cancelRequest; the data pointer
            // is valid only while it runs.
            r.cb(answer.status, r.code, answer.result, answer.data.data(),
                 static_cast<unsigned short>(answer.data.size()), r.user);
            std::lock_guard lock(self->paramMutex_);
            self->runningRequest_ = 0;
            self->requestIdle_.notify_all();
        },
        Dispatcher::Origin::Library);
}

// Removes the request and waits up to kCallbackWait for a callback of that id already running;
// returns 1 when it is still running, and 0 for an unknown id.
int StandardInstance::cancelRequest(std::uint32_t request) {
    std::unique_lock lock(paramMutex_);
    requests_.erase(request);
    // On the dispatcher thread, waiting would wait for the thread's own callback.
    if (runtime_.dispatcher().onDispatcherThread()) {
        return 0; // from an answer callback: nothing else runs
    }
    return requestIdle_.wait_for(lock, kCallbackWait, [&] { return runningRequest_ != request; }) ? 0 : 1;
}

// --- Alarms

void StandardInstance::pauseAlarms(std::chrono::milliseconds wait, std::uint64_t generation) {
    std::unique_lock lock(mutex_);
    // Also returns early on the close or on a new camera generation.
    changed_.wait_for(lock, wait, [&] { return closing_.load() || cameraGeneration_ != generation; });
}

// Each pass follows alarms with a snapshot of the camera and its generation; after a failure it
// waits kAlarmRetry, or less when the camera is set up again.
void StandardInstance::runAlarms() {
    while (!closing_) {
        std::shared_ptr<const onvif::CameraSetup> cam;
        std::uint64_t generation = 0;
        {
            std::unique_lock lock(mutex_);
            // Before the first setup, there is nothing to subscribe to.
            changed_.wait(lock, [&] { return closing_.load() || camera_ != nullptr; });
            if (closing_) {
                return;
            }
            cam = camera_;
            generation = cameraGeneration_;
        }
        if (cam->services.events.empty()) {
            pauseAlarms(std::chrono::hours(1), generation); // (until the camera is set up again)
            continue;
        }
        // When the offset changed, refreshClockOffset bumps the generation and the pause below
        // returns at once.
        if (followAlarms(*cam, generation) == onvif::SetupFailure::NotAuthorized) {
            // Perhaps the camera's clock went its own way: read it, and try again at once by the
            // new clock; else spare the camera's account a while.
            refreshClockOffset(Clock::now() + kCommandTime);
            pauseAlarms(kRefusedRetry, generation); // (a new clock is a new generation: no wait)
            continue;
        }
        pauseAlarms(kAlarmRetry, generation);
    }
}

void StandardInstance::emitAlarm(std::uint16_t code) {
    // Motion codes use motionOn_, every other code uses inputOn_; only kMotionStart and
    // kInputStart count as a start, and any other code is an end.
    bool* state = code == onvif::kMotionStart || code == onvif::kMotionEnd ? &motionOn_ : &inputOn_;
    const bool start = code == onvif::kMotionStart || code == onvif::kInputStart;
    // Only changes are reported: a second motion start with no end between them is dropped.
    if (*state == start) {
        return; // (told already: a camera that repeats itself, or says it again after a new subscription)
    }
    *state = start;
    events_.emit(code, Dispatcher::Origin::Device);
}

// Creates a pull-point subscription, then alternates renewals and pulls until the close or a new
// generation, and unsubscribes when leaving for a new generation.
onvif::SetupFailure StandardInstance::followAlarms(const onvif::CameraSetup& cam, std::uint64_t generation) {
    const auto over = [&] {
        std::lock_guard lock(mutex_);
        return closing_.load() || cameraGeneration_ != generation;
    };
    onvif::Exchange e = call(
        cam, cam.services.events,
        [&](auto* t) { return onvif::createPullPointSubscriptionRequest(kSubscription, t); },
        Clock::now() + kCommandTime);
    const auto address = e.reply ? onvif::readSubscriptionAddress(*e.reply) : std::nullopt;
    // The subscription address is joined with address_ by atUserHost; an empty result ends the
    // follow.
    const std::string url = address ? onvif::atUserHost(*address, address_) : std::string();
    if (url.empty()) {
        // A reply with no usable address and no transport failure is reported as NotOnvif.
        return e.failure == onvif::SetupFailure::None ? onvif::SetupFailure::NotOnvif : e.failure;
    }
    // Renewed at half its life: the one asked for, or the shorter one the camera gave.
    const auto lifetimeOf = [&](const onvif::Exchange& reply) {
        const auto given = reply.reply ? onvif::readSubscriptionLifetime(*reply.reply) : std::nullopt;
        // The camera's lifetime is capped at kSubscription, and a missing one counts as
        // kSubscription: a camera giving 20s is renewed every 10s.
        return std::min(given.value_or(kSubscription), std::chrono::seconds(kSubscription));
    };
    auto lifetime = lifetimeOf(e);
    auto renewed = Clock::now();
    while (!over()) {
        if (Clock::now() - renewed >= lifetime / 2) {
            e = call(
                cam, url, [&](auto* t) { return onvif::renewRequest(kSubscription, t); },
                Clock::now() + kCommandTime);
            // A failed renewal ends the follow with that failure.
            if (e.failure != onvif::SetupFailure::None) {
                return e.failure;
            }
            lifetime = lifetimeOf(e);
            renewed = Clock::now();
        }
        const auto asked = Clock::now();
        // (a pull waits no longer than the subscription has left before its renewal)
        const auto wait = std::clamp(std::chrono::duration_cast<std::chrono::seconds>(lifetime / 2),
                                     std::chrono::seconds(1), std::chrono::seconds(kPullWait));
        e = call(
            cam, url, [&](auto* t) { return onvif::pullMessagesRequest(wait, t); },
            asked + wait + kCommandTime);
        const auto codes = e.reply ? onvif::readAlarmCodes(*e.reply) : std::nullopt;
        if (!codes) {
            return e.failure == onvif::SetupFailure::None ? onvif::SetupFailure::NotOnvif : e.failure;
        }
        // Codes pulled after the camera was set up again, or during the close, are not reported.
        if (over()) {
            break;
        }
        for (const std::uint16_t code : *codes) {
            emitAlarm(code);
        }
        // A camera that does not wait is not hammered: a pause after a quick empty answer, and a
        // gap between any two pulls.
        const auto took = Clock::now() - asked;
        // An empty answer after 300ms is followed by a 1000ms pause, and an answer with codes
        // after 50ms by 150ms; both pauses end early on a new generation or the close.
        if (codes->empty() && took < kQuickPull) {
            pauseAlarms(kQuickPull, generation);
        } else if (took < kPullGap) {
            pauseAlarms(std::chrono::duration_cast<std::chrono::milliseconds>(kPullGap - took), generation);
        }
    }
    // The unsubscribe is sent only when leaving for a new generation, not at the close.
    if (!closing_) {
        call(
            cam, url, [&](auto* t) { return onvif::unsubscribeRequest(t); }, Clock::now() + kCommandTime);
    }
    // runAlarms then pauses kAlarmRetry, or less when the generation has changed.
    return onvif::SetupFailure::None;
}

} // namespace hl
