// Finishing an AVI file that its writer never closed (the process was killed, crashed or lost its
// power): such a file has its frames but neither its index nor its lengths, so players cannot
// seek in it or tell its duration. rewriteUnfinished reads the frames that reached the disk, in
// order, and writes them through AviFile into a complete file. A frame cut short at the end, or a
// chunk that claims more than a frame can be, ends the reading; nothing in the file makes it
// allocate more than one frame's bound.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace avi {

struct RewriteResult {
    enum Outcome {
        Written,    // destination complete
        NoFrames,   // a readable file without a single video frame: nothing to keep
        Unreadable, // not an AVI of ours (or no picture size): left alone
        WriteError, // the destination could not be written (it is removed)
        Cancelled,  // stopped by the caller (the destination is removed)
    } outcome = Unreadable;
    std::int64_t videoFrames = 0;
    std::int64_t durationMs = 0; // of the video
};

// Largest frame taken from a file: the bound of the device protocol's media messages.
constexpr std::int64_t kMaxFrameBytes = 2 * 1024 * 1024 + 36;

// cancelled (may be empty) is asked between frames.
RewriteResult rewriteUnfinished(const std::string& source, const std::string& destination,
                                const std::function<bool()>& cancelled = {});

} // namespace avi
