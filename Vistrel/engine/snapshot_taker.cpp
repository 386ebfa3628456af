#include "Vistrel/engine/snapshot_taker.h"

#include <utility>

namespace vistrel {

namespace {
constexpr std::size_t kMaxWaiting = 4;
constexpr std::size_t kMaxDone = 64; // results nobody took (the window thread is gone) are dropped
} // namespace

SnapshotTaker::SnapshotTaker(Capture capture, std::function<void()> taken)
    : capture_(std::move(capture)), taken_(std::move(taken)), thread_([this] { run(); }) {}

SnapshotTaker::~SnapshotTaker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

bool SnapshotTaker::ask(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || waiting_.size() >= kMaxWaiting) {
            return false;
        }
        waiting_.push_back(std::move(job));
    }
    wake_.notify_all();
    return true;
}

std::deque<SnapshotTaker::Job> SnapshotTaker::takeDone() {
    std::lock_guard lock(mutex_);
    return std::exchange(done_, {});
}

void SnapshotTaker::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        if (stopping_) {
            return;
        }
        Job job = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        job.saved = capture_(job.player, job.path);
        lock.lock();
        if (done_.size() >= kMaxDone) {
            done_.pop_front();
        }
        done_.push_back(std::move(job));
        lock.unlock();
        taken_();
        lock.lock();
    }
}

} // namespace vistrel
