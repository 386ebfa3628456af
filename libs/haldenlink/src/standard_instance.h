// A device of the standard transport: an ONVIF camera (its services asked over HTTP, its video
// over RTSP) or a plain RTSP stream. One thread of its own does the blocking work: it asks the
// camera what it needs, reports the connection's events as our protocol's instances do (0 an
// attempt begins, 100 logged in, 101 failed or lost, 1 the user or password refused (then it
// tries again after 30 s), 3 no such stream type), plays the stream type asked for (0 the main
// profile, 1 the sub profile), asks an idle ONVIF camera for its clock every 10 s to notice its
// loss, and starts again after a failure, with growing pauses. A plain RTSP device is logged in
// when its stream first opens. The camera's sound (G.711 or AAC) comes with its video, to the
// audio callback while one is set.
//
// For an ONVIF camera, a second thread carries out the caller's PTZ commands in order (a new move
// or stop takes the place of one still waiting; a stop is never refused; a camera left moving is
// stopped at the close), a third the parameter requests (each answered -1 at its own time limit
// when the camera is slower), and a fourth follows the camera's alarms through a pull-point
// subscription (our event codes 32 to 35, each start and end once, at most five pulls a second). Parameters:
// the device information, its clock, the preset table and the picture levels are read; the clock, the zoom
// and the picture settings the camera has are set; every other code is answered as an unknown one (an empty
// reply, result 1). A recorder's recordings are searched through its search service (on the
// parameters' thread) and replayed over RTSP as ONVIF replays them (a thread of its own).
//
// Talk goes to the camera's ONVIF audio back-channel on a fifth thread, which opens an RTSP session
// of its own (on the main profile's stream) while talk is on. A camera without a back-channel, or
// that refuses the user, is tried again at the next start of talk; a session that broke, after 2 s.
// Talk sound waiting for the session is bounded (the oldest pieces go first).
#pragma once

#include "camera_setup.h"
#include "device.h"
#include "device_address.h"
#include "event_sink.h"
#include "frame_gate.h"
#include "platform/job_queue.h"
#include "ptz_service.h"
#include "recording_search.h"
#include "rtsp_talk.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hl {

class Runtime;

class StandardInstance final : public Device, public std::enable_shared_from_this<StandardInstance> {
public:
    StandardInstance(Runtime& runtime, std::uint32_t handle, const ConnectParams& params,
                     onvif::DeviceAddress address);
    ~StandardInstance() override;

    void start() override;
    void signalClose() override;
    bool shutdown() override;

    int setEventCallback(HL_EVENT_CB cb, void* user) override;
    int startStream(int streamType, HL_FRAME_CB cb, void* user) override;
    int stopStream() override;
    int startAudio(HL_FRAME_CB cb, void* user) override;
    int stopAudio() override;
    int startTalk() override;
    int stopTalk() override;
    int sendTalkData(const unsigned char* data, int length) override;
    int ptz(int command) override;
    int setParamCallbacks(HL_PARAM_CB reply, HL_SET_RESULT_CB setResult, void* user) override;
    int getParam(int code) override;
    int setParam(int code, const void* data, int length) override;
    std::uint32_t requestParam(int code, const void* data, int length, int timeoutMs, HL_REQUEST_CB cb,
                               void* user) override;
    int cancelRequest(std::uint32_t request) override;
    int searchRecords(const RecordQuery& query, HL_RECORD_CB cb, HL_RECORD_END_CB end, void* user) override;
    int startRecord(const char* fileName, HL_FRAME_CB cb, void* user) override;
    int setRecordPosition(int position) override;
    int stopRecord() override;

private:
    // What a parameter request is answered with: a get's reply (set false) or a set's result.
    struct ParamAnswer {
        int status = 0; // as HL_REQUEST_CB's: 0 answered, -1 no answer in time, -2 the camera was lost
        int result = 0;
        std::vector<std::uint8_t> data;
    };
    struct Request {
        HL_REQUEST_CB cb;
        void* user;
        std::uint16_t code;
    };

