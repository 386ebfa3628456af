/*
 * Provides the devices' recorded footage. One generated clip per codec and length is cached under
 * the data folder, and every recording replays it. Each device keeps a list of start times in
 * recordings.txt, and each start becomes a Recording. Clips are stored as frame headers, each
 * followed by its payload; indexClip rebuilds the frame table from those bytes and decides whether
 * a cached file is usable. search and find answer queries over the start times.
 */
#include "recordings.h"

#include "adpcm/ima_adpcm.h"
#include "message.h"
#include "platform/file_system.h"
#include "platform/local_time.h"
#include "scene.h"
#include "video_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace devsim {
namespace {

constexpr int kRecordingsPerDay = 4;
constexpr int kDays = 3;
constexpr int kDailyMinutes[kRecordingsPerDay] = {1 * 60, 7 * 60 + 30, 13 * 60, 19 * 60 + 30};

// Returns false in four cases: a record runs past the end, trailing bytes are shorter than a
// header, there are no frames, or the first frame is not a video key frame. Any of these makes
// loadOrGenerate regenerate the clip.
bool indexClip(Clip& clip) {
    clip.frames.clear();
    std::size_t pos = 0;
    while (pos + sizeof(FrameHeader) <= clip.bytes.size()) {
        FrameHeader h;
        std::memcpy(&h, clip.bytes.data() + pos, sizeof h);
        const std::size_t length = sizeof h + h.payloadLength;
        if (pos + length > clip.bytes.size()) {
            return false;
        }
        Clip::Frame f;
        f.offset = static_cast<std::uint32_t>(pos);
        f.length = static_cast<std::uint32_t>(length);
        f.video = h.frameType != FRAME_TYPE_AUDIO;
        f.key = f.video && h.keyFrame != 0;
        clip.frames.push_back(f);
        pos += length;
    }
    return pos == clip.bytes.size() && !clip.frames.empty() && clip.frames.front().key;
}

// Frames of a clip: a slow pan over the town, the ball, a recording clock, and a tone.
std::vector<std::uint8_t> generateClip(bool mjpeg, int seconds) {
    StreamFormat format = streamFormat(mjpeg ? 3 : 1);
    VideoEncoder encoder(format);
    SceneRenderer renderer;
    YuvImage picture(format.width, format.height);
    std::vector<std::uint8_t> bytes;
    // Raw header bytes followed by the payload: the layout indexClip reads back.
    const auto append = [&](const FrameHeader& h, const std::uint8_t* payload) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&h);
        bytes.insert(bytes.end(), p, p + sizeof h);
        bytes.insert(bytes.end(), payload, payload + h.payloadLength);
    };
    const int frames = seconds * kFramesPerSecond;
    double phase = 0;
    std::uint32_t videoSequence = 0;
    std::uint32_t audioSequence = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kFramesPerSecond;
        View view;
        view.pan = 200 + t * 40;
        view.tilt = 560;
        view.zoom = 1.2;
        Overlay overlay;
        char clock[32];
        std::snprintf(clock, sizeof clock, "REC %02d:%02d.%02d", i / (60 * kFramesPerSecond),
                      (i / kFramesPerSecond) % 60, i % kFramesPerSecond * 4);
        overlay.clock = clock;
        overlay.name = mjpeg ? "recording (Motion JPEG)" : "recording (H.264)";
        overlay.seconds = t;
        renderer.render(view, PictureSettings{}, overlay, picture);
        const EncodedFrame encoded = encoder.encode(picture);
        // A frame the encoder gives no data for produces neither video nor audio.
        if (encoded.data.empty()) {
            continue;
        }
        // Frame times are relative to the clip's start; the millisecond part is (i mod fps) times
        // 1000/fps.
        const FrameTime time{static_cast<std::uint32_t>(i / kFramesPerSecond),
                             static_cast<std::uint16_t>((i % kFramesPerSecond) * (1000 / kFramesPerSecond))};
        append(videoHeader(format.streamType, mjpeg ? FRAME_CODEC_MJPEG : FRAME_CODEC_H264, encoded.key,
                           videoSequence++, time, format.width, format.height, encoded.data.size()),
               encoded.data.data());
        // The sine's phase carries over from frame to frame, so the tone runs on without a jump.
        // 320 samples encode into 160 four-bit ADPCM bytes.
        std::int16_t samples[320];
        for (auto& s : samples) {
            s = static_cast<std::int16_t>(3000 * std::sin(phase));
            phase += 2 * 3.14159265358979 * 523.25 / 8000;
        }
        std::uint8_t adpcm[160];
        adpcm::encode(samples, 320, adpcm);
        append(audioHeader(audioSequence++, time, sizeof adpcm), adpcm);
    }
    return bytes;
}

