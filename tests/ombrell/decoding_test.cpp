// The pieces of the decoding path without a player: the shared workers' turns, the live queue's
// bounds, and the overload modes' steps.
#include "decode_pool.h"
#include "frame_queue.h"
#include "overload_governor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ombrell::DecodeMode;
using ombrell::DecodePool;
using ombrell::FrameQueue;
using ombrell::OverloadGovernor;

// A task that records its turns in a shared log and does `steps` of them.
class CountingTask : public DecodePool::Task {
public:
    CountingTask(std::string name, std::vector<std::string>& log, std::mutex& mutex)
        : name_(std::move(name)), log_(log), mutex_(mutex) {}
    std::atomic<int> steps{0};
    std::atomic<int> done{0};
    std::chrono::milliseconds stepTime{0};
    bool work() override {
        {
            std::lock_guard lock(mutex_);
            log_.push_back(name_);
        }
        std::this_thread::sleep_for(stepTime);
        ++done;
        return --steps > 0;
    }

private:
    std::string name_;
    std::vector<std::string>& log_;
    std::mutex& mutex_;
};

bool waitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 500 && !condition(); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

// A pool of one worker, the tasks added to it and the log of the turns they took; the worker can
// be kept busy for a moment so that the tasks made ready meanwhile line up.
class OneWorker : public testing::Test {
protected:
    struct Added {
        Added(const std::string& name, std::vector<std::string>& log, std::mutex& mutex)
            : task(name, log, mutex) {}
        CountingTask task;
        DecodePool::Slot slot;
    };

    Added& add(const std::string& name, int steps) {
        added_.push_back(std::make_unique<Added>(name, log_, mutex_));
        Added& a = *added_.back();
        a.task.steps = steps;
        pool_.add(a.slot, a.task);
        return a;
    }
    // The worker busy for 100 ms from its first turn (logged as "blocker").
    bool occupyTheWorker() {
        Added& blocker = add("blocker", 1);
        blocker.task.stepTime = 100ms;
        pool_.ready(blocker.slot);
        return waitFor([&] { return !turns().empty(); });
    }
    std::vector<std::string> turns() {
        std::lock_guard lock(mutex_);
        return log_;
    }
    void TearDown() override {
        for (auto& a : added_) {
            pool_.remove(a->slot);
        }
    }

    std::vector<std::string> log_; // under mutex_
    std::mutex mutex_;
    std::vector<std::unique_ptr<Added>> added_;
    DecodePool pool_{1};
};

TEST_F(OneWorker, TasksTakeTurnsUrgentFirstAndReadyOnce) {
    Added& a = add("a", 3);
    Added& b = add("b", 2);
    Added& urgent = add("urgent", 2);
    pool_.setUrgent(urgent.slot, true);
    ASSERT_TRUE(occupyTheWorker());
    for (int i = 0; i < 5; ++i) {
        pool_.ready(a.slot); // made ready again and again: one place in the line
        pool_.ready(b.slot);
    }
    pool_.ready(urgent.slot);
    ASSERT_TRUE(waitFor([&] { return a.task.done == 3 && b.task.done == 2 && urgent.task.done == 2; }));
    EXPECT_EQ(turns(), (std::vector<std::string>{"blocker", "urgent", "urgent", "a", "b", "a", "b", "a"}));
}

// An urgent task that always has work lets an ordinary one in after kUrgentRun turns.
TEST_F(OneWorker, AnUrgentTaskDoesNotStopTheOthers) {
    Added& urgent = add("urgent", 20);
    Added& ordinary = add("ordinary", 1);
    pool_.setUrgent(urgent.slot, true);
    ASSERT_TRUE(occupyTheWorker());
    pool_.ready(ordinary.slot);
    pool_.ready(urgent.slot);
    ASSERT_TRUE(waitFor([&] { return urgent.task.done == 20 && ordinary.task.done == 1; }));
    const auto log = turns();
    const auto at = std::find(log.begin(), log.end(), "ordinary") - log.begin();
    EXPECT_EQ(at, 1 + DecodePool::kUrgentRun)
        << "after the blocker and " << DecodePool::kUrgentRun << " urgent turns";
}

TEST(DecodePool, RemoveWaitsForARunningStepAndNoneFollows) {
    std::vector<std::string> log;
    std::mutex mutex;
    DecodePool pool(2);
    CountingTask task("t", log, mutex);
    DecodePool::Slot slot;
    pool.add(slot, task);
    task.stepTime = 50ms;
    task.steps = 1000;
    pool.ready(slot);
    ASSERT_TRUE(waitFor([&] { return task.done > 0; }));
    pool.remove(slot);
    const int after = task.done;
    EXPECT_EQ(task.steps + task.done, 1000) << "no step was running when remove returned";
    pool.ready(slot); // a removed slot is ignored
    std::this_thread::sleep_for(120ms);
    EXPECT_EQ(task.done, after);
}

