#include "alert_chime.h"

#include "audio_system.h"
#include "sound_output.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <portaudio.h>

namespace ombrell {
namespace {

constexpr int kRate = 8000;

} // namespace

std::vector<std::int16_t> AlertChime::samples() {
    struct Tone {
        double hz;
        int ms;
    };
    const Tone tones[] = {{880.0, 160}, {0.0, 40}, {660.0, 260}};
    std::vector<std::int16_t> out;
    for (const Tone& t : tones) {
        const int count = kRate * t.ms / 1000;
        const int fade = kRate / 100; // 10 ms
        for (int i = 0; i < count; ++i) {
            const double envelope = std::min({1.0, double(i) / fade, double(count - i) / fade});
            const double v = t.hz == 0.0 ? 0.0 : std::sin(2.0 * M_PI * t.hz * i / kRate) * envelope * 0.3;
            out.push_back(static_cast<std::int16_t>(v * 32767.0));
        }
    }
    return out;
}

bool AlertChime::ring() {
    if (!AudioSystem::started() || Pa_GetDefaultOutputDevice() == paNoDevice) {
        return false;
    }
    std::lock_guard lock(mutex_);
    if (sounding_.exchange(true)) {
        return true; // the chime sounding is the one asked for
    }
    if (thread_.joinable()) {
        thread_.join(); // the last chime's thread, done
    }
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void AlertChime::stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    sounding_ = false;
}

void AlertChime::run() {
    // Waits a while, or less when the chime is stopped.
    const auto pause = [this](std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        while (!stopping_ && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    SoundOutput output;
    if (output.open()) {
        const std::vector<std::int16_t> chime = samples();
        // In pieces of 100 ms at the pace they play: the output holds at most 300 ms waiting.
        const std::size_t piece = kRate / 10;
        for (std::size_t at = 0; at < chime.size() && !stopping_; at += piece) {
            output.play(chime.data() + at, std::min(piece, chime.size() - at));
            pause(std::chrono::milliseconds(100));
        }
        pause(std::chrono::milliseconds(250)); // the last pieces play out
        if (output.samplesPlayed() > 0) {
            ++played_;
        }
        output.close();
    }
    sounding_ = false;
}

} // namespace ombrell
