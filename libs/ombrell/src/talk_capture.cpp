/*
 * Produces 40 ms IMA ADPCM pieces for a talk callback on a thread of its own. The input is either
 * a WAV file named in OMBRELL_TALK_SOURCE, paced by the clock and looped, or a blocking PortAudio
 * input stream converted to 8000 Hz. start picks the source and launches the thread, and stop
 * raises the shared stopping flag and joins. The thread holds its own reference to Shared, so the
 * flag and callback stay valid even when stop detaches it.
 */
#include "talk_capture.h"

#include "adpcm/ima_adpcm.h"
#include "audio_system.h"
#include "wav_source.h"

#include <chrono>
#include <cstdlib>
#include <portaudio.h>

namespace ombrell {

namespace {

using Shared = TalkCapture::Shared;
constexpr int kPieceSamples = TalkCapture::kPieceSamples;

void deliver(Shared& shared, const std::int16_t* samples) {
    // 320 samples encode to 160 bytes, at two 4-bit codes per byte.
    std::uint8_t piece[kPieceSamples / 2];
    adpcm::encode(samples, kPieceSamples, piece);
    // Checked after encoding, so a piece finished after a stop was asked for is dropped, not
    // delivered.
    if (!shared.stopping) {
        shared.cb(piece, static_cast<int>(sizeof piece), shared.user);
    }
}

void runFile(const std::shared_ptr<Shared>& shared, const std::vector<std::int16_t>& audio) {
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now();
    std::size_t at = 0;
    std::int16_t piece[kPieceSamples];
    while (!shared->stopping) {
        for (int i = 0; i < kPieceSamples; ++i) {
            // The modulo wraps at, so the file repeats without a gap; start has refused audio
            // shorter than one piece.
            piece[i] = audio[at];
            at = (at + 1) % audio.size();
        }
        deliver(*shared, piece);
        // The deadline advances from its last value, not from now, so time spent encoding or in
        // the callback does not build up into drift.
        next += std::chrono::milliseconds(40);
        // Short sleeps, so that a stop is noticed at once.
        while (!shared->stopping && Clock::now() < next) {
            std::this_thread::sleep_for(
                std::min<Clock::duration>(next - Clock::now(), std::chrono::milliseconds(5)));
        }
    }
}

void runMicrophone(const std::shared_ptr<Shared>& shared, PaStream* stream, int rate) {
    RateConverter converter(rate, 8000);
    std::vector<std::int16_t> pending;
    // This is rate / 50 samples per read: 960 at 48000 Hz, or 160 when the device takes 8000.
    std::vector<std::int16_t> block(static_cast<std::size_t>(rate) / 50); // 20 ms reads
    while (!shared->stopping) {
        // The loop ends only when a read fails and the stream is no longer active.
        if (Pa_ReadStream(stream, block.data(), block.size()) != paNoError &&
            Pa_IsStreamActive(stream) != 1) {
            break;
        }
        const auto converted = converter.convert(block.data(), block.size());
        pending.insert(pending.end(), converted.begin(), converted.end());
        // Converted samples wait in pending until a whole 320-sample piece is there; the remainder
        // waits for the next read.
        while (pending.size() >= static_cast<std::size_t>(kPieceSamples) && !shared->stopping) {
            deliver(*shared, pending.data());
            pending.erase(pending.begin(), pending.begin() + kPieceSamples);
        }
    }
    // start handed the stream to this thread and kept no copy, so the thread closes it.
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
}

} // namespace

TalkCapture::~TalkCapture() {
    stop();
}

bool TalkCapture::start(X_TALK_CB cb, void* user) {
    stop();
    if (cb == nullptr) {
        return false;
    }
    auto shared = std::make_shared<Shared>();
    shared->cb = cb;
    shared->user = user;
    // A non-empty OMBRELL_TALK_SOURCE replaces the microphone. A file that can't be read, or is
    // shorter than one piece, makes start fail without trying the microphone.
    if (const char* source = std::getenv("OMBRELL_TALK_SOURCE"); source != nullptr && *source != '\0') {
        std::string error;
        auto audio = loadWavAt8k(source, error);
        if (audio.size() < static_cast<std::size_t>(kPieceSamples)) {
            return false;
        }
        std::lock_guard lock(mutex_);
        shared_ = shared;
        thread_ = std::thread([shared, audio = std::move(audio)] { runFile(shared, audio); });
        return true;
    }
    if (!AudioSystem::started()) {
        return false;
    }
    const PaDeviceIndex device = Pa_GetDefaultInputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (info == nullptr) {
        return false;
    }
    PaStreamParameters in{};
    in.device = device;
    in.channelCount = 1;
    in.sampleFormat = paInt16;
    in.suggestedLatency = info->defaultLowInputLatency;
    // 8000 Hz when the device takes it, its own rate otherwise (converted).
    int rate = 8000;
    // If the device refuses 8000 Hz, its default rate is used and runMicrophone converts it down.
    if (Pa_IsFormatSupported(&in, nullptr, rate) != paFormatIsSupported) {
        rate = static_cast<int>(info->defaultSampleRate);
    }
    PaStream* stream = nullptr;
    // There is no callback: the stream is blocking and runMicrophone reads it.
    if (Pa_OpenStream(&stream, &in, nullptr, rate, 0, paNoFlag, nullptr, nullptr) != paNoError) {
        return false;
    }
    if (Pa_StartStream(stream) != paNoError) {
        Pa_CloseStream(stream);
        return false;
    }
    std::lock_guard lock(mutex_);
    shared_ = shared;
    thread_ = std::thread([shared, stream, rate] { runMicrophone(shared, stream, rate); });
    return true;
}

void TalkCapture::stop() {
    std::lock_guard lock(mutex_);
    if (shared_) {
        // Set before the join, so the loops and deliver see it and the thread finishes.
        shared_->stopping = true;
    }
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach(); // stopped from its own callback: it ends after the callback returns
        } else {
            thread_.join();
        }
    }
    // After a detach, this leaves the thread as the last owner of Shared.
    shared_.reset();
}

} // namespace ombrell
