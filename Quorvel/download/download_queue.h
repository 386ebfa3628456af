// DownloadQueue: the downloads the operator asked for, in the order asked, each with what became
// of it. One transfer runs at a time per device (each device has one download instance); the
// others wait their turn, and a device's next one starts when its running one ends. Every job
// keeps where its file went and, when it did not finish, why, in a form the window puts in words.
// No widgets: the window shows the jobs and passes the operator's actions and the library's
// news (progress, each second's watchdog, a device's connection lost) on.
#pragma once

#include "Quorvel/download/record_download.h"
#include "common/link_state.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace quorvel {

struct DownloadJob {
    enum class State { Queued, Running, Finished, Cancelled, Failed };
    // Why a job did not finish.
    enum class Why {
        None,
        Cancelled,      // the operator ended it
        Stalled,        // nothing came for RecordDownload::kStallMs
        ConnectionLost, // the device's connection went while it ran
        Offline,        // the device was not connected when its turn came
        WriteFailed,    // the files could not be written
        FolderUnusable, // the folder cannot take it (folderError)
        AlreadyThere,   // its finished file is there already
        Closed,         // the program closed while it ran
    };
    int id = 0;
    int device = 0; // the device's index, its own queue
    DownloadChoice choice;
    State state = State::Queued;
    Why why = Why::None;
    int folderError = 0;
    std::string folder; // the device's download folder
    std::string file;   // where it went: the finished file, or the unfinished one that was kept
    long long received = 0;
    vs::LinkState link = vs::LinkState::Idle; // the device's connection when it failed Offline
};

class DownloadQueue {
public:
    // Jobs that ended are kept (the newest this many) for the list.
    static constexpr std::size_t kMaxKept = 200;

    DownloadQueue(vs::LibraryApi& libs, QObject* receiver, const platform::AppFolders& folders);
    ~DownloadQueue(); // what runs is ended, its files closed (unfinished)

    // Queues the recording (nowMs: the monotonic clock) and starts it when its device has none
    // running. A job refused at once (its file is there, the folder cannot take it, the device is
    // not connected) is kept as Failed with its reason. Returns the job.
    const DownloadJob& add(int device, const DownloadChoice& choice, std::int64_t nowMs);
    // kMsgDownloadProgress: each running job takes its progress; one that came whole ends.
    // True when a job ended.
    bool progress(std::int64_t nowMs);
    // Each second: a job that stalled ends as Failed. True when a job ended.
    bool watchdog(std::int64_t nowMs);
    // The operator ends a job: a queued one leaves the queue, a running one stops (its files kept
    // under their unfinished names). Both count as Cancelled.
    void cancel(int id, std::int64_t nowMs);
    // The device's connection went: its running job ends as Failed (ConnectionLost); its queued
    // ones wait for it to come back.
    void connectionLost(int device);
    // The device's download connection changed (back, or its reconnection failed): its next
    // queued job starts, or fails by the connection's state.
    void deviceChanged(std::int64_t nowMs) { startNext(nowMs); }
    // How the queue learns a device's connection, for the reason of a job that could not start.
    void setLinkOf(std::function<vs::LinkState(int device)> linkOf) { linkOf_ = std::move(linkOf); }
    // Everything that runs stops (Closed), what waits is dropped.
    void closeAll();

    const std::deque<DownloadJob>& jobs() const { return jobs_; }
    const DownloadJob* find(int id) const;
    bool anyRunning() const { return !running_.empty(); }
    int waiting() const;
    // The job whose state changed last (the title line shows it), or none.
    const DownloadJob* latest() const { return find(latest_); }

private:
    DownloadJob* job(int id);
    void startNext(std::int64_t nowMs);
    void end(DownloadJob& job, DownloadJob::State state, DownloadJob::Why why);
    void trim();

    vs::LibraryApi& libs_;
    QObject* receiver_;
    const platform::AppFolders folders_;
    std::deque<DownloadJob> jobs_;
    // The running transfers, by device: the job's id and its download.
    struct Transfer {
        int job = 0;
        std::unique_ptr<RecordDownload> download;
    };
    std::map<int, Transfer> running_;
    std::function<vs::LinkState(int)> linkOf_;
    int nextId_ = 1;
    int latest_ = 0;
};

} // namespace quorvel
