/*
 * Plays queued 8000 Hz samples on the default output device. open sizes a one-second ring at the
 * device's rate and starts a PortAudio callback stream. play converts each batch and appends it
 * from the player thread, and fill drains it on PortAudio's thread. The two threads share only the
 * ring and the produced_ and consumed_ counters, which only grow and are taken modulo the ring
 * size when indexing.
 */
#include "sound_output.h"

#include <portaudio.h>

namespace ombrell {
namespace {

int playCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                 PaStreamCallbackFlags, void* user) {
    // user is the SoundOutput given to Pa_OpenStream, so the stream must be closed before the
    // object goes away; the destructor does that.
    static_cast<SoundOutput*>(user)->fill(static_cast<std::int16_t*>(output), frames);
    return paContinue;
}

} // namespace

SoundOutput::~SoundOutput() {
    close();
}

bool SoundOutput::open() {
    // Closing first lets open be called again; after any failure there is no stream, and play does
    // nothing.
    close();
    if (!AudioSystem::started()) {
        return false;
    }
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (info == nullptr) {
        return false;
    }
    // A device that reports no default rate is driven at 48000 Hz.
    rate_ = static_cast<int>(info->defaultSampleRate > 0 ? info->defaultSampleRate : 48000);
    converter_ = std::make_unique<RateConverter>(8000, rate_);
    ring_.assign(static_cast<std::size_t>(rate_), 0); // one second
    produced_ = 0;
    consumed_ = 0;
    PaStreamParameters out{};
    out.device = device;
    out.channelCount = 1;
    out.sampleFormat = paInt16;
    out.suggestedLatency = info->defaultLowOutputLatency;
    PaStream* stream = nullptr;
    if (!converter_->usable() || Pa_OpenStream(&stream, nullptr, &out, rate_, paFramesPerBufferUnspecified,
                                               paNoFlag, &playCallback, this) != paNoError) {
        converter_.reset();
        return false;
    }
    if (Pa_StartStream(stream) != paNoError) {
        Pa_CloseStream(stream);
        converter_.reset();
        return false;
    }
    stream_ = stream;
    return true;
}

void SoundOutput::close() {
    if (stream_ != nullptr) {
        Pa_StopStream(static_cast<PaStream*>(stream_));
        Pa_CloseStream(static_cast<PaStream*>(stream_));
        stream_ = nullptr;
    }
    converter_.reset();
}

void SoundOutput::play(const std::int16_t* samples, std::size_t count) {
    if (stream_ == nullptr) {
        return;
    }
    const auto converted = converter_->convert(samples, count);
    const std::uint64_t waiting = produced_.load() - consumed_.load();
    // At most 0.3 s may wait, well under the one-second ring, so the writer never laps unread
    // samples. At 48000 Hz the limit is 14400 samples, and a batch that would pass it is dropped
    // whole.
    if (waiting + converted.size() > static_cast<std::uint64_t>(rate_) * 3 / 10) {
        return;
    }
    std::uint64_t at = produced_.load();
    for (const auto s : converted) {
        ring_[at++ % ring_.size()] = s;
    }
    // Published only after the samples are in the ring, so fill never reads a slot not yet
    // written.
    produced_.store(at);
}

void SoundOutput::fill(std::int16_t* out, unsigned long frames) {
    std::uint64_t at = consumed_.load();
    const std::uint64_t end = produced_.load();
    for (unsigned long i = 0; i < frames; ++i) {
        out[i] = at < end ? ring_[at++ % ring_.size()] : 0;
    }
    consumed_.store(at);
}

} // namespace ombrell
