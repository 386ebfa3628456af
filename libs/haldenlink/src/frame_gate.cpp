/*
 * Sets, clears and closes the two callbacks under mutex_. Waits on idle_ until the running count
 * that deliver() keeps falls to zero.
 */
#include "frame_gate.h"

namespace hl {

void FrameGate::set(Kind kind, HL_FRAME_CB cb, void* user) {
    std::lock_guard lock(mutex_);
    setLocked(kind, cb, user);
}

void FrameGate::setLocked(Kind kind, HL_FRAME_CB cb, void* user) {
    (kind == Kind::Video ? video_ : audio_) = Callback{cb, user};
}

bool FrameGate::clear(Kind kind, std::chrono::milliseconds wait) {
    {
        std::lock_guard lock(mutex_);
        (kind == Kind::Video ? video_ : audio_) = Callback{};
    }
    return waitIdle(wait);
}

void FrameGate::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    video_ = Callback{};
    audio_ = Callback{};
}

bool FrameGate::waitIdle(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // thread_ holds an id only while a callback runs, so a match means the wait comes from inside
    // that callback, which would otherwise wait for itself until the bound.
    if (thread_ == std::this_thread::get_id()) {
        return true; // called from the frame callback itself
    }
    return idle_.wait_for(lock, wait, [&] { return running_ == 0; });
}

} // namespace hl