    void run();
    void runCommands();
    void runPtzCommands();
    void runAlarms();
    void runTalk();
    // Sends the talk sound of one start of talk (`ask`) until it stops or the session breaks.
    void talkThrough(RtspTalk& talk, std::uint64_t ask);
    // Follows the camera's alarms until closing, a failure or a new setup of the camera; the
    // failure that ended it.
    onvif::SetupFailure followAlarms(const onvif::CameraSetup& camera, std::uint64_t generation);
    // Passes on an alarm code when it changes the state it tells (a start while started is not one).
    void emitAlarm(std::uint16_t code);
    // Reads the camera's clock again, so that the login tokens follow it (after a set, or a refusal).
    void refreshClockOffset(std::chrono::steady_clock::time_point deadline);
    // The camera as last set up; null before (or for a plain RTSP device).
    std::shared_ptr<const onvif::CameraSetup> camera() const;
    // One signed request to a service of the camera, within `timeout`.
    // A call that the close does not cut short (the stop of a camera left moving) has
    // `cancellable` false.
    // `cancel`, when given, cuts the call short instead of the close.
    onvif::Exchange call(const onvif::CameraSetup& camera, const std::string& url,
                         const std::function<std::string(const onvif::UsernameToken*)>& request,
                         std::chrono::steady_clock::time_point deadline, bool cancellable = true,
                         const std::atomic<bool>* cancel = nullptr);
    // Waits so long, or until closing or a new setup of the camera than `generation`.
    void pauseAlarms(std::chrono::milliseconds wait, std::uint64_t generation);
    void runPtz(const onvif::CameraSetup& camera, const onvif::PtzOperation& operation);
    // The status a call that found no camera gives a request: -1 past its time, -2 otherwise; 0
    // when the call was answered.
    static int lostStatus(const onvif::Exchange& e, std::chrono::steady_clock::time_point deadline);
    ParamAnswer answerParam(bool set, std::uint16_t code, const std::vector<std::uint8_t>& value,
                            std::chrono::steady_clock::time_point deadline);
    ParamAnswer answerTime(const onvif::CameraSetup& camera, bool set, const std::vector<std::uint8_t>& value,
                           std::chrono::steady_clock::time_point deadline);
    void deliverRequest(std::uint32_t request, ParamAnswer answer);

    // Plays what is asked until closing or a loss; false for a loss.
    bool play(const std::string& mainUri, const std::string& subUri, std::size_t& failures);
    // Whether an ONVIF camera still answers (while no stream is asked for).
    bool answers();
    void emit(std::uint16_t event);
    // Waits so long, or until closing or (with `since`) the asks counted since differ from it.
    void pause(std::chrono::milliseconds wait, std::optional<std::uint64_t> since = std::nullopt);

    Runtime& runtime_;
    const std::uint32_t handle_;
    const std::string user_;
    const std::string password_;
    const onvif::DeviceAddress address_;
    EventSink events_;
    FrameGate frames_;
    std::atomic<bool> closing_{false};
    std::atomic<bool> online_{false};         // logged in (event 100 told last, not 101)
    std::atomic<bool> searchRefused_{false};  // the search service refused a search: it is not asked again
    std::atomic<std::uint64_t> searchAsk_{0}; // counts the searches, so that a replaced one is not begun
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int streamType_ = -1;         // asked for; -1 none
    std::uint64_t streamAsk_ = 0; // counts the asks, so that a read in progress sees a new one
    std::shared_ptr<const onvif::CameraSetup> camera_; // under mutex_
    std::uint64_t cameraGeneration_ = 0;               // counts the setups, under mutex_

    platform::JobQueue jobs_{64};
    std::mutex ptzMutex_;
    std::condition_variable ptzChanged_;
    std::deque<onvif::PtzOperation> ptzQueue_; // under ptzMutex_
    bool ptzMoving_ = false;                   // the last operation sent was a move (PTZ thread)
    bool motionOn_ = false;                    // the alarm states told (alarms thread)
    bool inputOn_ = false;
    std::mutex paramMutex_;
    HL_PARAM_CB replyCb_ = nullptr;
    HL_SET_RESULT_CB setResultCb_ = nullptr;
    void* paramUser_ = nullptr;
    std::map<std::uint32_t, Request> requests_; // waiting for their answer
    std::uint32_t nextRequest_ = 1;
    std::uint32_t runningRequest_ = 0; // whose callback runs
    std::condition_variable requestIdle_;

    std::mutex talkMutex_;
    std::condition_variable talkChanged_;
    bool talkOn_ = false;                              // under talkMutex_
    std::uint64_t talkAsk_ = 0;                        // counts the starts and stops of talk
    std::deque<std::vector<std::uint8_t>> talkPieces_; // IMA ADPCM, waiting to be sent

    // The replay of a recording's span (a thread of its own while it runs): positions are
    // milliseconds from the span's start.
    struct Replay {
        onvif::RecordingSpan span;
        HL_FRAME_CB cb = nullptr;
        void* user = nullptr;
        std::atomic<bool> stop{false};
        std::atomic<std::uint64_t> seeks{0};
        std::atomic<std::int64_t> positionMs{0};
        std::thread thread;
    };
    void runReplay(const std::shared_ptr<const onvif::CameraSetup>& camera, Replay& replay);
    std::mutex replayMutex_;
    std::unique_ptr<Replay> replay_; // under replayMutex_

    std::vector<std::thread> threads_; // media, PTZ, parameters, alarms, talk
    std::mutex threadMutex_;
    std::condition_variable threadEnded_;
    std::size_t running_ = 0;
};

} // namespace hl
