// The recordings a virtual device keeps. Two clips (H.264 and Motion JPEG) are generated once in
// the data folder and shared; every device has its own list of recordings, named by their start
// time, each played from one of the clips with its time stamps moved to the recording's start.
#pragma once

#include "haldenlink.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace devsim {

// A clip: frames (FrameHeader + payload) one after another, time stamps counted from 0.
struct Clip {
    struct Frame {
        std::uint32_t offset = 0; // byte offset of the frame's header
        std::uint32_t length = 0; // header and payload
        bool video = false;
        bool key = false;
    };
    std::vector<std::uint8_t> bytes;
    std::vector<Frame> frames;
    int seconds = 0;
    bool mjpeg = false;

    // Index of the key frame at or before a byte offset; frames.size() when beyond the end.
    std::size_t keyFrameAtOrBefore(std::uint32_t offset) const;
};

// Loads the two clips of that length from <data>/clips, generating them first when missing
// (several processes may start at once: a lock file serialises the generation).
class ClipLibrary {
public:
    bool load(const std::string& dataFolder, int seconds, std::string& error);
    const Clip& clip(bool mjpeg) const { return mjpeg ? mjpeg_ : h264_; }

private:
    Clip h264_;
    Clip mjpeg_;
};

struct Recording {
    std::time_t start = 0;
    std::string fileName; // YYYYMMDDhhmmss.h264 or .mjpg
    std::string dateText; // YYYY-MM-DD hh:mm:ss
    const Clip* clip = nullptr;
    std::uint32_t size() const { return static_cast<std::uint32_t>(clip->bytes.size()); }
};

// The recordings of one device, in time order. The start times are made on the device's first
// start (four a day over the last three days, and one ten minutes before that start) and kept in
// <data>/<device ID>/recordings.txt.
class RecordingList {
public:
    bool load(const std::string& deviceFolder, const ClipLibrary& clips, bool mjpeg, std::string& error);
    std::vector<const Recording*> search(const RecordQuery& query) const;
    const Recording* find(const std::string& fileName) const;
    const std::vector<Recording>& all() const { return recordings_; }

private:
    std::vector<Recording> recordings_;
};

} // namespace devsim
