// Finishing an AVI file that its writer never closed (the process was killed, crashed or lost its
// power): such a file has its frames but neither its index nor its lengths, so players cannot
// seek in it or tell its duration. rewriteUnfinished reads the frames that reached the disk, in
// file order, and writes them through AviFile into a complete file.
//
// The file may be damaged or hostile. It is read as the layout AviFile writes (RIFF 'AVI ' with
// its header list, then 'movi' lists with one chunk per frame, in further 'AVIX' RIFFs beyond a
// gigabyte), chunk by chunk with the sizes checked before anything is read: no chunk bigger than a
// frame can be is taken, and nothing is allocated beyond one frame. A frame cut short at the very
// end is where the writer stopped; anything else that breaks the layout leaves the file as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace avi {

struct RewriteResult {
    enum Outcome {
        Written,    // destination complete, with every frame of the source from its first key frame
        Empty,      // not one whole frame after the header: the writer ended before its first one
        Unreadable, // not of our layout, or broken before its end: keep it as it is
        WriteError, // the destination could not be written
        Cancelled,  // stopped by the caller
    } outcome = Unreadable;
    std::int64_t videoFrames = 0;
    std::int64_t durationMs = 0; // of the video
};

// Largest frame taken from a file: the bound of the device protocol's media messages.
constexpr std::uint32_t kMaxFrameBytes = 2 * 1024 * 1024 + 36;

// sourceFd is read with pread (its offset is not used). destination may be /proc/self/fd/N of a
// file the caller created. cancelled (may be empty) is asked between frames. Unless the outcome
// is Written, the destination holds nothing of use: the caller removes it.
RewriteResult rewriteUnfinished(int sourceFd, const std::string& destination,
                                const std::function<bool()>& cancelled = {});

// A file descriptor closed when it goes (and with it the lock it holds).
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The unfinished file open at sourceFd written again, complete, into a new file at temporary
// (made there and nowhere else: whatever had the name goes first, and no link is followed), and
// synced to the disk. Unless the outcome is Written, the new file is removed again; when it is,
// file holds it open for the caller, who gives it its name.
struct RewrittenFile {
    RewriteResult result;
    FileDescriptor file;
};
RewrittenFile rewriteToTemporary(int sourceFd, const std::string& temporary,
                                 const std::function<bool()>& cancelled = {});

// True when the file was closed by its writer: its RIFF chunks, each with its length written,
// follow one another up to the file's very end. A writer that stopped leaves the length of its
// last one unwritten. Reads at most one header per RIFF (a gigabyte each).
bool isClosed(int fd);

} // namespace avi