TEST(DecodePool, WorkersGrowAndShrinkWhileTasksRun) {
    std::vector<std::string> log;
    std::mutex mutex;
    DecodePool pool(1);
    std::vector<std::unique_ptr<CountingTask>> tasks;
    std::vector<DecodePool::Slot> slots(8);
    for (int i = 0; i < 8; ++i) {
        tasks.push_back(std::make_unique<CountingTask>(std::to_string(i), log, mutex));
        tasks.back()->stepTime = 2ms;
        tasks.back()->steps = 20;
        pool.add(slots[static_cast<std::size_t>(i)], *tasks.back());
        pool.ready(slots[static_cast<std::size_t>(i)]);
    }
    for (int n : {4, 1, 3, 2}) {
        pool.setWorkers(n);
        EXPECT_EQ(pool.workers(), n);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(waitFor([&] {
        for (const auto& t : tasks) {
            if (t->done != 20) {
                return false;
            }
        }
        return true;
    }));
    for (auto& s : slots) {
        pool.remove(s);
    }
}

ombrell::Frame frameAt(std::chrono::steady_clock::time_point arrived, bool key, std::size_t bytes = 100) {
    ombrell::Frame f;
    f.header.frameType = key ? FRAME_TYPE_VIDEO_KEY : FRAME_TYPE_VIDEO;
    f.header.payloadLength = static_cast<std::uint32_t>(bytes);
    f.bytes = std::make_shared<const std::vector<std::uint8_t>>(sizeof(FrameHeader) + bytes);
    f.arrived = arrived;
    return f;
}

// The queue keeps a burst up to its bound (a second behind, 100 frames or 8 MiB) and then drops to
// the newest key frame, or to the next one when none waits.
TEST(FrameQueue, ABurstWaitsUpToTheBoundThenDropsToAKeyFrame) {
    const auto t0 = std::chrono::steady_clock::now();
    const struct {
        const char* name;
        int frames;
        std::chrono::milliseconds spacing;
        std::size_t bytes;
        int keyAt; // -1: none after the first
        std::uint64_t dropped;
        std::uint64_t refused;
        std::size_t waiting;
    } cases[] = {
        {"a start-up burst of 50 frames at once", 50, 0ms, 1000, -1, 0, 0, 50},
        {"40 frames over 0.98 s", 40, 25ms, 1000, -1, 0, 0, 40},
        {"a second behind, no key frame: to the next one", 45, 25ms, 1000, -1, 41, 4, 0},
        {"a second behind, a key frame waits: from it", 45, 25ms, 1000, 30, 30, 0, 15},
        {"101 frames at once", 101, 0ms, 1000, 60, 60, 0, 41},
        {"frames of 1 MiB: 8 of them at most", 10, 0ms, 1u << 20, 5, 5, 0, 5},
    };
    for (const auto& c : cases) {
        FrameQueue q;
        for (int i = 0; i < c.frames; ++i) {
            q.push(frameAt(t0 + i * c.spacing, i == 0 || i == c.keyAt, c.bytes));
        }
        EXPECT_EQ(q.droppedQueueFull(), c.dropped) << c.name;
        EXPECT_EQ(q.droppedToKey(), c.refused) << c.name;
        std::size_t waiting = 0;
        while (q.take().frame) {
            ++waiting;
        }
        EXPECT_EQ(waiting, c.waiting) << c.name;
    }
}

TEST(FrameQueue, TakeTellsWhatWaitsAfterTheFrame) {
    const auto t0 = std::chrono::steady_clock::now();
    FrameQueue q;
    q.push(frameAt(t0, true));
    q.push(frameAt(t0, false));
    q.push(frameAt(t0, true));
    q.wake();
    auto t = q.take();
    ASSERT_TRUE(t.frame);
    EXPECT_FALSE(t.frame->bytes) << "the wake comes first";
    t = q.take();
    EXPECT_TRUE(t.frame->key());
    EXPECT_EQ(t.videoAfter, 2u);
    EXPECT_EQ(t.keysAfter, 1u);
    EXPECT_TRUE(t.more);
    q.take();
    t = q.take();
    EXPECT_EQ(t.videoAfter + t.keysAfter, 0u);
    EXPECT_FALSE(t.more);
    EXPECT_FALSE(q.take().frame);
    q.close();
    EXPECT_FALSE(q.push(frameAt(t0, true))) << "closed";
}

// A window's modes over a run of frames: (seconds since the start, wait in ms, the workers' load).
TEST(OverloadGovernor, StepsDownInOrderAndBackWhenThereIsRoom) {
    using Clock = OverloadGovernor::Clock;
    struct Step {
        double at;
        int waitedMs;
        double load;
        DecodeMode expected;
        bool lost = false; // the queue dropped frames before this one
    };
    const struct {
        const char* name;
        OverloadGovernor::Window window;
        std::vector<Step> steps;
    } cases[] = {
        {"a small tile: loop filter first, then key frames, back one step at a time",
         {false, true},
         {{0, 10, 0.5, DecodeMode::Full},
          {1, 400, 1.0, DecodeMode::Full},
          {1.4, 400, 1.0, DecodeMode::Full}, // not behind for long yet
          {1.8, 400, 1.0, DecodeMode::NoLoopFilter},
          {2.5, 400, 1.0, DecodeMode::NoLoopFilter},
          {3.3, 400, 1.0, DecodeMode::KeyFramesOnly},
          {4, 10, 0.9, DecodeMode::KeyFramesOnly}, // no room
          {7, 10, 0.5, DecodeMode::KeyFramesOnly}, // room, but not quiet long enough
          {8.4, 10, 0.5, DecodeMode::NoLoopFilter},
          {13.5, 10, 0.5, DecodeMode::Full}}},
        {"a large tile goes to key frames at once",
         {false, false},
         {{0, 10, 0.5, DecodeMode::Full},
          {1, 400, 1.0, DecodeMode::Full},
          {1.8, 400, 1.0, DecodeMode::KeyFramesOnly},
          {6.9, 10, 0.5, DecodeMode::Full}}},
        {"a burst that drains is no overload",
         {false, true},
         {{0.2, 900, 1.0, DecodeMode::Full},
          {0.5, 600, 1.0, DecodeMode::Full},
          {0.6, 100, 1.0, DecodeMode::Full},
          {1.2, 400, 1.0, DecodeMode::Full},
          {1.6, 400, 1.0, DecodeMode::Full}}},
        {"a window whose queue dropped frames steps down at once, though its next frame is fresh",
         {false, false},
         {{1, 400, 1.0, DecodeMode::Full}, {1.3, 20, 1.0, DecodeMode::KeyFramesOnly, true}}},
        {"the enlarged or selected window is never degraded",
         {true, true},
         {{1, 900, 1.0, DecodeMode::Full}, {3, 900, 1.0, DecodeMode::Full}}},
        {"stepping back that brings the window behind again waits twice as long the next time",
         {false, false},
         {{1, 400, 1.0, DecodeMode::Full},
          {1.8, 400, 1.0, DecodeMode::KeyFramesOnly},
          {6.9, 10, 0.5, DecodeMode::Full},
          {7.5, 400, 1.0, DecodeMode::Full},
          {8.3, 400, 1.0, DecodeMode::KeyFramesOnly},
          {13.4, 10, 0.5, DecodeMode::KeyFramesOnly},
          {18.4, 10, 0.5, DecodeMode::Full}}},
    };
    for (const auto& c : cases) {
        OverloadGovernor g;
        std::atomic<Clock::rep> lastStepBack{0};
        const Clock::time_point t0 = Clock::now() + 100s; // (the governor's own start lies long before)
        for (const Step& s : c.steps) {
            const auto now =
                t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.at));
            EXPECT_EQ(
                g.next(now, std::chrono::milliseconds(s.waitedMs), s.lost, {s.load, &lastStepBack}, c.window),
                s.expected)
                << c.name << " at " << s.at << " s";
        }
    }
}

