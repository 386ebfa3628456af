/*
 * Turns talk audio into a growing 16-bit mono WAV file. ADPCM pieces are decoded and passed to
 * appendPcm, which opens the file on its first use, writes samples up to the cap, and rewrites the
 * 44-byte header after each piece so the file on disk always describes its own length. One mutex
 * covers appends and sample reads.
 */
#include "talk_recorder.h"

#include "adpcm/ima_adpcm.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace devsim {

TalkRecorder::~TalkRecorder() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void TalkRecorder::writeHeader() {
    // Each 16-bit sample takes two bytes, and the RIFF size at offset 4 adds the 36 header bytes
    // after it. For example, 8000 samples give 16000 data bytes and a RIFF size of 16036.
    const std::uint32_t dataBytes = samples_ * 2;
    std::uint8_t h[44];
    const auto put32 = [&](int at, std::uint32_t v) { std::memcpy(h + at, &v, 4); };
    const auto put16 = [&](int at, std::uint16_t v) { std::memcpy(h + at, &v, 2); };
    std::memcpy(h, "RIFF", 4);
    put32(4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, 8000);
    put32(28, 16000);
    put16(32, 2);
    put16(34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(40, dataBytes);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, file_);
    std::fseek(file_, 0, SEEK_END);
}

void TalkRecorder::append(const std::uint8_t* adpcm, std::size_t length) {
    // Each ADPCM byte decodes to two samples, so a piece of at most 4096 bytes yields at most 8192
    // samples.
    length = std::min<std::size_t>(length, 4096);
    std::vector<std::int16_t> pcm(length * 2);
    adpcm::decode(adpcm, length, pcm.data());
    appendPcm(pcm.data(), pcm.size());
}

void TalkRecorder::appendPcm(const std::int16_t* pcm, std::size_t samples) {
    std::lock_guard lock(mutex_);
    if (file_ == nullptr) {
        file_ = std::fopen(path_.c_str(), "w+b");
        if (file_ == nullptr) {
            return;
        }
        samples_ = 0;
        writeHeader();
    }
    // Samples beyond the kMaxSamples cap are dropped silently. Once the cap is reached, every
    // later call writes nothing and leaves the header unchanged.
    samples = std::min<std::size_t>(samples, kMaxSamples - samples_);
    if (samples == 0) {
        return;
    }
    std::fwrite(pcm, 2, samples, file_);
    samples_ += static_cast<std::uint32_t>(samples);
    writeHeader();
    std::fflush(file_);
}

std::uint32_t TalkRecorder::samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
}

} // namespace devsim