// An exclusive flock on path.lock is held while reading or generating, so processes sharing a data
// folder generate a clip only once. A file that is missing or fails indexClip is regenerated and
// replaced atomically. The lock file is left in place.
bool loadOrGenerate(const std::string& path, bool mjpeg, int seconds, Clip& clip, std::string& error) {
    const std::string lockPath = path + ".lock";
    const int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd < 0 || flock(lockFd, LOCK_EX) != 0) {
        error = "cannot lock " + lockPath;
        if (lockFd >= 0) {
            close(lockFd);
        }
        return false;
    }
    auto bytes = platform::readWholeFile(path, std::size_t{2} * 1024 * 1024 * 1024); // clips of up to 10 min
    clip.mjpeg = mjpeg;
    clip.seconds = seconds;
    if (bytes) {
        clip.bytes.assign(bytes->begin(), bytes->end());
    }
    if (!bytes || !indexClip(clip)) {
        std::fprintf(stderr, "devsim: generating the %d s %s recording clip (once)\n", seconds,
                     mjpeg ? "Motion JPEG" : "H.264");
        clip.bytes = generateClip(mjpeg, seconds);
        const std::string_view view(reinterpret_cast<const char*>(clip.bytes.data()), clip.bytes.size());
        if (!indexClip(clip) || !platform::replaceFileAtomically(path, view)) {
            error = "cannot generate or write " + path;
            close(lockFd);
            return false;
        }
    }
    close(lockFd);
    return true;
}

std::string formatTime(std::time_t t, const char* format) {
    struct tm tm {};
    localtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, format, &tm);
    return buffer;
}

// For each of the last kDays days, oldest first, keeps the daily times whose clip ends before now
// minus 600 s, then adds one start ten minutes ago. At 10:00 with 20 s clips, today's 01:00 and
// 07:30 are kept, 13:00 and 19:30 are not, and the newest start is 09:50.
std::vector<std::time_t> firstStartTimes(int clipSeconds) {
    const std::time_t now = std::time(nullptr);
    std::vector<std::time_t> starts;
    for (int day = kDays - 1; day >= 0; --day) {
        struct tm tm {};
        const std::time_t that = now - static_cast<std::time_t>(day) * 86400;
        localtime_r(&that, &tm);
        for (int minutes : kDailyMinutes) {
            tm.tm_hour = minutes / 60;
            tm.tm_min = minutes % 60;
            tm.tm_sec = 0;
            // -1 lets mktime work out daylight saving for each date.
            tm.tm_isdst = -1;
            const std::time_t start = mktime(&tm);
            if (start + clipSeconds < now - 600) {
                starts.push_back(start);
            }
        }
    }
    starts.push_back(now - 600);
    std::sort(starts.begin(), starts.end());
    return starts;
}

} // namespace

// Returns the nearest key frame at or before the frame holding offset, or frames.size() for an
// empty clip or an offset past the end. upper_bound finds the first frame starting after offset,
// and one back is the frame holding it. The walk back ends at frame 0, which indexClip requires to
// be a key frame.
std::size_t Clip::keyFrameAtOrBefore(std::uint32_t offset) const {
    if (frames.empty() || offset >= bytes.size()) {
        return frames.size();
    }
    auto it = std::upper_bound(frames.begin(), frames.end(), offset,
                               [](std::uint32_t o, const Frame& f) { return o < f.offset; });
    std::size_t i = static_cast<std::size_t>(it - frames.begin()) - 1;
    while (i > 0 && !frames[i].key) {
        --i;
    }
    return i;
}

