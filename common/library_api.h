// The operations of the two device libraries as the two programs use them. They work through this
// interface, so that tests can put a recording double in their place and check the orders of
// opening and closing; SystemLibraries calls the real C interfaces.
#pragma once

#include "haldenlink.h"
#include "ombrell.h"

#include <cstdint>

namespace vs {

// Every operation is pure virtual, so a double must override all of them. Handles are plain 32-bit
// values: by parameter name, h for network instances, p for player instances and t for talk
// instances.
class LibraryApi {
public:
    // Virtual, so a double or SystemLibraries can be deleted through a LibraryApi pointer.
    virtual ~LibraryApi() = default;

    // Haldenlink
    virtual int netInit(const char* config) = 0;
    virtual int netDeInit() = 0;
    // Returns the h handle that the later per-instance network calls take. The connection block is
    // the one buildConnectParams fills, and p2p travels beside it as an int.
    virtual std::uint32_t netCreate(const ConnectParams& params, int p2p) = 0;
    virtual int netDestroy(std::uint32_t h) = 0;
    // Each callback registration hands the user pointer to the library together with the callback.
    virtual int netSetEventCallback(std::uint32_t h, HL_EVENT_CB cb, void* user) = 0;
    virtual int netStartStream(std::uint32_t h, int streamType, HL_FRAME_CB cb, void* user) = 0;
    virtual int netStopStream(std::uint32_t h) = 0;
    virtual int netStartAudio(std::uint32_t h, HL_FRAME_CB cb, void* user) = 0;
    virtual int netStopAudio(std::uint32_t h) = 0;
    virtual int netStartTalk(std::uint32_t h) = 0;
    virtual int netStopTalk(std::uint32_t h) = 0;
    virtual int netSendTalkData(std::uint32_t h, const unsigned char* data, int length) = 0;
    virtual int netPtz(std::uint32_t h, int command) = 0;
    // One registration carries two callbacks: one for replies to netGetParam, one for the results
    // of netSetParam. Both share a single user pointer.
    virtual int netParamCallback(std::uint32_t h, HL_PARAM_CB reply, HL_SET_RESULT_CB setResult,
                                 void* user) = 0;
    virtual int netGetParam(std::uint32_t h, int code) = 0;
    // data and length describe the value's bytes for the given code; the interface does not
    // interpret them.
    virtual int netSetParam(std::uint32_t h, int code, const void* data, int length) = 0;
    // Takes a connection block and p2p rather than a handle, so no instance needs to be created
    // for it.
    virtual int netForgetDeviceKey(const ConnectParams& params, int p2p) = 0;
    // The search calls take no handle, so device search runs apart from any network instance.
    virtual int searchInit() = 0;
    virtual int searchUninit() = 0;
    virtual int search(HL_SEARCH_CB cb, void* user) = 0;
    // end (may be null) is called once when the search ended; -1 when it could not begin.
    virtual int recordSearch(std::uint32_t h, const RecordQuery& query, HL_RECORD_CB cb, HL_RECORD_END_CB end,
                             void* user) = 0;
    // fileName names a file on the device, reached through instance h; frames come back through cb
    // with user.
    virtual int recordStart(std::uint32_t h, const char* fileName, HL_FRAME_CB cb, void* user) = 0;
    virtual int recordSetPos(std::uint32_t h, int position) = 0;
    virtual int recordStop(std::uint32_t h) = 0;

