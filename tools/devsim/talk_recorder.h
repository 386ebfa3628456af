// Keeps the talk audio a device receives: IMA ADPCM decoded to 16-bit PCM, 8000 Hz mono, in a
// WAV file whose header is brought up to date after every piece.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace devsim {

class TalkRecorder {
public:
    explicit TalkRecorder(std::string path) : path_(std::move(path)) {}
    ~TalkRecorder();
    TalkRecorder(const TalkRecorder&) = delete;
    TalkRecorder& operator=(const TalkRecorder&) = delete;

    // Appends decoded audio; the file is created (anew) by the first piece of a run.
    void append(const std::uint8_t* adpcm, std::size_t length);
    std::uint32_t samples() const;

private:
    void writeHeader();

    const std::string path_;
    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;
    std::uint32_t samples_ = 0;
};

} // namespace devsim
