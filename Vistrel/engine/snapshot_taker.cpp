/*
 * Runs snapshot jobs on one worker thread fed by a bounded job queue. Each finished job, with its
 * result, goes into done_, where the window collects it with takeDone after the taken callback.
 */
#include "Vistrel/engine/snapshot_taker.h"

#include <utility>

namespace vistrel {

namespace {
constexpr std::size_t kMaxWaiting = 4;
constexpr std::size_t kMaxDone = 64; // results nobody took (the window thread is gone) are dropped
} // namespace

SnapshotTaker::SnapshotTaker(Capture capture, std::function<void()> taken)
    : capture_(std::move(capture)), taken_(std::move(taken)), jobs_(kMaxWaiting), thread_([this] {
          // The loop ends when the destructor closes the queue and next() yields nothing.
          while (auto job = jobs_.next()) {
              (*job)();
          }
      }) {}

SnapshotTaker::~SnapshotTaker() {
    jobs_.close();
    thread_.join();
}

bool SnapshotTaker::ask(Job job) {
    return jobs_.post([this, job = std::move(job)]() mutable {
        job.saved = capture_(job.player, job.path);
        {
            std::lock_guard lock(mutex_);
            if (done_.size() >= kMaxDone) {
                done_.pop_front();
            }
            done_.push_back(std::move(job));
        }
        // taken_ runs outside the lock and after the job is already in done_, so a following
        // takeDone finds it.
        taken_();
    });
}

std::deque<SnapshotTaker::Job> SnapshotTaker::takeDone() {
    std::lock_guard lock(mutex_);
    return std::exchange(done_, {});
}

} // namespace vistrel
