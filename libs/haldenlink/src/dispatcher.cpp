/*
 * Runs callbacks on one thread named hl-callbacks, in the order they were posted. Tasks are kept
 * per owner ID: post queues only for an owner that open has added, and close removes the owner,
 * drops its waiting tasks and waits for one of its tasks still running. Tasks of Device origin are
 * capped per owner and in total, and beyond the caps they are dropped. All state is guarded by
 * mutex_; wake_ signals new work, and idle_ a finished task or the loop's end.
 */
#include "dispatcher.h"

#include <pthread.h>

namespace hl {

Dispatcher::Dispatcher() : thread_([this] { loop(); }), threadId_(thread_.get_id()) {}

Dispatcher::~Dispatcher() {
    if (onDispatcherThread()) {
        thread_.detach(); // the last owner let go in a task: the thread ends after it
        return;
    }
    stop(std::chrono::milliseconds::max());
}

bool Dispatcher::stop(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    if (onDispatcherThread()) {
        thread_.detach(); // a task stops it: the thread ends when that task returns
        return false;
    }
    // milliseconds::max() waits without a bound; any other value may time out, leaving ended
    // false.
    const bool ended = wait == std::chrono::milliseconds::max()
                           ? (idle_.wait(lock, [&] { return ended_; }), true)
                           : idle_.wait_for(lock, wait, [&] { return ended_; });
    lock.unlock();
    if (thread_.joinable()) {
        if (ended) {
            thread_.join();
        } else {
            thread_.detach(); // a caller's task keeps it; the dispatcher is kept with its runtime
        }
    }
    return ended;
}

void Dispatcher::post(std::uint32_t owner, std::function<void()> task, Origin origin) {
    {
        std::lock_guard lock(mutex_);
        // Tasks for an owner not open, or posted after stop, are dropped.
        if (stopping_ || open_.count(owner) == 0) {
            return;
        }
        if (origin == Origin::Device) {
            auto& waiting = queued_[owner];
            if (waiting >= kMaxQueuedPerOwner || queuedFromDevices_ >= kMaxQueued) {
                return; // the device's surplus
            }
            ++waiting;
            ++queuedFromDevices_;
        }
        queue_.push_back(Task{owner, origin, std::move(task)});
    }
    wake_.notify_one();
}

bool Dispatcher::close(std::uint32_t owner, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    open_.erase(owner);
    if (const auto it = queued_.find(owner); it != queued_.end()) {
        queuedFromDevices_ -= it->second;
        queued_.erase(it);
    }
    std::erase_if(queue_, [owner](const Task& t) { return t.owner == owner; });
    // Called from a task, the running task is the caller's own, so waiting would never end.
    if (onDispatcherThread()) {
        return true;
    }
    return idle_.wait_for(lock, wait, [&] { return running_ != owner; });
}

void Dispatcher::open(std::uint32_t owner) {
    std::lock_guard lock(mutex_);
    open_.insert(owner);
}

void Dispatcher::loop() {
    pthread_setname_np(pthread_self(), "hl-callbacks");
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // Checked before the queue, so tasks still waiting when stop is called never run.
        if (stopping_) {
            break;
        }
        Task task = std::move(queue_.front());
        queue_.pop_front();
        if (task.origin == Origin::Device) {
            --queuedFromDevices_;
            if (auto it = queued_.find(task.owner); it != queued_.end() && --it->second == 0) {
                queued_.erase(it);
            }
        }
        if (open_.count(task.owner) == 0) {
            continue;
        }
        running_ = task.owner;
        // The lock is released while the task runs, so it can post, open or close without
        // deadlock.
        lock.unlock();
        task.run();
        task.run = nullptr; // release what the task captured outside the lock
        lock.lock();
        running_ = 0;
        idle_.notify_all();
    }
    ended_ = true;
    idle_.notify_all();
}

} // namespace hl