// Files are named by length, so 20 gives clips/20s.h264.frames and clips/20s.mjpg.frames. Both
// codecs are loaded, and a failure with the first skips the second.
bool ClipLibrary::load(const std::string& dataFolder, int seconds, std::string& error) {
    const std::string folder = platform::joinPath(dataFolder, "clips");
    if (!platform::createFolders(folder)) {
        error = "cannot create " + folder;
        return false;
    }
    const std::string stem = platform::joinPath(folder, std::to_string(seconds) + "s");
    return loadOrGenerate(stem + ".h264.frames", false, seconds, h264_, error) &&
           loadOrGenerate(stem + ".mjpg.frames", true, seconds, mjpeg_, error);
}

// recordings.txt holds one integer start per line, and reading stops at the first non-number. A
// missing or empty list gets the default starts. The file is rewritten only when something was
// added.
bool RecordingList::load(const std::string& deviceFolder, const ClipLibrary& clips, bool mjpeg,
                         std::string& error) {
    if (!platform::createFolders(deviceFolder)) {
        error = "cannot create " + deviceFolder;
        return false;
    }
    const Clip& clip = clips.clip(mjpeg);
    const std::string path = platform::joinPath(deviceFolder, "recordings.txt");
    std::vector<std::time_t> starts;
    if (const auto text = platform::readWholeFile(path)) {
        std::istringstream in(*text);
        long long value;
        while (in >> value) {
            starts.push_back(static_cast<std::time_t>(value));
        }
    }
    bool changed = false;
    if (starts.empty()) {
        starts = firstStartTimes(clip.seconds);
        changed = true;
    }
    // A device always holds a recording of today, also when its list was made on another day:
    // one that ended ten minutes ago (or started at midnight, early in the day).
    const std::time_t now = std::time(nullptr);
    struct tm day {};
    localtime_r(&now, &day);
    day.tm_hour = day.tm_min = day.tm_sec = 0;
    day.tm_isdst = -1;
    const std::time_t midnight = mktime(&day);
    if (std::none_of(starts.begin(), starts.end(), [&](std::time_t s) { return s >= midnight; })) {
        // At 00:04, now minus 600 falls yesterday, so the start is midnight. It is added only once
        // its clip has ended: at 00:00:10 with a 20 s clip, nothing is added yet.
        const std::time_t start = std::max(midnight, now - 600);
        if (start + clip.seconds <= now) {
            starts.push_back(start);
            changed = true;
        }
    }
    if (changed) {
        std::string text;
        for (const auto s : starts) {
            text += std::to_string(static_cast<long long>(s)) + "\n";
        }
        platform::replaceFileAtomically(path, text);
    }
    // Sorted after saving, so the file keeps its order while recordings_ runs oldest first.
    std::sort(starts.begin(), starts.end());
    recordings_.clear();
    for (const auto s : starts) {
        Recording r;
        r.start = s;
        r.fileName = formatTime(s, "%Y%m%d%H%M%S") + (mjpeg ? ".mjpg" : ".h264");
        r.dateText = formatTime(s, "%Y-%m-%d %H:%M:%S");
        // Every Recording points into the ClipLibrary, which must outlive this list.
        r.clip = &clip;
        recordings_.push_back(r);
    }
    return true;
}

std::vector<const Recording*> RecordingList::search(const RecordQuery& q) const {
    const auto from = platform::timeOfLocal(q.startYear, q.startMonth, q.startDay, q.startHour, q.startMinute,
                                            q.startSecond);
    const auto to =
        platform::timeOfLocal(q.endYear, q.endMonth, q.endDay, q.endHour, q.endMinute, q.endSecond);
    std::vector<const Recording*> found;
    for (const auto& r : recordings_) {
        const std::time_t end = r.start + r.clip->seconds;
        // Overlap test: a recording matches when it ends after from and starts at or before to,
        // and an absent bound leaves that side open. A 10:00 start with a 20 s clip is not found
        // from 10:00:20, since its end equals from.
        if ((!from || end > *from) && (!to || r.start <= *to)) {
            found.push_back(&r);
        }
    }
    return found;
}

const Recording* RecordingList::find(const std::string& fileName) const {
    for (const auto& r : recordings_) {
        if (r.fileName == fileName) {
            return &r;
        }
    }
    return nullptr;
}

} // namespace devsim
