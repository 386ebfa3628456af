// A stand-in for the two device libraries that records every call in order and hands out handles,
// so that tests can check the orders of opening and closing and what was sent to a device.
#pragma once

#include "common/library_api.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vs::test {

// Each override appends a Call under mutex_ through log, which returns 0, so most calls succeed
// unless an answer field below says otherwise. Handles come from three counters that are
// incremented before use, so the first network instance is 101, the first player 201 and the first
// talk 301, which keeps the kinds apart in the log.
class LibraryDouble : public vs::LibraryApi {
public:
    // `value` holds the call's second integer, depending on the call: p2p for netCreate, the
    // stream type, PTZ command, parameter code, seek position, player mode, or the byte length for
    // netSendTalkData.
    struct Call {
        std::string name;
        std::uint32_t handle = 0;
        int value = 0;
        std::vector<unsigned char> data;
    };

    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Takes one snapshot through calls(), so the names keep the order of the calls and are
    // gathered under a single lock.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& c : calls()) {
            out.push_back(c.name);
        }
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        // Only the log is emptied; registered callbacks, handle counters and the answer fields
        // keep their values.
        calls_.clear();
    }
    // The next network instance fails (handle 0).
    void failNextCreate() { failCreate_ = true; }
    int recording = 0; // what playRecordStatus answers
    // What these calls answer (0: done).
    int netStartTalkResult = 0, talkStartResult = 0, startRecordResult = 0;
    std::atomic<int> captureResult{0}; // (read on the snapshot taker's thread)
    // Only netPtz, netGetParam, netSetParam, recordSearch and recordStart answer -1 while this is
    // set; each of them is still logged.
    bool offline = false;              // device commands fail as they do while a connection is being made

    // The callbacks the engine registered, for tests that play the library's side.
    HL_EVENT_CB eventCb = nullptr;
    void* eventUser = nullptr;
    // One entry per handle: registering again for the same handle replaces it. eventCb and
    // eventUser keep only the most recent registration of any instance.
    std::map<std::uint32_t, std::pair<HL_EVENT_CB, void*>> eventCallbacks; // by instance
    // Plays the library: an event of the instance.
    void sendEvent(std::uint32_t h, unsigned short code) {
        // at() throws std::out_of_range for a handle that never registered an event callback.
        const auto& [cb, user] = eventCallbacks.at(h);
        cb(code, user);
    }
    // The same to every instance that has an event callback.
    void sendEventToAll(unsigned short code) {
        // std::map visits handles in ascending order, so instance 101 hears the event before 102.
        for (const auto& [h, callback] : eventCallbacks) {
            callback.first(code, callback.second);
        }
    }
    // Shared by netStartStream and recordStart, so whichever ran last receives frames a test plays
    // in.
    HL_FRAME_CB frameCb = nullptr;
    void* frameUser = nullptr;
    HL_SEARCH_CB searchCb = nullptr;
    void* searchUser = nullptr;
    HL_RECORD_CB recordCb = nullptr;
    HL_RECORD_END_CB recordEnd = nullptr;
    void* recordUser = nullptr;

    int netInit(const char*) override { return log("netInit"); }
    int netDeInit() override { return log("netDeInit"); }
    std::uint32_t netCreate(const ConnectParams&, int p2p) override {
        // A failed create logs handle 0 and does not advance nextNet_: with the counter at 100,
        // one failure and then a success yield handle 101.
        if (failCreate_) {
            failCreate_ = false;
            log("netCreate", 0, p2p);
            return 0;
        }
        const std::uint32_t h = ++nextNet_;
        log("netCreate", h, p2p);
        return h;
    }
    int netDestroy(std::uint32_t h) override { return log("netDestroy", h); }
    int netSetEventCallback(std::uint32_t h, HL_EVENT_CB cb, void* user) override {
        eventCb = cb;
        eventUser = user;
        eventCallbacks[h] = {cb, user};
        return log("netSetEventCallback", h);
    }
    int netStartStream(std::uint32_t h, int type, HL_FRAME_CB cb, void* user) override {
        frameCb = cb;
        frameUser = user;
        return log("netStartStream", h, type);
    }
    int netStopStream(std::uint32_t h) override { return log("netStopStream", h); }
    int netStartAudio(std::uint32_t h, HL_FRAME_CB, void*) override { return log("netStartAudio", h); }
    int netStopAudio(std::uint32_t h) override { return log("netStopAudio", h); }
    int netStartTalk(std::uint32_t h) override {
        // Logged before the configured result is returned, so a refused talk start still shows in
        // calls().
        log("netStartTalk", h);
        return netStartTalkResult;
    }
    int netStopTalk(std::uint32_t h) override { return log("netStopTalk", h); }
    int netSendTalkData(std::uint32_t h, const unsigned char* data, int length) override {
        // The talk bytes are copied into Call::data, and their length is also kept in value.
        return log("netSendTalkData", h, length, data, length);
    }
    int netPtz(std::uint32_t h, int command) override {
        log("netPtz", h, command);
        return offline ? -1 : 0;
    }
    int netParamCallback(std::uint32_t h, HL_PARAM_CB reply, HL_SET_RESULT_CB, void*) override {
        // The logged name tells a registration with a reply callback apart from one without.
        return log(reply != nullptr ? "netParamCallback(reply)" : "netParamCallback(none)", h);
    }
    int netGetParam(std::uint32_t h, int code) override {
        log("netGetParam", h, code);
        return offline ? -1 : 0;
    }
    int netSetParam(std::uint32_t h, int code, const void* data, int length) override {
        log("netSetParam", h, code, static_cast<const unsigned char*>(data), length);
        return offline ? -1 : 0;
    }

    int netForgetDeviceKey(const ConnectParams& params, int p2p) override {
        forgotten.push_back(std::string(params.host) + ":" + std::to_string(params.port));
        return log("netForgetDeviceKey", 0, p2p);
    }
    std::vector<std::string> forgotten; // host:port of each device whose key was forgotten
    int searchInit() override { return log("searchInit"); }
    int searchUninit() override { return log("searchUninit"); }
    int search(HL_SEARCH_CB cb, void* user) override {
        searchCb = cb;
        searchUser = user;
        return log("search");
    }
    int recordSearch(std::uint32_t h, const RecordQuery& query, HL_RECORD_CB cb, HL_RECORD_END_CB end,
                     void* user) override {
        recordCb = cb;
        recordEnd = end;
        recordUser = user;
        // The query is logged as its raw bytes (sizeof query), so a test can copy them back into a
        // RecordQuery to inspect the fields.
        log("recordSearch", h, 0, reinterpret_cast<const unsigned char*>(&query), sizeof query);
        return offline ? -1 : 0;
    }
    int recordStart(std::uint32_t h, const char* fileName, HL_FRAME_CB cb, void* user) override {
        frameCb = cb;
        frameUser = user;
        // The file name is logged without its terminating null; strlen requires a non-null name.
        log("recordStart", h, 0, reinterpret_cast<const unsigned char*>(fileName),
            static_cast<int>(std::strlen(fileName)));
        return offline ? -1 : 0;
    }
    int recordSetPos(std::uint32_t h, int position) override { return log("recordSetPos", h, position); }
    int recordStop(std::uint32_t h) override { return log("recordStop", h); }

    int playInit() override { return log("playInit"); }
    int playUninit() override { return log("playUninit"); }
    std::uint32_t playCreate(int mode) override {
        const std::uint32_t p = ++nextPlayer_;
        // The mode goes into value, beside the new player handle.
        log("playCreate", p, mode);
        return p;
    }
    int playDestroy(std::uint32_t p) override { return log("playDestroy", p); }
    int playSetWindow(std::uint32_t p, x_player_surface*) override { return log("playSetWindow", p); }
    int playStart(std::uint32_t p) override { return log("playStart", p); }
    int playStop(std::uint32_t p) override { return log("playStop", p); }
    int playInputFrame(std::uint32_t p, const unsigned char*, int length) override {
        return log("playInputFrame", p, length);
    }
    int playOpenSound(std::uint32_t p) override { return log("playOpenSound", p); }
    int playCloseSound(std::uint32_t p) override { return log("playCloseSound", p); }
    int playKeepProportions(std::uint32_t p, int keep) override {
        return log("playKeepProportions", p, keep);
    }
    int playCapture(std::uint32_t p, const char* path) override {
        log("playCapture", p, 0, reinterpret_cast<const unsigned char*>(path),
            static_cast<int>(std::strlen(path)));
        // Reads the atomic once per call, so a test may change the answer while snapshots are
        // being taken.
        return captureResult;
    }
    int playStartRecord(std::uint32_t p, const RecordParams& params) override {
        // RecordParams are kept as raw bytes, like the query above, for tests to decode.
        log("playStartRecord", p, 0, reinterpret_cast<const unsigned char*>(&params), sizeof params);
        return startRecordResult;
    }
    int playStopRecord(std::uint32_t p) override { return log("playStopRecord", p); }
    int playRecordStatus(std::uint32_t p) override {
        log("playRecordStatus", p);
        // Answers whatever the test last put in `recording`, after logging the question.
        return recording;
    }
    // Runs on the engine's own thread at start: not logged, so that it never shows among the
    // calls a test looks at.
    int playRecoverRecords(const char*, const int*) override { return 0; }
    int playSetOsd(std::uint32_t p, int line, const OsdText& text) override {
        // The OSD text is stored byte for byte, together with the line number in value.
        return log("playSetOsd", p, line, reinterpret_cast<const unsigned char*>(&text), sizeof text);
    }
    int playRemoveOsd(std::uint32_t p, int line) override { return log("playRemoveOsd", p, line); }
    int playSetVisible(std::uint32_t p, int visible) override { return log("playSetVisible", p, visible); }
    int playSetUrgent(std::uint32_t p, int urgent) override { return log("playSetUrgent", p, urgent); }
    int playSetDecodeThreads(std::uint32_t p, int threads) override {
        return log("playSetDecodeThreads", p, threads);
    }
    // Asked every second: not logged; answers with `stats`.
    int playStats(std::uint32_t, x_player_stats& s) override {
        // Copies the whole stats struct under mutex_, so the engine's per-second polls are
        // serialised with logging.
        std::lock_guard lock(mutex_);
        s = stats;
        return 0;
    }
    x_player_stats stats{}; // what playStats answers (set under no other thread's feet)
    int playAlert() override { return log("playAlert"); }
    std::uint32_t talkCreate() override {
        const std::uint32_t t = ++nextTalk_;
        // The talk handle is recorded as the call's handle, as with network and player handles.
        log("talkCreate", t);
        return t;
    }
    int talkDestroy(std::uint32_t t) override { return log("talkDestroy", t); }
    int talkStart(std::uint32_t t, X_TALK_CB, void*) override {
        log("talkStart", t);
        return talkStartResult;
    }
    int talkStop(std::uint32_t t) override { return log("talkStop", t); }

private:
    // Always returns 0; the callers that need another answer return their own field after logging.
    // Bytes are copied only when data is non-null and length is positive, so a length of 0 records
    // an empty data vector.
    int log(const char* name, std::uint32_t handle = 0, int value = 0, const unsigned char* data = nullptr,
            int length = 0) {
        std::lock_guard lock(mutex_);
        Call c{name, handle, value, {}};
        if (data != nullptr && length > 0) {
            c.data.assign(data, data + length);
        }
        calls_.push_back(std::move(c));
        return 0;
    }
    std::mutex mutex_;
    std::vector<Call> calls_;
    // Pre-incremented in the create calls, so these starting values are never handed out
    // themselves.
    std::uint32_t nextNet_ = 100;
    std::uint32_t nextPlayer_ = 200;
    std::uint32_t nextTalk_ = 300;
    bool failCreate_ = false;
};

} // namespace vs::test
