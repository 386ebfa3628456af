// Work waiting for a thread of its own, in order: a bounded queue that a caller fills without
// waiting and one thread empties. After close() nothing more is taken and next() gives nothing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace platform {

class JobQueue {
public:
    explicit JobQueue(std::size_t limit) : limit_(limit) {}

    // False when the queue is full or closed.
    bool post(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        if (closed_ || jobs_.size() >= limit_) {
            return false;
        }
        jobs_.push_back(std::move(job));
        ready_.notify_one();
        return true;
    }
    // The next job, waiting for one; nothing once closed.
    std::optional<std::function<void()>> next() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
        if (closed_) {
            return std::nullopt;
        }
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        return job;
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        jobs_.clear();
        ready_.notify_all();
    }

private:
    const std::size_t limit_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool closed_ = false;
};

} // namespace platform
