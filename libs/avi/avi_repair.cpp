#include "avi_repair.h"

#include "avi_file.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace avi {
namespace {

constexpr int kMaxPictureSide = 8192;
constexpr std::uint32_t kMaxHeaderList = 64 * 1024;
constexpr std::uint32_t kMaxIndexBytes = 64 * 1024 * 1024; // an index of a gigabyte's frames fits

constexpr std::uint32_t fourcc(const char (&s)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3])) << 24;
}

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Reads a file by offset, never past its end.
class FileBytes {
public:
    explicit FileBytes(int fd) : fd_(fd) {
        struct stat st {};
        size_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    std::uint64_t size() const { return size_; }
    // True when all n bytes at offset were read.
    bool read(std::uint64_t offset, void* into, std::size_t n) const {
        auto* out = static_cast<std::uint8_t*>(into);
        while (n > 0) {
            const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
            if (got <= 0) {
                return false;
            }
            out += got;
            offset += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

    // Nothing but zero bytes from offset to the end (read in blocks, cancellable).
    bool zeroFrom(std::uint64_t offset, const std::function<bool()>& cancelled) const {
        std::vector<std::uint8_t> block(64 * 1024);
        while (offset < size_) {
            if (cancelled && cancelled()) {
                return false;
            }
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size_ - offset));
            if (!read(offset, block.data(), n)) {
                return false;
            }
            for (std::size_t i = 0; i < n; ++i) {
                if (block[i] != 0) {
                    return false;
                }
            }
            offset += n;
        }
        return true;
    }

private:
    int fd_;
    std::uint64_t size_ = 0;
};

struct Streams {
    VideoFormat video;
    bool audio = false; // stream 1 is 16-bit PCM, 8000 Hz, mono
};

// The header list: stream 0 must be our video; stream 1, when it is our audio, is kept.
std::optional<Streams> parseHeader(const std::vector<std::uint8_t>& list) {
    Streams streams;
    int stream = -1;
    std::uint32_t type = 0;
    bool haveVideo = false;
    for (std::size_t at = 0; at + 8 <= list.size();) {
        const std::uint32_t id = le32(&list[at]);
        const std::uint32_t size = le32(&list[at + 4]);
        const std::uint8_t* data = &list[at + 8];
        if (size > list.size() - at - 8) {
            break;
        }
        if (id == fourcc("LIST")) {
            if (size < 4) {
                break;
            }
            if (le32(data) == fourcc("strl")) {
                ++stream;
            }
            at += 12; // into the list
            continue;
        }
        if (id == fourcc("strh") && size >= 32) {
            type = le32(data);
            const std::uint32_t scale = le32(data + 20);
            const std::uint32_t rate = le32(data + 24);
            if (stream == 0 && scale > 0 && rate / scale >= 1 && rate / scale <= 120) {
                streams.video.framesPerSecond = static_cast<int>((rate + scale / 2) / scale);
            }
        } else if (id == fourcc("strf") && stream == 0 && type == fourcc("vids") && size >= 20) {
            const auto width = static_cast<std::int32_t>(le32(data + 4));
            const auto height = static_cast<std::int32_t>(le32(data + 8));
            const std::uint32_t compression = le32(data + 16);
            const bool h264 = compression == fourcc("h264") || compression == fourcc("H264") ||
                              compression == fourcc("avc1");
            const bool h265 = compression == fourcc("HEVC") || compression == fourcc("hevc") ||
                              compression == fourcc("H265") || compression == fourcc("h265");
            const bool mjpeg = compression == fourcc("MJPG");
            streams.video.codec = mjpeg  ? media::VideoCodec::Mjpeg
                                  : h265 ? media::VideoCodec::H265
                                         : media::VideoCodec::H264;
            const std::int64_t h = height < 0 ? -static_cast<std::int64_t>(height) : height; // bottom-up
            haveVideo = (h264 || h265 || mjpeg) && width > 0 && width <= kMaxPictureSide && h > 0 &&
                        h <= kMaxPictureSide;
            streams.video.width = width;
            streams.video.height = static_cast<int>(haveVideo ? h : 0);
        } else if (id == fourcc("strf") && stream == 1 && type == fourcc("auds") && size >= 16) {
            streams.audio =
                le16(data) == 1 && le16(data + 2) == 1 && le32(data + 4) == 8000 && le16(data + 14) == 16;
        }
        at += 8 + size + (size & 1);
    }
    return haveVideo ? std::optional<Streams>(streams) : std::nullopt;
}

// A frame of H.264 or H.265 in Annex B is a key frame when it carries a picture a decoder can
// start from or the sequence parameters it starts with; Motion JPEG frames all are.
bool isKeyFrame(const std::vector<std::uint8_t>& frame, media::VideoCodec codec) {
    if (codec == media::VideoCodec::Mjpeg) {
        return true;
    }
    const media::NalScan nals = media::scanNals(frame.data(), frame.size(), codec);
    return nals.randomAccess || nals.parameterSets;
}

} // namespace

