/*
 * Starts and ends PortAudio once for the whole process, by counting users, and hides the error
 * output of ALSA and JACK while PortAudio starts and ends. started() reports whether Pa_Initialize
 * succeeded. RateConverter changes the sample rate of mono 16-bit audio with libswresample, and
 * gives nothing when its setup failed.
 */
#include "audio_system.h"

#include <alsa/asoundlib.h>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <portaudio.h>
#include <unistd.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace ombrell {
namespace {

// gMutex guards gUsers and gStarted.
std::mutex gMutex;
int gUsers = 0;
bool gStarted = false;

// A handler that does nothing, so ALSA's library messages are swallowed.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// PortAudio's JACK part prints to the standard error when no JACK server runs; while PortAudio
// starts and ends, that output goes nowhere.
class QuietStandardError {
public:
    // Flushes first so that buffered text still reaches the real stderr. If dup or open fails,
    // stderr is left as it was, and the destructor restores only what it saved.
    QuietStandardError() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) {
            dup2(null, STDERR_FILENO);
        }
        if (null >= 0) {
            close(null);
        }
    }
    ~QuietStandardError() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }

private:
    int saved_ = -1;
};

} // namespace

bool AudioSystem::start() {
    std::lock_guard lock(gMutex);
    // Every start counts, even when Pa_Initialize fails, so each start needs a matching stop;
    // later starts return the first result without trying again.
    if (gUsers++ == 0) {
        snd_lib_error_set_handler(&quietAlsa);
        QuietStandardError quiet;
        gStarted = Pa_Initialize() == paNoError;
    }
    return gStarted;
}

void AudioSystem::stop() {
    std::lock_guard lock(gMutex);
    // The gUsers > 0 guard keeps an unmatched stop from driving the count below zero.
    if (gUsers > 0 && --gUsers == 0 && gStarted) {
        QuietStandardError quiet;
        Pa_Terminate();
        gStarted = false;
    }
}

bool AudioSystem::started() {
    std::lock_guard lock(gMutex);
    return gStarted;
}

// On failure swr_free leaves swr_ null, and convert then returns empty vectors.
RateConverter::RateConverter(int fromRate, int toRate) : fromRate_(fromRate), toRate_(toRate) {
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&swr_, &mono, AV_SAMPLE_FMT_S16, toRate, &mono, AV_SAMPLE_FMT_S16, fromRate, 0,
                            nullptr) < 0 ||
        swr_init(swr_) < 0) {
        swr_free(&swr_);
    }
}

RateConverter::~RateConverter() {
    swr_free(&swr_);
}

std::vector<std::int16_t> RateConverter::convert(const std::int16_t* in, std::size_t count) {
    std::vector<std::int16_t> out;
    if (swr_ == nullptr || count == 0) {
        return out;
    }
    if (fromRate_ == toRate_) {
        return std::vector<std::int16_t>(in, in + count);
    }
    // swr_get_out_samples bounds the output, counting samples buffered from earlier calls; the
    // vector is then cut to what was produced, about 640 from 320 input samples at 8000 to 16000
    // Hz.
    const int capacity = swr_get_out_samples(swr_, static_cast<int>(count));
    out.resize(static_cast<std::size_t>(std::max(capacity, 0)));
    std::uint8_t* outPlanes[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
    const std::uint8_t* inPlanes[1] = {reinterpret_cast<const std::uint8_t*>(in)};
    const int produced = swr_convert(swr_, outPlanes, capacity, inPlanes, static_cast<int>(count));
    out.resize(static_cast<std::size_t>(std::max(produced, 0)));
    return out;
}

} // namespace ombrell
