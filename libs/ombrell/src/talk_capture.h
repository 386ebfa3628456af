// A talk instance: captures the default microphone with PortAudio (or, when OMBRELL_TALK_SOURCE
// names a WAV file, reads that file in real time, looping), encodes IMA ADPCM at 8000 Hz mono and
// calls the callback with pieces of 40 ms (160 bytes) from a thread of its own.
#pragma once

#include "ombrell.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrell {

class TalkCapture {
public:
    static constexpr int kPieceSamples = 320; // 40 ms at 8000 Hz

    TalkCapture() = default;
    ~TalkCapture();
    TalkCapture(const TalkCapture&) = delete;
    TalkCapture& operator=(const TalkCapture&) = delete;

    // False when there is neither a talk source file nor a microphone.
    bool start(X_TALK_CB cb, void* user);
    // Returns when no callback can follow (also when the callback itself stops the capture).
    void stop();

    // What the capture thread uses; it holds it, so the thread may outlive a stop made from
    // inside its own callback.
    struct Shared {
        std::atomic<bool> stopping{false};
        X_TALK_CB cb = nullptr;
        void* user = nullptr;
    };

private:
    std::mutex mutex_;
    std::thread thread_;
    std::shared_ptr<Shared> shared_;
};

} // namespace ombrell
