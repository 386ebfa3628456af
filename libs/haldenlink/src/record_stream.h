// The delivery of one recording's frames to the caller: frames wait in a queue that the device's
// credit keeps small, and a thread of the stream hands them to the frame callback one after the
// other; the next only after the callback returned, which is how the caller paces the playback.
#pragma once

#include "haldenlink.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace hl {

class RecordStream {
public:
    static constexpr std::uint32_t kInitialCredit = 8;

    // sendCredit(n) returns n credits to the device; it is called from the stream's thread.
    // The thread keeps the stream alive while it runs, so a stop from inside the callback is safe.
    static std::shared_ptr<RecordStream> start(std::uint32_t playId, HL_FRAME_CB cb, void* user,
                                               std::function<void(std::uint32_t)> sendCredit);
    ~RecordStream();
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;

    std::uint32_t playId() const { return playId_; }
    // When the device has sent the whole recording (or the connection is gone) the stream stays
    // open and its thread idles: a seek (a new epoch) may bring frames again, until it is stopped.
    // A received RECORD_DATA payload (epoch + frame). False when the device sent more than the
    // credit it was given (a protocol error): at most that many frames ever wait here.
    bool push(std::vector<std::uint8_t> payload, std::uint32_t epoch);
    // Starts a new epoch: queued frames are dropped (their credit returned). Returns the epoch.
    std::uint32_t newEpoch();
    // No callback starts once this is called; one that runs is waited for, at most for `wait`
    // (false: it still runs, and the stream's thread ends when it returns). From the callback
    // itself it returns at once.
    bool stop(std::chrono::milliseconds wait);

private:
    RecordStream(std::uint32_t playId, HL_FRAME_CB cb, void* user,
                 std::function<void(std::uint32_t)> sendCredit);
    struct Frame {
        std::uint32_t epoch;
        std::vector<std::uint8_t> payload;
    };
    void loop();

    const std::uint32_t playId_;
    const HL_FRAME_CB cb_;
    void* const user_;
    const std::function<void(std::uint32_t)> sendCredit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Frame> queue_;
    std::uint32_t epoch_ = 0;
    bool stopping_ = false;
    bool ended_ = false;                    // the stream's thread has left its loop
    std::uint32_t credit_ = kInitialCredit; // frames the device may still send
    std::thread thread_;
};

} // namespace hl
