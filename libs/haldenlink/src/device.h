// What the C interface asks of one device connection, whatever its transport: our own protocol
// (Instance) or the standard cameras' ONVIF and RTSP (StandardInstance). The operations return
// what the C functions of the same names return.
#pragma once

#include "haldenlink.h"

#include <cstdint>

namespace hl {

// The most talk sound one call may carry (IMA ADPCM bytes, about 16 s).
constexpr int kMaxTalkCall = 64 * 1024;

class Device {
public:
    virtual ~Device() = default;

    virtual void start() = 0;
    // Tells the device's own threads to end, without waiting (so that many devices closing at
    // once end together); shutdown() follows.
    virtual void signalClose() {}
    // Ends everything; after it returns no callback of this device follows. False when a
    // caller's callback still ran after the bound.
    virtual bool shutdown() = 0;

    virtual int setEventCallback(HL_EVENT_CB cb, void* user) = 0;
    virtual int startStream(int streamType, HL_FRAME_CB cb, void* user) = 0;
    virtual int stopStream() = 0;
    virtual int startAudio(HL_FRAME_CB cb, void* user) = 0;
    virtual int stopAudio() = 0;
    virtual int startTalk() = 0;
    virtual int stopTalk() = 0;
    virtual int sendTalkData(const unsigned char* data, int length) = 0;
    virtual int ptz(int command) = 0;
    virtual int setParamCallbacks(HL_PARAM_CB reply, HL_SET_RESULT_CB setResult, void* user) = 0;
    virtual int getParam(int code) = 0;
    virtual int setParam(int code, const void* data, int length) = 0;
    virtual std::uint32_t requestParam(int code, const void* data, int length, int timeoutMs,
                                       HL_REQUEST_CB cb, void* user) = 0;
    virtual int cancelRequest(std::uint32_t request) = 0;
    virtual int searchRecords(const RecordQuery& query, HL_RECORD_CB cb, HL_RECORD_END_CB end,
                              void* user) = 0;
    virtual int startRecord(const char* fileName, HL_FRAME_CB cb, void* user) = 0;
    virtual int setRecordPosition(int position) = 0;
    virtual int stopRecord() = 0;
};

} // namespace hl
