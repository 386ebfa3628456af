#include "frame_queue.h"

#include <algorithm>

namespace ombrell {

void FrameQueue::push(Frame frame) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        if (frame.video()) {
            if (skipToKey_ && !frame.key()) {
                refuse(frame);
                return;
            }
            skipToKey_ = false;
            if (videoQueued_ >= kVideoBehind) {
                if (frame.key()) {
                    // The new key frame is where the picture starts again: drop every video
                    // frame before it.
                    std::erase_if(frames_, [this](const Frame& f) {
                        if (f.video()) {
                            drop(f);
                            return true;
                        }
                        return false;
                    });
                    videoQueued_ = 0;
                } else {
                    dropToKeyFrame();
                    if (skipToKey_) {
                        refuse(frame);
                        return;
                    }
                }
            }
            ++videoQueued_;
        } else {
            if (audioQueued_ >= kMaxAudio) {
                for (auto it = frames_.begin(); it != frames_.end(); ++it) {
                    if (it->audio()) {
                        frames_.erase(it);
                        --audioQueued_;
                        break;
                    }
                }
            }
            ++audioQueued_;
        }
        frames_.push_back(std::move(frame));
    }
    ready_.notify_one();
}

void FrameQueue::dropToKeyFrame() {
    // The newest key frame waiting: everything video before it goes.
    auto newestKey = frames_.end();
    for (auto it = frames_.begin(); it != frames_.end(); ++it) {
        if (it->key()) {
            newestKey = it;
        }
    }
    if (newestKey != frames_.end()) {
        std::size_t index = 0;
        const auto keyIndex = static_cast<std::size_t>(newestKey - frames_.begin());
        std::erase_if(frames_, [&](const Frame& f) {
            const bool lost = index++ < keyIndex && f.video();
            if (lost) {
                drop(f);
            }
            return lost;
        });
    } else {
        // No key frame waits: the waiting video and everything up to the next key frame go.
        std::erase_if(frames_, [this](const Frame& f) {
            if (f.video()) {
                drop(f);
            }
            return f.video();
        });
        skipToKey_ = true;
    }
    videoQueued_ = 0;
    for (const auto& f : frames_) {
        videoQueued_ += f.video() ? 1 : 0;
    }
}

std::optional<Frame> FrameQueue::pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || woken_ || !frames_.empty(); });
    if (closed_) {
        return std::nullopt;
    }
    if (woken_) {
        woken_ = false;
        return Frame{};
    }
    Frame f = std::move(frames_.front());
    frames_.pop_front();
    if (f.video()) {
        --videoQueued_;
    } else {
        --audioQueued_;
    }
    return f;
}

void FrameQueue::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    ready_.notify_one();
}

void FrameQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        frames_.clear();
        videoQueued_ = audioQueued_ = 0;
    }
    ready_.notify_all();
}

void FrameQueue::reopen() {
    std::lock_guard lock(mutex_);
    closed_ = false;
    skipToKey_ = false;
}

void FrameQueue::drop(const Frame& f) {
    ++dropped_;
    lostInView(f.view);
}

void FrameQueue::refuse(const Frame& f) {
    ++refused_;
    lostInView(f.view);
}

void FrameQueue::lostInView(std::uint32_t view) {
    // Views only grow (a player counts its hides), so the newest one tells whether any frame of
    // the current view was lost.
    newestLostView_ = std::max(newestLostView_.value_or(view), view);
}

bool FrameQueue::keyFrameTaken(std::uint32_t view) {
    std::lock_guard lock(mutex_);
    if (newestLostView_ && *newestLostView_ >= view) {
        return false; // the frames queued after the held ones have a hole: a key frame must come
    }
    skipToKey_ = false;
    return true;
}

std::uint64_t FrameQueue::droppedQueueFull() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

std::uint64_t FrameQueue::droppedToKey() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

} // namespace ombrell
