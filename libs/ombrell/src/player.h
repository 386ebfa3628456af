// One player: frames in from any thread, a decoding thread that presents pictures to the caller's
// surface (with the on-screen text) and plays the sound, the last picture for snapshots, and the
// local recording.
#pragma once

#include "frame_queue.h"
#include "local_recorder.h"
#include "ombrell.h"
#include "osd_overlay.h"
#include "picture_renderer.h"
#include "sound_output.h"
#include "video_decoder.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct AVFrame;

namespace ombrell {

class Player {
public:
    explicit Player(int mode);
    ~Player();
    // Ends presenting, decoding, sound and recording (the file is closed); no surface call
    // follows once it returns. Frames that still come are ignored.
    void shutdown();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void setSurface(const x_player_surface* surface);
    void startPlay();
    void stopPlay();
    bool input(const std::uint8_t* data, int length);
    bool openSound();
    void closeSound();
    void keepProportions(bool keep) { keep_ = keep; }
    bool capture(const std::string& path);
    bool startRecord(const RecordParams& params);
    void stopRecord();
    bool recording();
    OsdOverlay& osd() { return osd_; }

    std::uint64_t dropped() const { return queue_.dropped(); }
    std::uint64_t presented() const { return presented_.load(); }

private:
    void run();
    void present(const AVFrame* picture);

    const int mode_;
    FrameQueue queue_;
    std::atomic<bool> playing_{false};
    std::atomic<bool> shutDown_{false};
    std::atomic<bool> keep_{false};
    std::atomic<bool> soundOn_{false};
    std::atomic<std::uint64_t> presented_{0};

    std::mutex surfaceMutex_; // held while presenting: a surface change waits for it
    x_player_surface surface_{};
    bool hasSurface_ = false;

    std::mutex soundMutex_;
    SoundOutput sound_;

    std::mutex pictureMutex_;
    AVFrame* lastPicture_ = nullptr;

    std::mutex recorderMutex_;
    std::shared_ptr<LocalRecorder> recorder_;

    // Decoding thread only.
    media::VideoDecoder decoder_;
    PictureRenderer renderer_;
    OsdOverlay osd_;

    std::thread thread_;
};

} // namespace ombrell
