/*
 * Runs worker threads that take turns over tasks held in two queues (urgent and ordinary) under
 * one mutex. ready() queues an idle slot once and marks a running one `again`, so its worker
 * requeues it after the step. remove() unqueues a slot and waits on done_ until its running step
 * ends. setWorkers() grows the pool by starting threads and shrinks it by flagging indices that
 * end when idle. Each step's time feeds a one-second load figure.
 */
#include "decode_pool.h"

#include <algorithm>
#include <cstdlib>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace ombrell {

DecodePool::DecodePool(int workers) {
    setWorkers(workers);
}

DecodePool::~DecodePool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (auto& t : threads_) {
        if (t.joinable()) {
            t.join();
        }
    }
}

DecodePool& DecodePool::shared() {
    // Lives as long as the process: players of static objects may still go at exit.
    static DecodePool* pool = [] {
        // hardware_concurrency may be 0, and atoi gives 0 for text that is not a number;
        // setWorkers clamps either to 1.
        int workers = static_cast<int>(std::thread::hardware_concurrency());
        if (const char* text = std::getenv("OMBRELL_DECODE_WORKERS")) {
            workers = std::atoi(text);
        }
        return new DecodePool(workers);
    }();
    return *pool;
}

void DecodePool::setWorkers(int workers) {
    workers = std::clamp(workers, 1, kMaxWorkers);
    std::lock_guard change(workersMutex_);
    std::vector<std::thread> retired;
    {
        std::lock_guard lock(mutex_);
        if (workers == wanted_ || stopping_) {
            return;
        }
        // Both vectors are sized to kMaxWorkers so that a worker's index stays valid across every
        // change of the count.
        threads_.resize(static_cast<std::size_t>(kMaxWorkers));
        retire_.resize(static_cast<std::size_t>(kMaxWorkers));
        for (int i = workers; i < wanted_; ++i) {
            retire_[static_cast<std::size_t>(i)] = true; // ends when it is next idle
        }
        // Growing back over indices that were retired earlier: their threads may still be ending.
        // They are joined only after mutex_ is released, because a retiring worker needs mutex_ to
        // see its flag and return.
        for (int i = wanted_; i < workers; ++i) {
            if (threads_[static_cast<std::size_t>(i)].joinable()) {
                retired.push_back(std::move(threads_[static_cast<std::size_t>(i)]));
            }
        }
        wanted_ = workers;
    }
    work_.notify_all();
    for (auto& t : retired) {
        t.join(); // (a worker of an earlier smaller count, ending)
    }
    std::lock_guard lock(mutex_);
    // Every index below the new count that has no thread gets a fresh one, with its retire flag
    // cleared first.
    for (int i = 0; i < wanted_; ++i) {
        auto& t = threads_[static_cast<std::size_t>(i)];
        if (!t.joinable()) {
            retire_[static_cast<std::size_t>(i)] = false;
            t = std::thread([this, i] { run(i); });
        }
    }
}

int DecodePool::workers() const {
    std::lock_guard lock(mutex_);
    return wanted_;
}

double DecodePool::load() const {
    return load_.load(std::memory_order_relaxed);
}

void DecodePool::add(Slot& slot, Task& task) {
    std::lock_guard lock(mutex_);
    slot.task = &task;
    slot.state = Slot::State::Idle;
    slot.again = false;
    slot.removed = false;
}

void DecodePool::queue(Slot& slot) {
    slot.state = Slot::State::Queued;
    (slot.urgent ? urgent_ : normal_).push_back(&slot);
}

void DecodePool::ready(Slot& slot) {
    {
        std::lock_guard lock(mutex_);
        if (slot.removed) {
            return;
        }
        if (slot.state == Slot::State::Running) {
            slot.again = true;
            return;
        }
        if (slot.state == Slot::State::Queued) {
            return;
        }
        queue(slot);
    }
    work_.notify_one();
}

