// A player's local recording: the frames as they came, written by a thread of its own into AVI
// files (video as stream 0, the ADPCM audio decoded to 16-bit PCM as stream 1) in the layout of
// record_layout.h. What is written reaches the system every second and the disk every five, so a
// killed process or a lost power leaves a file that plays up to then (record_recovery.h finishes
// it later). A file starts with a key frame; a new one begins at the next key frame once
// the size or the duration limit is reached; before each file and at least every ten seconds the
// disk's free space is held against the reserve: with overwrite on the oldest recordings are
// deleted until the reserve is free, otherwise the recording stops.
#pragma once

#include "audio_decoder.h"
#include "avi_file.h"
#include "frame.h"
#include "frame_timeline.h"
#include "ombrell.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ombrell {

struct RecorderSettings {
    std::string folder;
    std::string deviceName;
    std::uint64_t maxBytes = 0;     // 0: no size limit
    std::int64_t maxDurationMs = 0; // 0: no time limit
    std::uint64_t reserveBytes = 0; // 0: no reserve
    bool overwrite = false;

    // From the caller's block (texts bounded by their fields; negative limits count as none).
    static RecorderSettings from(const RecordParams& params);
};

class LocalRecorder {
public:
    using FreeSpace = std::function<std::optional<std::uint64_t>(const std::string& folder)>;
    using WallClock = std::function<std::time_t()>;

    explicit LocalRecorder(RecorderSettings settings, FreeSpace freeSpace = nullptr,
                           WallClock clock = nullptr);
    ~LocalRecorder();
    LocalRecorder(const LocalRecorder&) = delete;
    LocalRecorder& operator=(const LocalRecorder&) = delete;

    // Hands a frame to the recording (any thread); it waits in a bounded queue.
    void push(const Frame& frame);
    // Writes what waits, closes the file with its index and ends the thread.
    void stop();
    // True until stop() or until the reserve rule (or a write error) ended the recording.
    bool recording() const { return recording_.load(); }
    // Files this recorder closed, in order (full paths).
    std::vector<std::string> closedFiles() const;
    std::uint64_t dropped() const { return dropped_.load(); }
    // Frames waiting to be written.
    std::size_t waiting() const;

private:
    void run();
    void write(const Frame& frame);
    bool openFile(const Frame& key);
    void closeFile();
    bool keepReserve();
    void writeVideo(const Frame& frame);
    void writeAudio(const Frame& frame);

    const RecorderSettings settings_;
    const FreeSpace freeSpace_;
    const WallClock clock_;

    // Queue between the caller and the recording thread.
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Frame> queue_;
    std::size_t queuedBytes_ = 0;
    bool skipToKey_ = false;
    bool stopping_ = false;
    std::atomic<bool> recording_{true};
    std::atomic<std::uint64_t> dropped_{0};
    std::vector<std::string> closed_;

    // Recording thread state.
    avi::AviFile file_;
    media::AudioDecoder audioDecoder_;
    std::string openPath_;
    int lockFd_ = -1; // holds the open file's lock: it is being written, no recovery touches it
    std::chrono::steady_clock::time_point lastFlush_;
    std::chrono::steady_clock::time_point lastSync_;
    std::time_t fileStart_ = 0;
    avi::FrameTimeline timeline_;
    bool rollPending_ = false;
    bool overrunToKey_ = false; // (the writer's thread) frames left out until a key frame
    bool formatToKey_ = false;  // frames of another format left out until a key frame
    // When the last format change started a file (a change is taken at once, the next after 10 s).
    std::int64_t formatRollArrivalMs_ = INT64_MIN / 2;
    std::int64_t chunksInFile_ = 0; // pictures and pieces of sound in the open file
    std::chrono::steady_clock::time_point lastReserveCheck_;
    std::thread thread_;
};

} // namespace ombrell