// Windows that stepped down together come back one at a time: a second apart, or a quarter of a
// second while the workers are mostly idle.
TEST(OverloadGovernor, OneWindowStepsBackAtATime) {
    using Clock = OverloadGovernor::Clock;
    std::atomic<Clock::rep> lastStepBack{0};
    std::vector<OverloadGovernor> windows(3);
    const Clock::time_point t0 = Clock::now() + 100s;
    const auto at = [&](double seconds) {
        return t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    };
    for (auto& g : windows) {
        g.next(at(0), 400ms, false, {1.0, &lastStepBack}, {false, false});
        ASSERT_EQ(g.next(at(0.8), 400ms, false, {1.0, &lastStepBack}, {false, false}),
                  DecodeMode::KeyFramesOnly);
    }
    // How many of the windows decode whole at each moment, the workers busy `load` of their time.
    const auto comeBack = [&](std::vector<OverloadGovernor>& group, double load,
                              std::initializer_list<std::pair<double, int>> moments) {
        for (const auto& [t, expected] : moments) {
            int full = 0;
            for (auto& g : group) {
                full += g.next(at(t), 10ms, false, {load, &lastStepBack}, {false, false}) == DecodeMode::Full
                            ? 1
                            : 0;
            }
            EXPECT_EQ(full, expected) << "busy " << load << ", at " << t << " s";
        }
    };
    comeBack(windows, 0.5, {{6.0, 1}, {6.5, 1}, {7.1, 2}, {8.2, 3}}); // a second apart
    std::vector<OverloadGovernor> idle(3);
    for (auto& g : idle) {
        g.next(at(10), 400ms, true, {1.0, &lastStepBack}, {false, false});
    }
    comeBack(idle, 0.2, {{16.0, 1}, {16.1, 1}, {16.3, 2}, {16.6, 3}}); // mostly idle: a quarter second apart
}

} // namespace
