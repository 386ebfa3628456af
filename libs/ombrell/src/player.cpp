#include "player.h"

#include "bmp_writer.h"

#include <pthread.h>
#include <utility>

extern "C" {
#include <libavutil/frame.h>
}

namespace ombrell {

Player::Player(int mode, DecodePool& pool) : mode_(mode), pool_(pool), lastPicture_(av_frame_alloc()) {
    pool_.add(slot_, *this);
}

Player::~Player() {
    shutdown();
    av_frame_free(&lastPicture_);
}

void Player::shutdown() {
    if (shutDown_.exchange(true)) {
        return;
    }
    stopPlay();
    queue_.close();
    pool_.remove(slot_);
    stopRecord();
    closeSound();
    setSurface(nullptr);
}

void Player::setSurface(const x_player_surface* surface) {
    std::lock_guard lock(surfaceMutex_);
    hasSurface_ = surface != nullptr && surface->target_size != nullptr && surface->present != nullptr;
    surface_ = hasSurface_ ? *surface : x_player_surface{};
}

void Player::startPlay() {
    {
        std::lock_guard lock(viewMutex_);
        playing_ = !shutDown_;
        goOnFromHeld();
    }
    wake(); // what was held while not playing is shown at once
}

void Player::wake() {
    queue_.wake();
    pool_.ready(slot_);
}

void Player::setUrgent(bool urgent) {
    urgent_ = urgent;
    pool_.setUrgent(slot_, urgent);
}

void Player::setVisible(bool visible) {
    {
        std::lock_guard lock(viewMutex_);
        if (visible_ == visible) {
            return;
        }
        if (!visible) {
            ++view_; // what waits in the queue now belongs to a view nobody will see
        }
        visible_ = visible;
        goOnFromHeld();
    }
    if (visible) {
        wake();
    }
}

void Player::goOnFromHeld() {
    // The frames queued from now on follow the held ones, which begin at a key frame: a wait of
    // the queue for a key frame of its own (from before the hide) would refuse them for nothing.
    if (shown() && !held_.empty()) {
        queue_.keyFrameTaken(view_);
    }
}

x_player_stats Player::stats() const {
    x_player_stats s = stats_.snapshot(PlayerStats::Clock::now());
    s.visible = shown() ? 1 : 0;
    s.decodeThreads = threads_;
    s.droppedQueueFull = queue_.droppedQueueFull();
    s.droppedToKey += queue_.droppedToKey();
    s.decodeMode = decodeMode_;
    s.urgent = urgent_ ? 1 : 0;
    return s;
}

void Player::stopPlay() {
    {
        std::lock_guard lock(viewMutex_);
        if (playing_) {
            ++view_;
        }
        playing_ = false;
    }
    std::lock_guard lock(surfaceMutex_); // a picture being presented is finished when this returns
}

bool Player::input(const std::uint8_t* data, int length) {
    if (shutDown_) {
        return false;
    }
    Frame frame;
    if (!makeFrame(data, length, frame)) {
        return false;
    }
    std::shared_ptr<LocalRecorder> recorder;
    {
        std::lock_guard lock(recorderMutex_);
        recorder = recorder_;
    }
    if (recorder) {
        recorder->push(frame);
    }
    stats_.received(frame.bytes->size(), frame.video(), frame.header.codec, frame.arrived);
    if (frame.video()) {
        // Nobody sees the pictures: the frame is held here, and the player takes no turn.
        std::lock_guard lock(viewMutex_);
        if (!shown()) {
            hold(std::move(frame));
            return true;
        }
        frame.view = view_;
    }
    if (queue_.push(std::move(frame))) {
        pool_.ready(slot_);
    }
    return true;
}

bool Player::openSound() {
    std::lock_guard lock(soundMutex_);
    soundOn_ = true;
    return sound_.open() || true; // without a device the sound is silent, not an error
}

void Player::closeSound() {
    std::lock_guard lock(soundMutex_);
    soundOn_ = false;
    sound_.close();
}

bool Player::capture(const std::string& path) {
    // A reference to the picture, so that decoding goes on while the file is written.
    const std::unique_ptr<AVFrame, void (*)(AVFrame*)> picture(av_frame_alloc(),
                                                               [](AVFrame* f) { av_frame_free(&f); });
    {
        std::lock_guard lock(pictureMutex_);
        if (!picture || lastPicture_->width <= 0 || av_frame_ref(picture.get(), lastPicture_) < 0) {
            return false; // no picture yet
        }
    }
    return writeBmp(picture.get(), path);
}

bool Player::startRecord(const RecordParams& params) {
    if (shutDown_) {
        return false;
    }
    auto settings = RecorderSettings::from(params);
    if (settings.folder.empty()) {
        return false;
    }
    auto recorder = std::make_shared<LocalRecorder>(std::move(settings));
    std::shared_ptr<LocalRecorder> previous;
    {
        std::lock_guard lock(recorderMutex_);
        previous = std::exchange(recorder_, recorder);
    }
    if (previous) {
        previous->stop();
    }
    return true;
}

void Player::stopRecord() {
    std::shared_ptr<LocalRecorder> recorder;
    {
        std::lock_guard lock(recorderMutex_);
        recorder = std::exchange(recorder_, nullptr);
    }
    if (recorder) {
        recorder->stop();
    }
}

bool Player::recording() {
    std::lock_guard lock(recorderMutex_);
    return recorder_ && recorder_->recording();
}

bool Player::work() {
    const FrameQueue::Taken taken = queue_.take();
    if (!taken.frame) {
        return false;
    }
    const Frame& frame = *taken.frame;
    if (!frame.bytes) {
        showHeld(); // woken: shown again, perhaps
    } else if (frame.audio()) {
        if (soundOn_) {
            std::int16_t samples[8192];
            const std::size_t n = audioDecoder_.decode(frame.header.codec, frame.payload(),
                                                       frame.payloadLength(), samples, 8192);
            std::lock_guard lock(soundMutex_);
            sound_.play(samples, n);
        }
    } else if (!shown() || frame.view != view_) {
        // Queued before the pictures were hidden: what came since was held in order by the
        // input. The decoder misses this frame unless it began anew on a later key frame.
        ++stats_.hiddenSkipped;
        needKey_ = needKey_ || decodedView_ != view_;
    } else {
        showHeld();
        decodeVideo(frame, taken);
    }
    return taken.more;
}

void Player::decodeVideo(const Frame& frame, const FrameQueue::Taken& after) {
    if (otherStream(frame)) {
        needKey_ = true; // frames of another stream build on its own key frame, not on ours
    }
    if (!decodeInMode(frame, after.lost)) {
        return;
    }
    if (needKey_ && !frame.key()) {
        stats_.refusedToKey();
        return;
    }
    decodedView_ = frame.view;
    const AVFrame* picture = decode(frame);
    if (picture == nullptr) {
        return;
    }
    // A newer picture waits (a burst): this one is decoded for the frames after it, and only the
    // newest is shown; but a window that stays a frame or two behind still shows a picture each
    // frame interval.
    const auto now = std::chrono::steady_clock::now();
    const bool newer =
        (decodeMode_ == static_cast<int>(DecodeMode::KeyFramesOnly) ? after.keysAfter : after.videoAfter) > 0;
    if (newer && now - lastPresented_ < kFrameInterval) {
        ++stats_.notPresented;
    } else if (present(picture)) {
        lastPresented_ = now;
        stats_.presented(std::chrono::steady_clock::now() - frame.arrived, picture->pts);
    }
}

bool Player::decodeInMode(const Frame& frame, bool lost) {
    const auto now = std::chrono::steady_clock::now();
    const DecodeMode mode = governor_.next(now, now - frame.arrived, lost,
                                           {pool_.load(), &pool_.stepBackClock()}, {urgent_, small_});
    decodeMode_ = static_cast<int>(mode);
    decoder_.skipLoopFilter(mode != DecodeMode::Full);
    if (frame.key()) {
        modeNeedsKey_ = false;
    } else if (mode == DecodeMode::KeyFramesOnly || modeNeedsKey_) {
        // Only what the newest picture needs: the frames after a key frame are skipped until the
        // next one (and after the mode, until a key frame begins again).
        modeNeedsKey_ = true;
        ++stats_.modeSkipped;
        return false;
    }
    return true;
}

bool Player::otherStream(const Frame& frame) {
    const StreamIdentity identity = StreamIdentity::of(frame.header);
    if (!identity.known() || identity == stream_) {
        return false; // (a header without the picture size says nothing of its stream)
    }
    const bool changed = stream_.known() && !frame.key();
    stream_ = identity;
    return changed;
}

void Player::hold(Frame frame) {
    const std::size_t bytes = frame.payloadLength();
    const bool sameStream =
        held_.empty() || StreamIdentity::of(frame.header) == StreamIdentity::of(held_.front().header);
    if (frame.key()) {
        stats_.hiddenSkipped += held_.size();
        held_.clear();
        heldBytes_ = 0;
    } else if (held_.empty() || !sameStream || held_.size() >= kMaxHeldFrames ||
               heldBytes_ + bytes > kMaxHeldBytes) {
        // Nothing to build on, or too much since the key frame: the next key frame is awaited.
        stats_.hiddenSkipped += held_.size() + 1;
        held_.clear();
        heldBytes_ = 0;
        missed_ = true;
        return;
    }
    heldBytes_ += bytes;
    held_.push_back(std::move(frame));
}

void Player::showHeld() {
    std::vector<Frame> held;
    std::uint32_t view = 0;
    {
        std::lock_guard lock(viewMutex_);
        if (!shown()) {
            return;
        }
        held.swap(held_);
        heldBytes_ = 0;
        view = view_;
        // Frames went by unheld while hidden: the decoder begins again at a key frame.
        needKey_ = std::exchange(missed_, false) || needKey_;
    }
    if (held.empty()) {
        return;
    }
    // The frames from the newest key frame on (the first is one), decoded in a row; the last
    // picture is shown. A decoder with threads still holds a picture from before: it goes.
    // The live frames queued since the show follow on from them, unless the queue lost one
    // before this thread came to take them: then the decoder waits for the next key frame. (A loss
    // from now on makes the queue itself wait for one.)
    const bool whole = queue_.keyFrameTaken(view);
    decoder_.flush();
    decodedView_ = view;
    modeNeedsKey_ = false; // (the held frames begin at a key frame)
    const AVFrame* picture = nullptr;
    std::int64_t pictureTimeMs = 0;
    for (const Frame& f : held) {
        otherStream(f);
        if (const AVFrame* p = decode(f)) {
            picture = p;
            pictureTimeMs = p->pts;
        }
    }
    needKey_ = needKey_ || !whole;
    if (picture != nullptr && present(picture)) {
        stats_.presented(std::nullopt,
                         pictureTimeMs); // (its wait is the time hidden, not the live path's latency)
    }
}

const AVFrame* Player::decode(const Frame& frame) {
    const std::uint8_t codec = frame.header.codec;
    // (a header without a known codec: the player's mode says, 1 Motion JPEG)
    const media::VideoCodec video =
        media::videoCodecOf(codec).value_or(mode_ == 1 ? media::VideoCodec::Mjpeg : media::VideoCodec::H264);
    if (frame.key()) {
        decoder_.setThreads(wantedThreads_); // a new decoder only when the count changed
        threads_ = decoder_.threads();
        needKey_ = false;
    }
    const AVFrame* picture = decoder_.decode(frame.payload(), frame.payloadLength(), video, frame.timeMs());
    if (decoder_.failed()) {
        ++stats_.decodeErrors;
    }
    if (picture == nullptr) {
        return nullptr;
    }
    ++stats_.decoded;
    stats_.picture(picture->width, picture->height);
    keepPicture(picture);
    return picture;
}

void Player::keepPicture(const AVFrame* picture) {
    std::lock_guard lock(pictureMutex_);
    av_frame_unref(lastPicture_);
    av_frame_ref(lastPicture_, picture);
}

bool Player::present(const AVFrame* picture) {
    std::lock_guard lock(surfaceMutex_);
    if (!hasSurface_ || !playing_) {
        return false;
    }
    int width = 0;
    int height = 0;
    surface_.target_size(surface_.ctx, &width, &height);
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        return false;
    }
    small_ = 2 * width <= picture->width && 2 * height <= picture->height;
    if (surface_.lend != nullptr && surface_.present_lent != nullptr) {
        // Straight into the surface's own buffer: no copy of the picture.
        int stride = 0;
        std::uint8_t* buffer = surface_.lend(surface_.ctx, width, height, &stride);
        if (buffer != nullptr) {
            const bool drawn = renderer_.renderInto(picture, {buffer, width, height, stride}, keep_);
            if (drawn) {
                osd_.draw(buffer, width, height, stride);
            }
            surface_.present_lent(surface_.ctx, drawn ? 1 : 0);
            return drawn;
        }
    }
    if (!renderer_.render(picture, width, height, keep_)) {
        return false;
    }
    osd_.draw(renderer_.data(), renderer_.width(), renderer_.height(), renderer_.stride());
    surface_.present(surface_.ctx, renderer_.data(), renderer_.width(), renderer_.height(),
                     renderer_.stride());
    return true;
}

} // namespace ombrell
