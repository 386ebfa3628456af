// Encoded frames with their FrameHeader, made in the test with libavcodec (devsim's encoder and
// scene), and a surface that keeps what a player presents.
#pragma once

#include "adpcm/ima_adpcm.h"
#include "message.h"
#include "ombrell.h"
#include "scene.h"
#include "video_encoder.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vs::test {

using Bytes = std::vector<unsigned char>;

inline Bytes withHeader(const FrameHeader& h, const std::uint8_t* payload) {
    Bytes frame(sizeof h + h.payloadLength);
    std::memcpy(frame.data(), &h, sizeof h);
    std::memcpy(frame.data() + sizeof h, payload, h.payloadLength);
    return frame;
}

struct MediaClip {
    std::vector<Bytes> video;
    std::vector<Bytes> audio; // one 40 ms piece after each video frame
};

// `count` frames of a stream type at 25 fps, time stamps from startSeconds; audio when asked; H.265
// instead of H.264 when asked.
inline MediaClip makeClip(int streamType, int count, std::uint32_t startSeconds = 1700000000,
                          bool audio = false, bool h265 = false) {
    MediaClip clip;
    const devsim::StreamFormat format = devsim::streamFormat(streamType, h265);
    devsim::VideoEncoder encoder(format);
    devsim::SceneRenderer renderer;
    devsim::YuvImage picture(format.width, format.height);
    std::uint32_t sequence = 0;
    for (int i = 0; i < count; ++i) {
        devsim::Overlay overlay;
        overlay.clock = "frame " + std::to_string(i);
        overlay.seconds = i / 25.0;
        renderer.render(devsim::View{960, 560, 1}, devsim::PictureSettings{}, overlay, picture);
        const devsim::EncodedFrame encoded = encoder.encode(picture);
        const devsim::FrameTime time{startSeconds + static_cast<std::uint32_t>(i / 25),
                                     static_cast<std::uint16_t>((i % 25) * 40)};
        if (encoded.data.empty()) {
            continue;
        }
        clip.video.push_back(withHeader(
            devsim::videoHeader(format.streamType, media::headerCodecOf(format.codec()), encoded.key,
                                sequence, time, format.width, format.height, encoded.data.size()),
            encoded.data.data()));
        if (audio) {
            std::int16_t pcm[320];
            for (int s = 0; s < 320; ++s) {
                pcm[s] = static_cast<std::int16_t>(3000 * std::sin(2 * M_PI * 440 * (i * 320 + s) / 8000.0));
            }
            std::uint8_t adpcm[160];
            adpcm::encode(pcm, 320, adpcm);
            clip.audio.push_back(withHeader(devsim::audioHeader(sequence, time, sizeof adpcm), adpcm));
        }
        ++sequence;
    }
    return clip;
}

// A surface of a chosen size that keeps the last picture presented to it.
class TestSurface {
public:
    TestSurface(int width, int height) : width_(width), height_(height) {
        surface_.ctx = this;
        surface_.target_size = [](void* ctx, int* w, int* h) {
            auto* s = static_cast<TestSurface*>(ctx);
            *w = s->width_;
            *h = s->height_;
        };
        surface_.present = [](void* ctx, const unsigned char* bgra, int w, int h, int stride) {
            static_cast<TestSurface*>(ctx)->take(bgra, w, h, stride);
        };
    }
    x_player_surface* surface() { return &surface_; }
    // The player draws into buffers the surface lends (filled with a pattern first, so that what
    // the player leaves unpainted shows), instead of presenting its own.
    void lendBuffers() {
        surface_.lend = [](void* ctx, int w, int h, int* stride) {
            auto* s = static_cast<TestSurface*>(ctx);
            *stride = OMBRELL_LEND_STRIDE(w);
            s->lent_.assign(static_cast<std::size_t>(*stride) * h + OMBRELL_LEND_SLACK, 0x5A);
            s->lentWidth_ = w;
            s->lentHeight_ = h;
            return s->lent_.data();
        };
        surface_.present_lent = [](void* ctx, int shown) {
            auto* s = static_cast<TestSurface*>(ctx);
            if (shown != 0) {
                s->take(s->lent_.data(), s->lentWidth_, s->lentHeight_, OMBRELL_LEND_STRIDE(s->lentWidth_));
            }
        };
    }
    bool waitForPictures(int n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return presented_ >= n; });
    }
    int presented() {
        std::lock_guard lock(mutex_);
        return presented_;
    }
    // Waits until the last picture presented is `expected` (BGRA, as last() gives it).
    bool waitForLast(const std::vector<unsigned char>& expected,
                     std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return last_ == expected; });
    }
    // BGRA of the last picture and its size.
    std::vector<unsigned char> last(int& w, int& h) {
        std::lock_guard lock(mutex_);
        w = lastWidth_;
        h = lastHeight_;
        return last_;
    }
    // Every present from now on waits inside the surface until released: a decoding thread that
    // is busy, stopped at a known point.
    void holdPresents() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    bool waitForHeldPresent(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return inHeldPresent_; });
    }
    void releasePresents() {
        {
            std::lock_guard lock(mutex_);
            holding_ = false;
        }
        changed_.notify_all();
    }
    // How long each present takes (for tests that need a busy decoding thread); 0: no wait.
    void slowPresents(std::chrono::milliseconds wait) { presentWait_ = wait.count(); }

private:
    void take(const unsigned char* bgra, int w, int h, int stride) {
        std::vector<unsigned char> copy(static_cast<std::size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y) {
            std::memcpy(copy.data() + static_cast<std::size_t>(y) * w * 4,
                        bgra + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(w) * 4);
        }
        if (const long wait = presentWait_.load(); wait > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
        std::unique_lock lock(mutex_);
        if (holding_) {
            inHeldPresent_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !holding_; });
            inHeldPresent_ = false;
        }
        last_ = std::move(copy);
        lastWidth_ = w;
        lastHeight_ = h;
        ++presented_;
        changed_.notify_all();
    }
    x_player_surface surface_{};
    int width_;
    int height_;
    std::vector<unsigned char> lent_; // (the player's between lend and present_lent)
    int lentWidth_ = 0;
    int lentHeight_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<unsigned char> last_;
    int lastWidth_ = 0;
    int lastHeight_ = 0;
    int presented_ = 0;
    std::atomic<long> presentWait_{0};
    bool holding_ = false;
    bool inHeldPresent_ = false;
};

} // namespace vs::test
