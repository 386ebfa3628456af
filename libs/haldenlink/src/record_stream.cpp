#include "record_stream.h"

namespace hl {

RecordStream::RecordStream(std::uint32_t playId, HL_FRAME_CB cb, void* user,
                           std::function<void(std::uint32_t)> sendCredit)
    : playId_(playId), cb_(cb), user_(user), sendCredit_(std::move(sendCredit)) {}

std::shared_ptr<RecordStream> RecordStream::start(std::uint32_t playId, HL_FRAME_CB cb, void* user,
                                                  std::function<void(std::uint32_t)> sendCredit) {
    std::shared_ptr<RecordStream> stream(new RecordStream(playId, cb, user, std::move(sendCredit)));
    stream->thread_ = std::thread([stream] { stream->loop(); });
    return stream;
}

RecordStream::~RecordStream() {
    if (thread_.joinable()) {
        if (std::this_thread::get_id() == thread_.get_id()) {
            thread_.detach(); // the last owner was the stream's own thread, which is ending
        } else {
            thread_.join();
        }
    }
}

bool RecordStream::push(std::vector<std::uint8_t> payload, std::uint32_t epoch) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return true;
        }
        // Every frame spends one of the credits the device was given: a frame beyond them is a
        // broken peer, and what waits here never exceeds the credit.
        if (credit_ == 0) {
            return false;
        }
        --credit_;
        queue_.push_back(Frame{epoch, std::move(payload)});
    }
    wake_.notify_one();
    return true;
}

std::uint32_t RecordStream::newEpoch() {
    std::uint32_t dropped;
    std::uint32_t epoch;
    {
        std::lock_guard lock(mutex_);
        dropped = static_cast<std::uint32_t>(queue_.size());
        queue_.clear();
        credit_ += dropped;
        epoch = ++epoch_;
    }
    if (dropped != 0) {
        sendCredit_(dropped);
    }
    return epoch;
}

bool RecordStream::stop(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    queue_.clear();
    wake_.notify_all();
    if (!thread_.joinable() || std::this_thread::get_id() == thread_.get_id()) {
        return true;
    }
    const bool ended = wake_.wait_for(lock, wait, [&] { return ended_; });
    lock.unlock();
    if (ended) {
        thread_.join();
    } else {
        thread_.detach(); // it keeps the stream alive and ends when the callback returns
    }
    return ended;
}

void RecordStream::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // After the end of the recording the thread waits here, using nothing, for a seek or a stop.
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) {
            ended_ = true;
            wake_.notify_all();
            return;
        }
        Frame frame = std::move(queue_.front());
        queue_.pop_front();
        const bool current = frame.epoch == epoch_;
        lock.unlock();
        if (current && cb_ != nullptr) {
            cb_(frame.payload.data() + 4, static_cast<int>(frame.payload.size() - 4), user_);
        }
        lock.lock();
        ++credit_;
        lock.unlock();
        sendCredit_(1);
        lock.lock();
    }
}

} // namespace hl
