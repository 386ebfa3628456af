// One player: frames in from any thread, decoding turns on the shared workers that present pictures
// to the caller's surface (with the on-screen text) and play the sound, the last picture for
// snapshots, and the local recording. While nobody sees its pictures (hidden, or not playing) the
// input holds the newest key frame and the frames after it instead of queueing them, so the player
// takes no turns; it decodes them when the pictures are shown again. A burst of frames is decoded
// in a row with only its newest picture shown; when decoding cannot keep up, the overload governor
// lowers what the player decodes.
#pragma once

#include "audio_decoder.h"
#include "decode_pool.h"
#include "frame_queue.h"
#include "local_recorder.h"
#include "ombrell.h"
#include "osd_overlay.h"
#include "overload_governor.h"
#include "picture_renderer.h"
#include "player_stats.h"
#include "sound_output.h"
#include "video_decoder.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AVFrame;

namespace ombrell {

// The stream a frame says it belongs to: a switch of stream needs that stream's key frame.
struct StreamIdentity {
    std::uint8_t streamType = 0;
    std::uint8_t codec = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;

    static StreamIdentity of(const FrameHeader& h) { return {h.streamType, h.codec, h.width, h.height}; }
    bool known() const { return width != 0 && height != 0; }
    bool operator==(const StreamIdentity&) const = default;
};

class Player : private DecodePool::Task {
public:
    explicit Player(int mode, DecodePool& pool = DecodePool::shared());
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
    void setVisible(bool visible);
    void setDecodeThreads(int threads) { wantedThreads_ = threads; }
    // A window that must not wait (enlarged or selected): its turns come first (up to
    // DecodePool::kUrgentRun in a row) and it always decodes its whole stream.
    void setUrgent(bool urgent);
    x_player_stats stats() const;

    // Frames held while hidden, at most (about 12 s at 25 fps), and their bytes.
    static constexpr std::size_t kMaxHeldFrames = 300;
    static constexpr std::size_t kMaxHeldBytes = 16u * 1024 * 1024;

private:
    bool work() override;
    void decodeVideo(const Frame& frame, const FrameQueue::Taken& after);
    // The overload mode for the frame about to be decoded; whether the frame is decoded in it.
    bool decodeInMode(const Frame& frame, bool lost);
    bool shown() const { return playing_ && visible_; }
    // Whether a frame that is no key frame belongs to another stream (type, codec or picture size)
    // than the frames before.
    bool otherStream(const Frame& frame);
    void wake();            // a turn that shows what was held
    void hold(Frame frame); // under viewMutex_
    void goOnFromHeld();    // under viewMutex_
    void showHeld();        // decoding turn
    const AVFrame* decode(const Frame& frame);
    void keepPicture(const AVFrame* picture);
    bool present(const AVFrame* picture);

    const int mode_;
    DecodePool& pool_;
    DecodePool::Slot slot_;
    FrameQueue queue_;
    std::atomic<bool> playing_{false};
    std::atomic<bool> shutDown_{false};
    std::atomic<bool> keep_{false};
    std::atomic<bool> soundOn_{false};
    std::atomic<bool> visible_{true};
    std::atomic<int> wantedThreads_{1};
    std::atomic<int> threads_{1};
    std::atomic<bool> urgent_{false};
    std::atomic<int> decodeMode_{0};
    PlayerStats stats_;

    std::mutex surfaceMutex_; // held while presenting: a surface change waits for it
    x_player_surface surface_{};
    bool hasSurface_ = false;

    std::mutex soundMutex_;
    SoundOutput sound_;

    std::mutex pictureMutex_;
    AVFrame* lastPicture_ = nullptr;

    std::mutex recorderMutex_;
    std::shared_ptr<LocalRecorder> recorder_;

    // Whether the pictures are seen (playing_ and visible_ change under it), and the video frames
    // held meanwhile by the input: from the newest key frame on.
    std::mutex viewMutex_;
    std::vector<Frame> held_;
    std::size_t heldBytes_ = 0;
    bool missed_ = false;                // frames went by unheld since the pictures were last shown
    std::atomic<std::uint32_t> view_{0}; // counts the hides: queued frames carry their view

    // Decoding turns only (one at a time, on any worker).
    bool needKey_ = false;          // the decoder missed frames: it begins again at a key frame
    std::uint32_t decodedView_ = 0; // the view of the frames the decoder last went on from
    StreamIdentity stream_;         // what the frames' headers say of their stream
    OverloadGovernor governor_;
    bool small_ = false; // presented at half the picture's size or less
    std::chrono::steady_clock::time_point lastPresented_{};
    // A burst shows only its newest picture, but a picture at least this often.
    static constexpr std::chrono::milliseconds kFrameInterval{40};
    bool modeNeedsKey_ = false; // frames were skipped in key-frame mode: full decoding needs a key frame
    media::VideoDecoder decoder_;
    media::AudioDecoder audioDecoder_;
    PictureRenderer renderer_;
    OsdOverlay osd_;
};

} // namespace ombrell
