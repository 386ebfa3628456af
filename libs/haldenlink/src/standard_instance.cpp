#include "standard_instance.h"

#include "camera_setup.h"
#include "protocol.h"
#include "rtsp_reader.h"
#include "runtime.h"

#include <algorithm>
#include <array>
#include <pthread.h>

namespace hl {

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kEventConnecting = 0;
constexpr std::uint16_t kEventRefused = 1;
constexpr std::uint16_t kEventStreamType = 3;
constexpr std::uint16_t kEventLoggedIn = 100;
constexpr std::uint16_t kEventConnectFailed = 101;
// Refusals of the library's own (a device cannot report them: its events are 4 and 10 to 99).
constexpr std::uint16_t kEventRedirectRefused = 102; // the stream was sent to another server
constexpr std::uint16_t kEventBasicRefused = 103;    // the camera asked for the password in the clear
constexpr auto kCallbackWait = 2000ms;
constexpr std::array<std::chrono::milliseconds, 4> kBackoff = {1000ms, 2000ms, 5000ms, 10000ms};
constexpr auto kSetupTime = 10000ms;
constexpr auto kStableStream = 10000ms;
constexpr auto kRefusedRetry = 30000ms; // as our protocol's instances wait after a refused login
constexpr auto kAliveEvery = 10000ms;   // an idle ONVIF camera is asked for its clock this often
constexpr auto kAliveTime = 5000ms;

} // namespace

StandardInstance::StandardInstance(Runtime& runtime, std::uint32_t handle, const ConnectParams& params,
                                   onvif::DeviceAddress address)
    : runtime_(runtime), handle_(handle), user_(proto::text(params.user)),
      password_(proto::text(params.password)), address_(std::move(address)),
      events_(runtime.dispatcher(), handle) {
    runtime_.dispatcher().open(handle_);
}

StandardInstance::~StandardInstance() {
    stopRecord(); // (a replay started while the instance closed)
    for (std::thread& t : threads_) {
        if (t.joinable()) {
            t.detach(); // (only when a caller's callback never returned: the thread holds us)
        }
    }
}

void StandardInstance::start() {
    threads_.reserve(5);
    const auto launch = [this](const char* name, void (StandardInstance::*body)()) {
        {
            std::lock_guard lock(threadMutex_);
            ++running_;
        }
        threads_.emplace_back([self = shared_from_this(), name, body] {
            pthread_setname_np(pthread_self(), name);
            ((*self).*body)();
            std::lock_guard lock(self->threadMutex_);
            --self->running_;
            self->threadEnded_.notify_all();
        });
    };
    try {
        launch("hl-standard", &StandardInstance::run);
        launch("hl-talk", &StandardInstance::runTalk);
        if (address_.transport == onvif::Transport::Onvif) {
            launch("hl-ptz", &StandardInstance::runPtzCommands);
            launch("hl-commands", &StandardInstance::runCommands);
            launch("hl-alarms", &StandardInstance::runAlarms);
        }
    } catch (...) {
        // (the one launch that failed is not running; the threads that began end)
        {
            std::lock_guard lock(threadMutex_);
            --running_;
        }
        signalClose();
        throw;
    }
}

void StandardInstance::signalClose() {
    closing_ = true;
    jobs_.close();
    {
        std::lock_guard lock(ptzMutex_);
        ptzChanged_.notify_all();
    }
    {
        std::lock_guard lock(talkMutex_);
        talkChanged_.notify_all();
    }
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

bool StandardInstance::shutdown() {
    const auto deadline = std::chrono::steady_clock::now() + kCallbackWait;
    signalClose();
    stopRecord(); // (its reading sees the close at once)
    frames_.close();
    bool finished = runtime_.dispatcher().close(handle_, kCallbackWait);
    const auto detachAll = [&] {
        for (std::thread& t : threads_) {
            if (t.joinable()) {
                t.detach();
            }
        }
    };
    if (std::any_of(threads_.begin(), threads_.end(),
                    [](const std::thread& t) { return t.get_id() == std::this_thread::get_id(); })) {
        detachAll(); // closed from its own frame callback: they end when that returns
        return finished;
    }
    const auto left = [&] {
        return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()),
                        0ms);
    };
    finished = frames_.waitIdle(left()) && finished;
    // The threads end soon: every wait of theirs looks at closing_. One that still waits (for a
    // name server, or in a caller's frame callback) is let go; it reports nothing more.
    std::unique_lock lock(threadMutex_);
    const bool ended = threadEnded_.wait_for(lock, left() + 1000ms, [&] { return running_ == 0; });
    lock.unlock();
    if (ended) {
        for (std::thread& t : threads_) {
            if (t.joinable()) {
                t.join();
            }
        }
    } else {
        detachAll();
    }
    return finished;
}

int StandardInstance::setEventCallback(HL_EVENT_CB cb, void* user) {
    events_.setCallback(cb, user);
    return 0;
}

int StandardInstance::startStream(int streamType, HL_FRAME_CB cb, void* user) {
    if (streamType < 0 || cb == nullptr) {
        return -1;
    }
    // The ask and the callback together (in the order a delivery takes the locks): a frame of the
    // read in progress reaches neither this callback nor the one before.
    {
        std::lock_guard gate(frames_.mutex());
        std::lock_guard lock(mutex_);
        streamType_ = streamType;
        ++streamAsk_;
        frames_.setLocked(FrameGate::Kind::Video, cb, user);
        changed_.notify_all();
    }
    // A frame whose delivery began before the switch finishes first: the old callback is not
    // called, nor still running, once this returns (within the bound).
    frames_.waitIdle(kCallbackWait);
    return 0;
}

