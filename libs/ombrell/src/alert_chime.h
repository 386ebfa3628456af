// The alert chime: a short two-tone sound on the default output device, played on a thread of its
// own so the caller never waits for the sound system. A chime asked for while one sounds is the
// same chime; without an output device nothing sounds.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrell {

class AlertChime {
public:
    AlertChime() = default;
    ~AlertChime() { stop(); }
    AlertChime(const AlertChime&) = delete;
    AlertChime& operator=(const AlertChime&) = delete;

    // Sounds the chime (or lets the one sounding go on); false when there is no output device.
    bool ring();
    // Ends a chime at once and waits for its thread.
    void stop();
    // Chimes that reached the output device, for tests.
    int played() const { return played_.load(); }

    // The chime's samples at 8000 Hz: two tones, each with a soft start and end.
    static std::vector<std::int16_t> samples();

private:
    void run();

    std::mutex mutex_; // the thread
    std::thread thread_;
    std::atomic<bool> sounding_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<int> played_{0};
};

} // namespace ombrell
