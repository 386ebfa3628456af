/*
 * Keeps the downloads in jobs_, oldest first, and runs at most one RecordDownload per device, held
 * in running_ by device with the job's id. add either hands a new job to startNext or checks it at
 * once. startNext walks every queued job and starts it on any device that has nothing running. end
 * is the only place a job leaves Running: it stops the transfer, reads back its bytes and files,
 * settles the final state and takes the device out of running_. progress, watchdog and cancel call
 * end first and then startNext, so that the device's next job gets its turn.
 */
#include "Quorvel/download/download_queue.h"

#include "Quorvel/download/download_target.h"
#include "platform/file_system.h"

#include <algorithm>

namespace quorvel {

// libs_ is held by reference, so the library API must outlive the queue; folders_ is a copy.
DownloadQueue::DownloadQueue(vs::LibraryApi& libs, QObject* receiver, const platform::AppFolders& folders)
    : libs_(libs), receiver_(receiver), folders_(folders) {}

DownloadQueue::~DownloadQueue() {
    // Each running transfer is ended through end(), so its RecordDownload is stopped before
    // running_ destroys it.
    closeAll();
}

// A linear search; ids start at 1, so an id of 0 (latest_ before any job) finds nothing.
DownloadJob* DownloadQueue::job(int id) {
    const auto it =
        std::find_if(jobs_.begin(), jobs_.end(), [id](const DownloadJob& j) { return j.id == id; });
    // The pointer stays good across push_back on the deque, but not across trim's erase.
    return it == jobs_.end() ? nullptr : &*it;
}

const DownloadJob* DownloadQueue::find(int id) const {
    return const_cast<DownloadQueue*>(this)->job(id);
}

int DownloadQueue::waiting() const {
    // Only Queued jobs count; a running one is not waiting.
    return static_cast<int>(std::count_if(jobs_.begin(), jobs_.end(), [](const DownloadJob& j) {
        return j.state == DownloadJob::State::Queued;
    }));
}

const DownloadJob& DownloadQueue::add(int device, const DownloadChoice& choice, std::int64_t nowMs) {
    // Asked for again while it waits or runs: that one stands.
    for (const DownloadJob& j : jobs_) {
        // A job of the same device and recording that has already ended does not stop a new one.
        if (j.device == device && j.choice.recordingName == choice.recordingName &&
            (j.state == DownloadJob::State::Queued || j.state == DownloadJob::State::Running)) {
            return j;
        }
    }
    trim(); // before the new job: the job returned stays where it is
    DownloadJob added;
    // Ids only grow, so a trimmed job's id is never given out again.
    added.id = nextId_++;
    added.device = device;
    added.choice = choice;
    jobs_.push_back(added);
    latest_ = added.id;
    // The job in the deque, not the local copy, takes the paths set below.
    DownloadJob& j = jobs_.back();
    // The paths are set before any check, so a job refused at once still has the folder and file
    // that its reason names.
    j.folder = platform::joinPath(folders_.downloads, platform::safeFolderName(choice.deviceName));
    j.file = platform::joinPath(j.folder, downloadFileName(choice.recordingName));
    if (!running_.contains(device)) {
        startNext(nowMs); // its turn now: the start makes the same checks
        // As startNext left it: Running, Failed, or still Queued when its device was Connecting.
        return *find(added.id);
    }
    // It waits: refused at once rather than at its turn, so the operator hears of it while still
    // looking.
    switch (RecordDownload::check(folders_.downloads, choice, j.folderError)) {
    case RecordDownload::Start::AlreadyThere:
        end(j, DownloadJob::State::Failed, DownloadJob::Why::AlreadyThere);
        break;
    case RecordDownload::Start::FolderUnusable:
        end(j, DownloadJob::State::Failed, DownloadJob::Why::FolderUnusable);
        break;
    case RecordDownload::Start::NoName:
        // An empty file name (an empty name, or one that begins with '.') has no reason of its
        // own: it is shown as a write failure.
        end(j, DownloadJob::State::Failed, DownloadJob::Why::WriteFailed);
        break;
    default:
        break;
    }
    return *find(added.id);
}

// Jobs are walked in the order they were asked, so each device takes its oldest queued job. A
// start that fails goes on to that device's next queued job in the same pass.
void DownloadQueue::startNext(std::int64_t nowMs) {
    for (DownloadJob& j : jobs_) {
        if (j.state != DownloadJob::State::Queued || running_.contains(j.device)) {
            continue;
        }
        // A fresh transfer for each attempt; one that did not start is destroyed at the end of the
        // pass, and its stop() returns at once.
        auto transfer = std::make_unique<RecordDownload>(libs_, receiver_, folders_);
        switch (transfer->start(j.choice, nowMs)) {
        case RecordDownload::Start::Started:
            latest_ = j.id;
            j.state = DownloadJob::State::Running;
            j.file = transfer->filePath();
            // From here on the device is in running_, so its later queued jobs are skipped in this
            // pass.
            running_[j.device] = Transfer{j.id, std::move(transfer)};
            break;
        case RecordDownload::Start::AlreadyThere:
            end(j, DownloadJob::State::Failed, DownloadJob::Why::AlreadyThere);
            break;
        case RecordDownload::Start::FolderUnusable:
            j.folderError = transfer->folderError();
            j.folder = transfer->folder();
            end(j, DownloadJob::State::Failed, DownloadJob::Why::FolderUnusable);
            break;
        case RecordDownload::Start::Offline:
            // With no linkOf_ set, the device counts as Unreachable and the job fails as Offline.
            j.link = linkOf_ ? linkOf_(j.device) : vs::LinkState::Unreachable;
            if (j.link == vs::LinkState::Connecting) {
                continue; // it starts when the device is back (deviceOnline)
            }
            end(j, DownloadJob::State::Failed, DownloadJob::Why::Offline);
            break;
        default:
            // Covers NoName and any other result.
            end(j, DownloadJob::State::Failed, DownloadJob::Why::WriteFailed);
            break;
        }
    }
}

// For a running job, what the transfer's stop() reports overrides the state asked for. A cancel of
// a transfer that had come whole ends Finished; a cancel whose write failed stays Cancelled. A
// Finished asked by progress whose renames failed becomes Failed with WriteFailed.
void DownloadQueue::end(DownloadJob& j, DownloadJob::State state, DownloadJob::Why why) {
    latest_ = j.id;
    if (j.state == DownloadJob::State::Running) {
        // A Running job always has its device in running_: startNext sets both together and only
        // this method clears them.
        const auto transfer = running_.find(j.device);
        RecordDownload& d = *transfer->second.download;
        const RecordDownload::End ended = d.stop();
        // Read after stop(), so the last frames count.
        j.received = d.received();
        if (!d.files().empty()) {
            // When a recording was split into parts, the first part's path is the one kept.
            j.file = d.files().front();
        } else {
            j.file.clear(); // nothing was written
        }
        if (ended == RecordDownload::End::Finished) {
            state = DownloadJob::State::Finished;
            why = DownloadJob::Why::None;
        } else if (ended == RecordDownload::End::WriteFailed && state != DownloadJob::State::Cancelled) {
            state = DownloadJob::State::Failed;
            // A reason the caller gave (Stalled, ConnectionLost, Closed) stands; only None becomes
            // WriteFailed.
            why = why == DownloadJob::Why::None ? DownloadJob::Why::WriteFailed : why;
        } else if (state == DownloadJob::State::Finished) {
            // Whole on the wire but not on the disk under its name.
            state = DownloadJob::State::Failed;
            why = DownloadJob::Why::WriteFailed;
        }
        // This destroys the RecordDownload, and d is no longer usable.
        running_.erase(transfer);
    } else if (why != DownloadJob::Why::AlreadyThere) {
        j.file.clear(); // it never ran: nothing of it was written
    }
    j.state = state;
    j.why = why;
}

bool DownloadQueue::progress(std::int64_t nowMs) {
    bool ended = false;
    for (auto it = running_.begin(); it != running_.end();) {
        // The job is always found: trim never erases a running job.
        DownloadJob& j = *job(it->second.job);
        RecordDownload& d = *it->second.download;
        // std::map's erase invalidates only the erased element, so the iterator, advanced first,
        // stays good.
        ++it; // (end() takes the device out)
        const bool whole = d.progress(nowMs);
        j.received = d.received();
        if (whole) {
            end(j, DownloadJob::State::Finished, DownloadJob::Why::None);
            ended = true;
        }
    }
    // Started only after the loop, so no entry is added to running_ while it is being walked.
    if (ended) {
        startNext(nowMs);
    }
    return ended;
}

bool DownloadQueue::watchdog(std::int64_t nowMs) {
    bool ended = false;
    for (auto it = running_.begin(); it != running_.end();) {
        DownloadJob& j = *job(it->second.job);
        const RecordDownload::Watch watch = it->second.download->watchdog(nowMs);
        ++it; // (end() takes the device out)
        // Both StalledNearlyWhole and StalledError end as Stalled.
        if (watch != RecordDownload::Watch::Running) {
            end(j, DownloadJob::State::Failed, DownloadJob::Why::Stalled);
            ended = true;
        }
    }
    if (ended) {
        startNext(nowMs);
    }
    return ended;
}

void DownloadQueue::cancel(int id, std::int64_t nowMs) {
    DownloadJob* j = job(id);
    // Unknown ids and jobs that have already ended are ignored, so a second cancel does nothing.
    if (j == nullptr || (j->state != DownloadJob::State::Queued && j->state != DownloadJob::State::Running)) {
        return;
    }
    end(*j, DownloadJob::State::Cancelled, DownloadJob::Why::Cancelled);
    startNext(nowMs);
}

void DownloadQueue::connectionLost(int device) {
    const auto it = running_.find(device);
    if (it == running_.end()) {
        return;
    }
    // No startNext here: the device's queued jobs wait for deviceChanged.
    end(*job(it->second.job), DownloadJob::State::Failed, DownloadJob::Why::ConnectionLost);
}

void DownloadQueue::closeAll() {
    // begin() is taken afresh each time because end() erases it; each pass removes one entry.
    while (!running_.empty()) {
        end(*job(running_.begin()->second.job), DownloadJob::State::Failed, DownloadJob::Why::Closed);
    }
    for (DownloadJob& j : jobs_) {
        if (j.state == DownloadJob::State::Queued) {
            // Set directly, not through end(): latest_ is left as it was.
            j.state = DownloadJob::State::Cancelled;
            j.why = DownloadJob::Why::Closed;
        }
    }
}

// The scan starts at the front, so it takes the oldest ended job. With 201 jobs whose first three
// run, the fourth goes.
void DownloadQueue::trim() {
    // The oldest jobs that ended go first; jobs that wait or run always stay.
    while (jobs_.size() > kMaxKept) {
        const auto it = std::find_if(jobs_.begin(), jobs_.end(), [](const DownloadJob& j) {
            return j.state != DownloadJob::State::Queued && j.state != DownloadJob::State::Running;
        });
        if (it == jobs_.end()) {
            // Without this break, a list of only queued and running jobs would never shrink and
            // the loop would not end.
            break;
        }
        jobs_.erase(it);
    }
}

} // namespace quorvel