    // Ombrell
    virtual int playInit() = 0;
    virtual int playUninit() = 0;
    // Returns the p handle that the later player calls take; mode is passed through unchanged.
    virtual std::uint32_t playCreate(int mode) = 0;
    virtual int playDestroy(std::uint32_t p) = 0;
    virtual int playSetWindow(std::uint32_t p, x_player_surface* surface) = 0;
    virtual int playStart(std::uint32_t p) = 0;
    virtual int playStop(std::uint32_t p) = 0;
    virtual int playInputFrame(std::uint32_t p, const unsigned char* data, int length) = 0;
    virtual int playOpenSound(std::uint32_t p) = 0;
    virtual int playCloseSound(std::uint32_t p) = 0;
    virtual int playKeepProportions(std::uint32_t p, int keep) = 0;
    virtual int playCapture(std::uint32_t p, const char* utf8Path) = 0;
    virtual int playStartRecord(std::uint32_t p, const RecordParams& params) = 0;
    virtual int playStopRecord(std::uint32_t p) = 0;
    virtual int playRecordStatus(std::uint32_t p) = 0;
    // cancel is passed by pointer rather than by value, so a value stored there after the call
    // began is visible through it.
    virtual int playRecoverRecords(const char* folder, const int* cancel) = 0;
    virtual int playSetOsd(std::uint32_t p, int line, const OsdText& text) = 0;
    virtual int playRemoveOsd(std::uint32_t p, int line) = 0;
    virtual int playSetVisible(std::uint32_t p, int visible) = 0;
    virtual int playSetDecodeThreads(std::uint32_t p, int threads) = 0;
    virtual int playSetUrgent(std::uint32_t p, int urgent) = 0;
    // The stats struct is filled in place through the reference.
    virtual int playStats(std::uint32_t p, x_player_stats& stats) = 0;
    virtual int playAlert() = 0;
    // Dual talk uses its own t handles from the player library; netStartTalk, netStopTalk and
    // netSendTalkData are the network library's side of talking.
    virtual std::uint32_t talkCreate() = 0;
    virtual int talkDestroy(std::uint32_t t) = 0;
    virtual int talkStart(std::uint32_t t, X_TALK_CB cb, void* user) = 0;
    virtual int talkStop(std::uint32_t t) = 0;
};

// The real libraries.
class SystemLibraries : public LibraryApi {
public:
    // Each method forwards to one C function. All but three pass their arguments unchanged:
    // netStartStream, netStartAudio and playStats are noted where they occur.
    int netInit(const char* config) override { return device_net_work_init(config); }
    int netDeInit() override { return device_net_work_deInit(); }
    std::uint32_t netCreate(const ConnectParams& params, int p2p) override {
        return device_net_work_createInstance(params, p2p);
    }
    int netDestroy(std::uint32_t h) override { return device_net_work_destroyInstance(h); }
    int netSetEventCallback(std::uint32_t h, HL_EVENT_CB cb, void* user) override {
        return device_net_work_set_event_callback(h, cb, user);
    }
    int netStartStream(std::uint32_t h, int streamType, HL_FRAME_CB cb, void* user) override {
        // streamType is passed twice, in the stream type position and again as the last argument,
        // so both always carry the same value.
        return device_net_work_startStream(h, streamType, cb, user, streamType);
    }
    int netStopStream(std::uint32_t h) override { return device_net_work_stopStream(h); }
    int netStartAudio(std::uint32_t h, HL_FRAME_CB cb, void* user) override {
        // The second argument is fixed at 1 for every audio start; callers cannot choose it.
        return device_net_work_startAudio(h, 1, cb, user);
    }
    int netStopAudio(std::uint32_t h) override { return device_net_work_stopAudio(h); }
    int netStartTalk(std::uint32_t h) override { return device_net_work_startTalk(h); }
    int netStopTalk(std::uint32_t h) override { return device_net_work_stopTalk(h); }
    int netSendTalkData(std::uint32_t h, const unsigned char* data, int length) override {
        return device_net_work_sendTalkData(h, data, length);
    }
    int netPtz(std::uint32_t h, int command) override { return device_net_work_ptz(h, command); }
    int netParamCallback(std::uint32_t h, HL_PARAM_CB reply, HL_SET_RESULT_CB setResult,
                         void* user) override {
        return device_net_work_param_callback(h, reply, setResult, user);
    }
    int netGetParam(std::uint32_t h, int code) override { return device_net_work_get_param(h, code); }
    int netSetParam(std::uint32_t h, int code, const void* data, int length) override {
        return device_net_work_set_param(h, code, data, length);
    }
    int netForgetDeviceKey(const ConnectParams& params, int p2p) override {
        return device_net_work_forgetDeviceKey(params, p2p);
    }
    // The search side maps onto the broadcast functions, a separate init and uninit pair from
    // netInit and netDeInit.
    int searchInit() override { return device_broadcast_Initialization(); }
    int searchUninit() override { return device_broadcast_unInitialization(); }
    int search(HL_SEARCH_CB cb, void* user) override { return device_broadcast_search(cb, user); }
    // end is forwarded as given, including null.
    int recordSearch(std::uint32_t h, const RecordQuery& query, HL_RECORD_CB cb, HL_RECORD_END_CB end,
                     void* user) override {
        return device_record_file_search(h, query, cb, end, user);
    }
    int recordStart(std::uint32_t h, const char* fileName, HL_FRAME_CB cb, void* user) override {
        return device_record_file_start(h, fileName, cb, user);
    }
    int recordSetPos(std::uint32_t h, int position) override {
        return device_record_file_set_pos(h, position);
    }
    int recordStop(std::uint32_t h) override { return device_record_file_stop(h); }