RewriteResult rewriteUnfinished(int sourceFd, const std::string& destination,
                                const std::function<bool()>& cancelled) {
    RewriteResult result;
    const FileBytes file(sourceFd);
    std::uint8_t head[12];
    if (!file.read(0, head, sizeof head) || le32(head) != fourcc("RIFF") ||
        le32(head + 8) != fourcc("AVI ")) {
        return result;
    }
    std::optional<Streams> streams;
    AviFile out;
    std::vector<std::uint8_t> payload;
    std::vector<std::int16_t> samples;
    std::int64_t videoChunks = 0; // every chunk of stream 0, empty ones too: the frame clock
    std::int64_t audioSamples = 0;
    std::int64_t firstFrame = -1;
    bool anyFrame = false;
    bool readToEnd = false;
    std::uint64_t at = 12;
    for (;;) {
        if (cancelled && cancelled()) {
            result.outcome = RewriteResult::Cancelled;
            return result;
        }
        std::uint8_t chunk[12];
        if (at >= file.size() || file.size() - at < 8) {
            readToEnd = true; // the end, or a chunk header cut short by it
            break;
        }
        if (!file.read(at, chunk, 8)) {
            break;
        }
        const std::uint32_t id = le32(chunk);
        const std::uint32_t size = le32(chunk + 4);
        if (id == fourcc("RIFF") || id == fourcc("LIST")) {
            if (file.size() - at < 12) {
                readToEnd = true;
                break;
            }
            if (!file.read(at + 8, chunk + 8, 4)) {
                break;
            }
            const std::uint32_t type = le32(chunk + 8);
            if (id == fourcc("LIST") && type == fourcc("hdrl")) {
                if (streams || size < 4 || size > kMaxHeaderList) {
                    break; // one header list, of a sane size
                }
                if (size - 4 > file.size() - at - 12) {
                    readToEnd = true; // the writer stopped in its header
                    break;
                }
                std::vector<std::uint8_t> list(size - 4);
                if (!file.read(at + 12, list.data(), list.size())) {
                    break;
                }
                streams = parseHeader(list);
                if (!streams) {
                    break;
                }
                at += 8 + size + (size & 1);
            } else if (type == fourcc("movi") || type == fourcc("AVIX") || type == fourcc("rec ")) {
                at += 12; // the frames are inside: the list's own length may never have been written
            } else {
                if (size < 4 || size > file.size() - at - 8) {
                    break;
                }
                at += 8 + size + (size & 1);
            }
            continue;
        }
        if (id == 0 && size == 0) {
            // Blocks the system had given the file but the writer never filled (a lost power):
            // the end, when nothing but zeros follows.
            readToEnd = file.zeroFrom(at, cancelled);
            break;
        }
        const bool video = (id >> 16) == ('d' | 'c' << 8) || (id >> 16) == ('d' | 'b' << 8);
        const bool sound = (id >> 16) == ('w' | 'b' << 8);
        const bool frame =
            (video || sound) && ((id & 0xFFFF) == ('0' | '0' << 8) || (id & 0xFFFF) == ('0' | '1' << 8));
        if (!frame) {
            // An index, padding or anything else between the frames: stepped over, never read.
            if (size > file.size() - at - 8) {
                // Cut short by the end: an index the writer was writing when it stopped. Any
                // other chunk is damage, and the frames that may follow it are kept as they are.
                const bool index = id == fourcc("idx1") || (id & 0xFFFF) == ('i' | 'x' << 8);
                readToEnd = index && size <= kMaxIndexBytes;
                break;
            }
            at += 8 + size + (size & 1);
            continue;
        }
        if (!streams || size > kMaxFrameBytes) {
            break; // frames before the header, or a chunk no frame of ours can be
        }
        if (size > file.size() - at - 8) {
            readToEnd = true; // the frame the writer was writing when it stopped
            break;
        }
        payload.resize(size);
        if (size > 0 && !file.read(at + 8, payload.data(), size)) {
            break;
        }
        at += 8 + size + (size & 1);
        const bool videoChunk = video && (id & 0xFFFF) == ('0' | '0' << 8);
        anyFrame = anyFrame || size > 0;
        if (videoChunk) {
            const std::int64_t index = videoChunks++;
            if (size == 0) {
                continue; // a gap the writer filled: the frame clock keeps it
            }
            const bool key = isKeyFrame(payload, streams->video.codec);
            if (firstFrame < 0) {
                if (!key) {
                    continue; // a file starts with a key frame
                }
                if (!out.open(destination, streams->video)) {
                    result.outcome = RewriteResult::WriteError;
                    return result;
                }
                firstFrame = index;
            }
            if (!out.writeVideo(payload.data(), payload.size(), index - firstFrame, key)) {
                result.outcome = RewriteResult::WriteError;
                return result;
            }
            ++result.videoFrames;
        } else if (sound && streams->audio && (id & 0xFFFF) == ('0' | '1' << 8)) {
            const std::int64_t start = audioSamples;
            audioSamples += size / 2;
            const std::int64_t from =
                firstFrame < 0 ? -1 : start - firstFrame * 8000 / streams->video.framesPerSecond;
            if (from < 0 || size < 2) {
                continue; // sound before the first picture
            }
            samples.resize(size / 2);
            std::memcpy(samples.data(), payload.data(), samples.size() * 2);
            if (!out.writeAudio(samples.data(), samples.size(), from)) {
                result.outcome = RewriteResult::WriteError;
                return result;
            }
        }
    }
    if (!readToEnd) {
        return result; // Unreadable
    }
    if (!streams) {
        result.outcome = RewriteResult::Empty; // ended within its header
        return result;
    }
    if (firstFrame < 0) {
        // Nothing to start a picture from: empty when not one whole frame came after the header.
        result.outcome = anyFrame ? RewriteResult::Unreadable : RewriteResult::Empty;
        return result;
    }
    const std::int64_t lastFrame = out.lastVideoPts();
    if (!out.close()) {
        result.outcome = RewriteResult::WriteError;
        return result;
    }
    result.outcome = RewriteResult::Written;
    result.durationMs = (lastFrame + 1) * 1000 / streams->video.framesPerSecond;
    return result;
}