void DecodePool::setUrgent(Slot& slot, bool urgent) {
    std::lock_guard lock(mutex_);
    if (slot.urgent == urgent) {
        return;
    }
    slot.urgent = urgent;
    if (slot.state == Slot::State::Queued) {
        auto& from = urgent ? normal_ : urgent_;
        // A queued slot is always in the deque of its old urgency, so find cannot miss. The slot
        // goes to the front of its new deque.
        from.erase(std::find(from.begin(), from.end(), &slot));
        (urgent ? urgent_ : normal_).push_front(&slot);
    }
}

void DecodePool::remove(Slot& slot) {
    std::unique_lock lock(mutex_);
    if (slot.removed) {
        return;
    }
    slot.removed = true;
    if (slot.state == Slot::State::Queued) {
        auto& from = slot.urgent ? urgent_ : normal_;
        from.erase(std::find(from.begin(), from.end(), &slot));
        slot.state = Slot::State::Idle;
    }
    // A step still running when removed ends in run(), which marks the slot Idle and notifies
    // done_.
    done_.wait(lock, [&] { return slot.state != Slot::State::Running; });
}

DecodePool::Slot* DecodePool::next() {
    // Urgent tasks win unless ordinary ones wait and 8 urgent turns have run in a row. The next
    // turn then goes to an ordinary task, which resets the run to 0.
    const bool urgent = !urgent_.empty() && (normal_.empty() || urgentRun_ < kUrgentRun);
    auto& from = urgent ? urgent_ : normal_;
    if (from.empty()) {
        return nullptr;
    }
    urgentRun_ = urgent ? std::min(urgentRun_ + 1, kUrgentRun) : 0;
    Slot* slot = from.front();
    from.pop_front();
    return slot;
}

void DecodePool::countBusy(Clock::time_point start, Clock::time_point end) {
    busyInWindow_ += end - start;
    const auto window = end - windowStart_;
    if (window >= std::chrono::seconds(1)) {
        // Busy time over the window times the worker count. For example, 2 s busy across 4 workers
        // in a 1 s window gives 0.5. The result is capped at 1 because steps started before the
        // window also count.
        load_.store(std::min(1.0, std::chrono::duration<double>(busyInWindow_).count() /
                                      (std::chrono::duration<double>(window).count() * wanted_)),
                    std::memory_order_relaxed);
        windowStart_ = end;
        busyInWindow_ = {};
    }
}

void DecodePool::run(int index) {
    pthread_setname_np(pthread_self(), "decoder");
    // A little below the program's other threads: when decoding takes every core, the user
    // interface and the presenting of pictures still answer at once (the decoders get the rest).
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kNice);
    std::unique_lock lock(mutex_);
    for (;;) {
        Slot* slot = nullptr;
        work_.wait(lock, [&] {
            // The predicate short-circuits, so a stopping or retired worker takes no slot and
            // leaves with work still queued.
            return stopping_ || retire_[static_cast<std::size_t>(index)] || (slot = next()) != nullptr;
        });
        if (slot == nullptr) {
            if (!urgent_.empty() || !normal_.empty()) {
                work_.notify_one(); // (what this worker would have taken goes to another)
            }
            return; // stopping, or retired
        }
        slot->state = Slot::State::Running;
        slot->again = false;
        // The step runs without the lock, so ready(), remove() and other workers go on meanwhile.
        lock.unlock();
        const auto start = Clock::now();
        const bool more = slot->task->work();
        const auto end = Clock::now();
        lock.lock();
        countBusy(start, end);
        // A slot removed during its step is not requeued even when it had more work.
        if (slot->removed) {
            slot->state = Slot::State::Idle;
            done_.notify_all();
        } else if (more || slot->again) {
            queue(*slot); // at the back: every ready task has its turn first
        } else {
            slot->state = Slot::State::Idle;
        }
    }
}

} // namespace ombrell