    int playInit() override { return x_player_initPlayLib(); }
    int playUninit() override { return x_player_uninitPlayLib(); }
    // The player side maps the same way onto the x_player functions, with p passed as the player
    // instance handle.
    std::uint32_t playCreate(int mode) override { return x_player_createPlayInstance(mode); }
    int playDestroy(std::uint32_t p) override { return x_player_destroyPlayInstance(p); }
    int playSetWindow(std::uint32_t p, x_player_surface* surface) override {
        return x_player_setPlayWnd(p, surface);
    }
    int playStart(std::uint32_t p) override { return x_player_startPlay(p); }
    int playStop(std::uint32_t p) override { return x_player_stopPlay(p); }
    int playInputFrame(std::uint32_t p, const unsigned char* data, int length) override {
        return x_player_inputNetFrame(p, data, length);
    }
    int playOpenSound(std::uint32_t p) override { return x_player_openSound(p); }
    int playCloseSound(std::uint32_t p) override { return x_player_closeSound(p); }
    int playKeepProportions(std::uint32_t p, int keep) override {
        // keep goes through as the int flag of the actual-proportion rendering call.
        return x_player_renderActualProportion(p, keep);
    }
    int playCapture(std::uint32_t p, const char* utf8Path) override {
        return x_player_capturePicture(p, utf8Path);
    }
    int playStartRecord(std::uint32_t p, const RecordParams& params) override {
        return x_player_startlocalrecord(p, params);
    }
    int playStopRecord(std::uint32_t p) override { return x_player_stoplocalrecord(p); }
    int playRecordStatus(std::uint32_t p) override { return x_player_getrecordstatus(p); }
    // The folder is a UTF-8 path, and the cancel pointer is forwarded as is, not read here.
    int playRecoverRecords(const char* folder, const int* cancel) override {
        return x_player_recoverlocalrecords(folder, cancel);
    }
    int playSetOsd(std::uint32_t p, int line, const OsdText& text) override {
        return x_player_setOsdString(p, line, text);
    }
    int playRemoveOsd(std::uint32_t p, int line) override { return x_player_removeOsdstring(p, line); }
    int playSetVisible(std::uint32_t p, int visible) override { return x_player_setVisible(p, visible); }
    int playSetUrgent(std::uint32_t p, int urgent) override { return x_player_setUrgent(p, urgent); }
    int playSetDecodeThreads(std::uint32_t p, int threads) override {
        return x_player_setDecodeThreads(p, threads);
    }
    int playStats(std::uint32_t p, x_player_stats& stats) override {
        // structSize is set to the struct's own size before the call, overwriting whatever the
        // caller stored there. The struct then goes to the C function by address.
        stats.structSize = sizeof stats;
        return x_player_getStats(p, &stats);
    }
    int playAlert() override { return x_player_playAlert(); }
    std::uint32_t talkCreate() override { return x_player_createDualtalkInstance(); }
    int talkDestroy(std::uint32_t t) override { return x_player_destroyDualtalkInstance(t); }
    // cb and user go to the player library's dual talk start, just as they do for the network
    // callbacks.
    int talkStart(std::uint32_t t, X_TALK_CB cb, void* user) override {
        return x_player_StartDualTalk(t, cb, user);
    }
    int talkStop(std::uint32_t t) override { return x_player_StopDualTalk(t); }
};

} // namespace vs
