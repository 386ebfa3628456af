#include "dispatcher.h"

namespace hl {

Dispatcher::Dispatcher() : thread_([this] { loop(); }) {}

Dispatcher::~Dispatcher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Dispatcher::post(std::uint32_t owner, std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || open_.count(owner) == 0) {
            return;
        }
        if (queue_.size() >= kMaxQueued) {
            queue_.pop_front();
        }
        queue_.push_back(Task{owner, std::move(task)});
    }
    wake_.notify_one();
}

void Dispatcher::close(std::uint32_t owner) {
    std::unique_lock lock(mutex_);
    open_.erase(owner);
    std::erase_if(queue_, [owner](const Task& t) { return t.owner == owner; });
    if (onDispatcherThread()) {
        return;
    }
    idle_.wait(lock, [&] { return running_ != owner; });
}

void Dispatcher::open(std::uint32_t owner) {
    std::lock_guard lock(mutex_);
    open_.insert(owner);
}

void Dispatcher::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) {
            return;
        }
        Task task = std::move(queue_.front());
        queue_.pop_front();
        if (open_.count(task.owner) == 0) {
            continue;
        }
        running_ = task.owner;
        lock.unlock();
        task.run();
        task.run = nullptr; // release what the task captured outside the lock
        lock.lock();
        running_ = 0;
        idle_.notify_all();
    }
}

} // namespace hl