int StandardInstance::startAudio(HL_FRAME_CB cb, void* user) {
    if (cb == nullptr) {
        return -1;
    }
    frames_.set(FrameGate::Kind::Audio, cb, user);
    return 0;
}

int StandardInstance::stopAudio() {
    return frames_.clear(FrameGate::Kind::Audio, kCallbackWait) ? 0 : 1;
}

int StandardInstance::stopStream() {
    {
        std::lock_guard lock(mutex_);
        streamType_ = -1;
        ++streamAsk_;
        changed_.notify_all();
    }
    return frames_.clear(FrameGate::Kind::Video, kCallbackWait) ? 0 : 1;
}

void StandardInstance::pause(std::chrono::milliseconds wait, std::optional<std::uint64_t> since) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [&] { return closing_.load() || (since && streamAsk_ != *since); });
}

void StandardInstance::emit(std::uint16_t event) {
    if (event == 100 || event == 101) {
        online_ = event == 100;
    }
    if (!closing_) { // (after a close, nothing more is reported)
        events_.emit(event);
    }
}

bool StandardInstance::answers() {
    onvif::HttpOptions options;
    options.timeout = kAliveTime;
    options.cancel = &closing_;
    const onvif::HttpResult reply =
        onvif::postSoap(address_.serviceUrl(), onvif::getSystemDateAndTimeRequest(), options);
    return closing_ || reply.ok();
}

void StandardInstance::run() {
    std::size_t failures = 0;
    while (!closing_) {
        emit(kEventConnecting);
        std::string mainUri;
        std::string subUri;
        if (address_.transport == onvif::Transport::Onvif) {
            onvif::HttpOptions options;
            options.user = user_;
            options.password = password_;
            options.timeout = kSetupTime;
            options.cancel = &closing_;
            const onvif::SetupResult setup = onvif::setUpCamera(address_, options);
            if (setup.failure == onvif::SetupFailure::NotAuthorized) {
                emit(kEventRefused); // (and the camera's account is not hammered)
                pause(kRefusedRetry);
                continue;
            }
            if (!setup.setup) {
                emit(kEventConnectFailed);
                pause(kBackoff[std::min(failures++, kBackoff.size() - 1)]);
                continue;
            }
            mainUri = setup.setup->mainUri;
            subUri = setup.setup->subUri;
            {
                std::lock_guard lock(mutex_);
                camera_ = std::make_shared<const onvif::CameraSetup>(std::move(*setup.setup));
                ++cameraGeneration_;
                changed_.notify_all();
            }
            emit(kEventLoggedIn);
        } else {
            mainUri = subUri = address_.serviceUrl(); // (logged in when the stream opens)
        }
        if (!play(mainUri, subUri, failures) && !closing_) {
            pause(kBackoff[std::min(failures++, kBackoff.size() - 1)]);
        }
    }
}

bool StandardInstance::play(const std::string& mainUri, const std::string& subUri, std::size_t& failures) {
    bool loggedIn = address_.transport == onvif::Transport::Onvif;
    while (!closing_) {
        std::uint64_t ask = 0;
        int type = -1;
        {
            std::lock_guard lock(mutex_);
            type = streamType_;
            ask = streamAsk_;
        }
        if (type < 0) {
            pause(kAliveEvery, ask);
            if (loggedIn && address_.transport == onvif::Transport::Onvif && !answers()) {
                emit(kEventConnectFailed);
                return false;
            }
            continue;
        }
        const std::string& uri = type == 0 ? mainUri : type == 1 ? subUri : std::string();
        if (uri.empty()) {
            emit(kEventStreamType);
            pause(std::chrono::hours(1), ask);
            continue;
        }
        const auto stop = [&] {
            std::lock_guard lock(mutex_);
            return closing_.load() || streamAsk_ != ask;
        };
        std::string error;
        std::optional<std::chrono::steady_clock::time_point> openedAt;
        std::chrono::steady_clock::time_point lastPicture{};
        const RtspReader::End end = RtspReader::read(
            uri, user_, password_, type, stop,
            [&] {
                openedAt = std::chrono::steady_clock::now();
                if (!loggedIn) {
                    loggedIn = true;
                    emit(kEventLoggedIn);
                }
            },
            [&](const std::uint8_t* frame, std::size_t length) {
                lastPicture = std::chrono::steady_clock::now();
                frames_.deliver(FrameGate::Kind::Video, frame, static_cast<int>(length), [&] {
                    std::lock_guard lock(mutex_);
                    return streamAsk_ == ask;
                });
            },
            [&](const std::uint8_t* frame, std::size_t length) {
                frames_.deliver(FrameGate::Kind::Audio, frame, static_cast<int>(length)); // (when asked for)
            },
            error);
        // The pauses between attempts start again only after a stream that brought pictures for a
        // while:
        // a camera that ends every session at once is not reopened every second.
        if (openedAt && lastPicture - *openedAt >= kStableStream) {
            failures = 0;
        }
        if (stop()) {
            continue; // asked for another stream, or closing
        }
        switch (end) {
        case RtspReader::End::Unsupported:
            emit(kEventStreamType);
            pause(std::chrono::hours(1), ask);
            break;
        case RtspReader::End::Refused:
            emit(kEventRefused);
            pause(kRefusedRetry, ask);
            break;
        case RtspReader::End::BasicOnly:
            emit(kEventBasicRefused);
            pause(kRefusedRetry, ask);
            break;
        case RtspReader::End::Redirected:
            emit(kEventRedirectRefused);
            emit(kEventConnectFailed);
            return false;
        default:
            emit(kEventConnectFailed);
            return false;
        }
    }
    return true;
}

} // namespace hl