bool isClosed(int fd) {
    const FileBytes file(fd);
    std::uint64_t at = 0;
    for (int riffs = 0; riffs < 4096; ++riffs) {
        std::uint8_t header[12];
        if (file.size() - at < sizeof header || !file.read(at, header, sizeof header) ||
            le32(header) != fourcc("RIFF")) {
            return false;
        }
        const std::uint32_t size = le32(header + 4);
        if (size < 4 || size == 0xFFFFFFFFu || size > file.size() - at - 8) {
            return false;
        }
        at += 8 + size + (size & 1);
        if (at >= file.size()) {
            return at == file.size() || at == file.size() + 1;
        }
    }
    return false;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

RewrittenFile rewriteToTemporary(int sourceFd, const std::string& temporary,
                                 const std::function<bool()>& cancelled) {
    ::unlink(temporary.c_str());
    FileDescriptor written(
        ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (written.get() < 0) {
        RewriteResult failed;
        failed.outcome = RewriteResult::WriteError;
        return RewrittenFile{failed, FileDescriptor()};
    }
    RewriteResult result =
        rewriteUnfinished(sourceFd, "/proc/self/fd/" + std::to_string(written.get()), cancelled);
    if (result.outcome == RewriteResult::Written && ::fsync(written.get()) != 0) {
        result.outcome = RewriteResult::WriteError;
    }
    if (result.outcome != RewriteResult::Written) {
        // Only while the name is still this file's: nobody else's file is removed.
        struct stat byName {};
        struct stat byFd {};
        if (::lstat(temporary.c_str(), &byName) == 0 && ::fstat(written.get(), &byFd) == 0 &&
            byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino) {
            ::unlink(temporary.c_str());
        }
        return RewrittenFile{result, FileDescriptor()};
    }
    return RewrittenFile{result, std::move(written)};
}

} // namespace avi
