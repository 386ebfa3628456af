// The caller's live frame callbacks (video and sound) of an instance: set and cleared from the
// caller's threads, called from the library's. A callback runs outside the gate's lock and is
// counted while it runs, so that a stop or a close waits for a running one (within a bound);
// none starts once it was cleared or the gate closed.
#pragma once

#include "haldenlink.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace hl {

class FrameGate {
public:
    enum class Kind { Video, Audio };

    void set(Kind kind, HL_FRAME_CB cb, void* user);
    // The same for a caller that holds mutex() (to change what `accept` looks at together with
    // the callback: no frame of the old stream reaches the new callback, nor one of the new
    // stream the old one).
    void setLocked(Kind kind, HL_FRAME_CB cb, void* user);
    // No callback of that kind starts from now on; true when none runs any more within `wait`.
    bool clear(Kind kind, std::chrono::milliseconds wait);
    // No callback starts from now on (for good).
    void close();
    // Waits, at most so long, for a callback that runs; true when none runs (or the caller is
    // the callback itself).
    bool waitIdle(std::chrono::milliseconds wait);

    // Calls the callback of that kind with the frame, unless there is none, the gate is closed
    // or `accept` (called under the gate's lock) says no.
    template <typename Accept>
    void deliver(Kind kind, const std::uint8_t* frame, int length, Accept&& accept) {
        HL_FRAME_CB cb = nullptr;
        void* user = nullptr;
        {
            std::lock_guard lock(mutex_);
            const Callback& c = kind == Kind::Video ? video_ : audio_;
            if (closed_ || c.cb == nullptr || !accept()) {
                return;
            }
            cb = c.cb;
            user = c.user;
            ++running_;
            thread_ = std::this_thread::get_id();
        }
        cb(frame, length, user);
        std::lock_guard lock(mutex_);
        --running_;
        thread_ = std::thread::id();
        idle_.notify_all();
    }
    void deliver(Kind kind, const std::uint8_t* frame, int length) {
        deliver(kind, frame, length, [] { return true; });
    }

    // The gate's lock, for setLocked(); taken before any lock that `accept` takes.
    std::mutex& mutex() { return mutex_; }

private:
    struct Callback {
        HL_FRAME_CB cb = nullptr;
        void* user = nullptr;
    };
    std::mutex mutex_;
    std::condition_variable idle_;
    Callback video_;
    Callback audio_;
    int running_ = 0;
    std::thread::id thread_; // the thread in a callback, while one runs
    bool closed_ = false;
};

} // namespace hl
