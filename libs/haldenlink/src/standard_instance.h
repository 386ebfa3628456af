// A device of the standard transport: an ONVIF camera (its services asked over HTTP, its video
// over RTSP) or a plain RTSP stream. One thread of its own does the blocking work: it asks the
// camera what it needs, reports the connection's events as our protocol's instances do (0 an
// attempt begins, 100 logged in, 101 failed or lost, 1 the user or password refused (then it
// tries again after 30 s), 3 no such stream type), plays the stream type asked for (0 the main
// profile, 1 the sub profile), asks an idle ONVIF camera for its clock every 10 s to notice its
// loss, and starts again after a failure, with growing pauses. A plain RTSP device is logged in
// when its stream first opens. What the standard transport does not carry yet (sound, talk, PTZ,
// parameters, recordings) answers -1 (0 for a request: none sent).
#pragma once

#include "device.h"
#include "device_address.h"
#include "event_sink.h"
#include "frame_gate.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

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
    int startAudio(HL_FRAME_CB, void*) override { return -1; }
    int stopAudio() override { return -1; }
    int startTalk() override { return -1; }
    int stopTalk() override { return -1; }
    int sendTalkData(const unsigned char*, int) override { return -1; }
    int ptz(int) override { return -1; }
    int setParamCallbacks(HL_PARAM_CB, HL_SET_RESULT_CB, void*) override { return 0; }
    int getParam(int) override { return -1; }
    int setParam(int, const void*, int) override { return -1; }
    std::uint32_t requestParam(int, const void*, int, int, HL_REQUEST_CB, void*) override { return 0; }
    int cancelRequest(std::uint32_t) override { return -1; }
    int searchRecords(const RecordQuery&, HL_RECORD_CB, void*) override { return -1; }
    int startRecord(const char*, HL_FRAME_CB, void*) override { return -1; }
    int setRecordPosition(int) override { return -1; }
    int stopRecord() override { return -1; }

private:
    void run();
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
    std::mutex mutex_;
    std::condition_variable changed_;
    int streamType_ = -1;         // asked for; -1 none
    std::uint64_t streamAsk_ = 0; // counts the asks, so that a read in progress sees a new one
    std::thread thread_;
    std::mutex threadMutex_;
    std::condition_variable threadEnded_;
    bool ended_ = false;
};

} // namespace hl
