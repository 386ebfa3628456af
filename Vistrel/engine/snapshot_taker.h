// Snapshots taken away from the user-interface thread: one worker writes them in the order asked,
// at most 4 wait (a fifth is refused at once), and the window is told when each one is written.
// A picture is at most what the decoder takes (8192 × 4320), so a file is at most about 106 MB.
#pragma once

#include "platform/job_queue.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vistrel {

class SnapshotTaker {
public:
    struct Job {
        int window = 0;
        std::uint32_t open = 0; // the window's open the snapshot was asked in
        std::uint32_t player = 0;
        std::string path;
        bool saved = false; // (the result)
    };
    using Capture = std::function<bool(std::uint32_t player, const std::string& path)>;

    // `capture` runs on the worker; `taken` is called there after each job (it should only post).
    SnapshotTaker(Capture capture, std::function<void()> taken);
    ~SnapshotTaker(); // waits for the snapshot being written, drops those waiting
    SnapshotTaker(const SnapshotTaker&) = delete;
    SnapshotTaker& operator=(const SnapshotTaker&) = delete;

    // False when 4 already wait.
    bool ask(Job job);
    // The jobs done since the last call, in their order.
    std::deque<Job> takeDone();

private:
    const Capture capture_;
    const std::function<void()> taken_;
    std::mutex mutex_; // for done_
    std::deque<Job> done_;
    platform::JobQueue jobs_;
    std::thread thread_; // (last: it starts with the object)
};

} // namespace vistrel
