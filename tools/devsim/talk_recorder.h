// Keeps the talk audio a device receives (over our protocol in IMA ADPCM, over its RTSP face's
// back-channel in G.711) as 16-bit PCM, 8000 Hz mono, in a
// WAV file whose header is brought up to date after every piece.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace devsim {

class TalkRecorder {
public:
    // A run keeps at most 30 minutes; what comes after is not kept (a client that talks without
    // end, or faster than sound plays, cannot fill the disk).
    static constexpr std::uint32_t kMaxSamples = 8000 * 60 * 30;

    explicit TalkRecorder(std::string path) : path_(std::move(path)) {}
    ~TalkRecorder();
    TalkRecorder(const TalkRecorder&) = delete;
    TalkRecorder& operator=(const TalkRecorder&) = delete;

    // Appends IMA ADPCM audio (at most 4096 bytes a piece), decoded; the file is created (anew) by
    // the first piece of a run.
    void append(const std::uint8_t* adpcm, std::size_t length);
    // Appends 16-bit PCM (8000 Hz mono) as it is.
    void appendPcm(const std::int16_t* pcm, std::size_t samples);
    std::uint32_t samples() const;

private:
    void writeHeader();

    const std::string path_;
    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;
    std::uint32_t samples_ = 0;
};

} // namespace devsim
