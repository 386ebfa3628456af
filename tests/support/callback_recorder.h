// Collects what the library's callbacks deliver, for tests to wait on.
#pragma once

#include "haldenlink.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace vs::test {

using namespace std::chrono_literals;

class EventRecorder {
public:
    // Matches the library's event callback shape. `user` must be the address of an EventRecorder
    // that outlives the registration; the code is only forwarded to add.
    static void callback(unsigned short code, void* user) { static_cast<EventRecorder*>(user)->add(code); }
    void add(unsigned short code) {
        // Appends and notifies under the same mutex that waitFor holds while it checks, so a code
        // that arrives between a waiter's check and its sleep is not missed.
        std::lock_guard lock(mutex_);
        codes_.push_back(code);
        changed_.notify_all();
    }
    // Waits until the code has been seen at least `times` times.
    bool waitFor(unsigned short code, std::chrono::milliseconds timeout = 10s, int times = 1) {
        std::unique_lock lock(mutex_);
        // wait_for with a predicate returns the predicate's last value, so false means the timeout
        // passed with fewer than `times` matches. A code recorded before the call already counts,
        // and so do duplicates: with codes {100, 100}, waitFor(100, 1s, 2) returns true at once.
        return changed_.wait_for(lock, timeout, [&] { return count(code) >= times; });
    }
    std::vector<unsigned short> codes() {
        std::lock_guard lock(mutex_);
        return codes_;
    }
    int countOf(unsigned short code) {
        std::lock_guard lock(mutex_);
        return count(code);
    }

private:
    // Linear scan over every code seen so far; it takes no lock itself, so callers must already
    // hold mutex_.
    int count(unsigned short code) const {
        int n = 0;
        for (auto c : codes_) {
            n += c == code ? 1 : 0;
        }
        return n;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<unsigned short> codes_;
};

class FrameRecorder {
public:
    // Returns 0 to the library for every frame, whatever was recorded.
    static int callback(const unsigned char* data, int length, void* user) {
        static_cast<FrameRecorder*>(user)->add(data, length);
        return 0;
    }
    void add(const unsigned char* data, int length) {
        std::lock_guard lock(mutex_);
        FrameHeader h{};
        // The header is copied only when the whole FrameHeader fits. A shorter frame keeps the
        // value-initialised header but is still pushed, so headers_, lengths_ and bytes_ account
        // for every delivered frame at the same index.
        if (length >= static_cast<int>(sizeof h)) {
            std::memcpy(&h, data, sizeof h);
        }
        headers_.push_back(h);
        lengths_.push_back(length);
        // Payload copies are kept only after keepPayloads(); frames_ lines up with headers_ by
        // index only if that was called before the first frame arrived.
        if (keepPayloads_) {
            frames_.emplace_back(data, data + length);
        }
        // Running total of delivered lengths, e.g. frames of 1200 and 800 bytes give 2000.
        bytes_ += static_cast<std::size_t>(length);
        changed_.notify_all();
    }
    bool waitForCount(std::size_t n, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        // Counts frames of any length, including those whose header stayed zero.
        return changed_.wait_for(lock, timeout, [&] { return headers_.size() >= n; });
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return headers_.size();
    }
    std::vector<FrameHeader> headers() {
        std::lock_guard lock(mutex_);
        return headers_;
    }
    std::vector<int> lengths() {
        std::lock_guard lock(mutex_);
        return lengths_;
    }
    std::vector<std::vector<unsigned char>> frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    std::size_t bytes() {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    void keepPayloads() { keepPayloads_ = true; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FrameHeader> headers_;
    std::vector<int> lengths_;
    std::vector<std::vector<unsigned char>> frames_;
    std::size_t bytes_ = 0;
    bool keepPayloads_ = false;
};

// The answers of parameter requests (device_net_work_request_param).
struct AnswerRecorder {
    struct Answer {
        int status;
        unsigned short code;
        int result;
        std::vector<unsigned char> data;
    };
    // Copies `length` bytes of the answer, so the recorded data stays valid after the library's
    // buffer is reused; a zero length gives an empty vector.
    static void callback(int status, unsigned short code, int result, const unsigned char* data,
                         unsigned short length, void* user) {
        auto* self = static_cast<AnswerRecorder*>(user);
        std::lock_guard lock(self->mutex);
        self->answers.push_back({status, code, result, std::vector<unsigned char>(data, data + length)});
        self->changed.notify_all();
    }
    // Waits for a total of at least n answers, whatever their status or code.
    bool waitFor(std::size_t n, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return answers.size() >= n; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Answer> answers;
};

} // namespace vs::test
