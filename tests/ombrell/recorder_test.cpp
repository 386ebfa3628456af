// Local recordings: the files read back with libavformat and played through GStreamer's avidemux,
// the folder layout and names, the size, time and reserve rules.
#include "avi_file.h"
#include "local_recorder.h"
#include "ombrell.h"
#include "platform/file_system.h"
#include "record_layout.h"
#include "record_recovery.h"
#include "tests/support/avi_probe.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/media_frames.h"
#include "tests/support/temp_folder.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

namespace fs = std::filesystem;
using ombrell::Frame;
using ombrell::LocalRecorder;
using ombrell::RecorderSettings;
using vs::test::MediaClip;

using FileInfo = vs::test::AviInfo;
using namespace std::chrono_literals;

FileInfo probe(const std::string& path) {
    return vs::test::probeAvi(path);
}

// The clip's frames as they arrive from a camera of 25 frames a second (frame i at i × 40 ms),
// whenever they are handed over.
std::vector<Frame> framesOf(const MediaClip& clip) {
    std::vector<Frame> frames;
    const auto arrival = [](std::size_t i) { return std::chrono::steady_clock::time_point(i * 40ms); };
    for (std::size_t i = 0; i < clip.video.size(); ++i) {
        Frame f;
        ombrell::makeFrame(clip.video[i].data(), static_cast<int>(clip.video[i].size()), f);
        f.arrived = arrival(i);
        frames.push_back(f);
        if (i < clip.audio.size()) {
            ombrell::makeFrame(clip.audio[i].data(), static_cast<int>(clip.audio[i].size()), f);
            f.arrived = arrival(i);
            frames.push_back(f);
        }
    }
    return frames;
}

// A frame of the clip stamped with the device's time and its arrival.
Frame stamped(vs::test::Bytes bytes, std::uint32_t seconds, std::uint16_t millis,
              std::chrono::milliseconds arrived) {
    FrameHeader h;
    std::memcpy(&h, bytes.data(), sizeof h);
    h.frameSeconds = seconds;
    h.frameMillis = millis;
    std::memcpy(bytes.data(), &h, sizeof h);
    Frame f;
    ombrell::makeFrame(bytes.data(), static_cast<int>(bytes.size()), f);
    f.arrived = std::chrono::steady_clock::time_point(arrived);
    return f;
}

// Hands frames to a recorder at the pace its disk takes them (a camera is slower still).
void feed(LocalRecorder& recorder, const std::vector<Frame>& frames) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i % 100 == 0) {
            while (recorder.waiting() > 200) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        recorder.push(frames[i]);
    }
}

// The files a recorder of "Gate" with the default settings makes of the frames.
std::vector<std::string> recordedFiles(const std::string& folder, const std::vector<Frame>& frames) {
    RecorderSettings s;
    s.folder = folder;
    s.deviceName = "Gate";
    LocalRecorder recorder(s);
    feed(recorder, frames);
    recorder.stop();
    return recorder.closedFiles();
}

std::vector<std::string> aviFilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
        if (e.path().extension() == ".avi") {
            files.push_back(e.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(LocalRecording, WritesAPlayableAviInTheSearchedLayout) {
    vs::test::TempFolder dir;
    const MediaClip clip = vs::test::makeClip(2, 125, 1700000000, true); // 5 s with audio
    ASSERT_EQ(x_player_initPlayLib(), 0);
    const auto p = x_player_createPlayInstance(0);
    RecordParams params{};
    std::snprintf(params.folder, sizeof params.folder, "%s", dir.path().c_str());
    std::snprintf(params.deviceName, sizeof params.deviceName, "Gate 1");
    params.fileLengthMB = 100;
    params.timeLengthMin = 30;
    params.reserveMB = 1;
    ASSERT_EQ(x_player_startlocalrecord(p, params), 0);
    EXPECT_EQ(x_player_getrecordstatus(p), 1);
    for (std::size_t i = 0; i < clip.video.size(); ++i) {
        x_player_inputNetFrame(p, clip.video[i].data(), static_cast<int>(clip.video[i].size()));
        x_player_inputNetFrame(p, clip.audio[i].data(), static_cast<int>(clip.audio[i].size()));
    }
    ASSERT_EQ(x_player_stoplocalrecord(p), 0);
    EXPECT_EQ(x_player_getrecordstatus(p), 0);
    x_player_destroyPlayInstance(p);
    x_player_uninitPlayLib();

    const auto files = aviFilesBelow(dir.path());
    ASSERT_EQ(files.size(), 1u);
    // <folder>/RecordFiles/<YYYYMMDD>/<device>/<YYYYMMDD_hhmmss_hhmmss>.avi
    const std::regex layout(dir.path() + R"(/RecordFiles/(\d{8})/Gate 1/(\d{8})_\d{6}_\d{6}\.avi)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(files[0], m, layout)) << files[0];
    EXPECT_EQ(m[1].str(), m[2].str());

    const FileInfo info = probe(files[0]);
    EXPECT_EQ(info.streams, 2);
    EXPECT_EQ(info.video, AV_CODEC_ID_H264);
    EXPECT_EQ(info.audio, AV_CODEC_ID_PCM_S16LE);
    EXPECT_EQ(info.sampleRate, 8000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.videoPackets, 125);
    EXPECT_TRUE(info.firstVideoKey);
    EXPECT_NEAR(info.durationSeconds, 5.0, 0.25) << "within 5 % of the frames' own time span";

    const std::string command =
        "gst-launch-1.0 -q filesrc location=\"" + files[0] +
        "\" ! avidemux name=d d.video_0 ! queue ! h264parse ! avdec_h264 ! fakesink d.audio_0 ! "
        "queue ! audioconvert ! fakesink > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "GStreamer's avidemux plays it";
}

TEST(LocalRecording, MotionJpegAndH265KeepTheirFourcc) {
    const struct {
        int streamType;
        bool h265;
        AVCodecID codec;
        const char* fourcc;
    } cases[] = {{3, false, AV_CODEC_ID_MJPEG, "MJPG"}, {2, true, AV_CODEC_ID_HEVC, "H265"}};
    for (const auto& c : cases) {
        vs::test::TempFolder dir;
        RecorderSettings s;
        s.folder = dir.path();
        s.deviceName = "Yard";
        {
            LocalRecorder recorder(s);
            for (const auto& f : framesOf(vs::test::makeClip(c.streamType, 10, 1700000000, false, c.h265))) {
                recorder.push(f);
            }
        }
        const auto files = aviFilesBelow(dir.path());
        ASSERT_EQ(files.size(), 1u);
        const FileInfo info = probe(files[0]);
        EXPECT_EQ(info.video, c.codec);
        EXPECT_EQ(info.videoPackets, 10);
        EXPECT_TRUE(info.firstVideoKey);
        const std::string bytes = vs::test::readBytes(files[0]);
        EXPECT_NE(bytes.find(c.fourcc), std::string::npos);
    }
}

TEST(LocalRecording, SizeAndTimeLimitsStartNewFilesAtKeyFrames) {
    // 130 s of frames (time stamps), a key frame every 2 s, fed at once.
    const MediaClip clip = vs::test::makeClip(2, 130 * 25);
    const auto frames = framesOf(clip);
    {
        vs::test::TempFolder dir;
        RecorderSettings s;
        s.folder = dir.path();
        s.deviceName = "Gate";
        s.maxDurationMs = 60 * 1000;
        LocalRecorder recorder(s, nullptr, [n = std::time_t(1700000000)]() mutable { return n += 7; });
        feed(recorder, frames);
        recorder.stop();
        EXPECT_EQ(recorder.dropped(), 0u);
        const auto files = recorder.closedFiles();
        ASSERT_EQ(files.size(), 3u) << "0-60 s, 60-120 s, 120-130 s";
        int total = 0;
        for (const auto& f : files) {
            const FileInfo info = probe(f);
            EXPECT_TRUE(info.firstVideoKey) << f;
            total += info.videoPackets;
        }
        EXPECT_EQ(total, 130 * 25) << "no frame lost between files";
    }
    {
        vs::test::TempFolder dir;
        RecorderSettings s;
        s.folder = dir.path();
        s.deviceName = "Gate";
        s.maxBytes = 1024 * 1024;
        LocalRecorder recorder(s, nullptr, [n = std::time_t(1700000000)]() mutable { return n += 7; });
        std::size_t fed = 0;
        for (const auto& f : frames) {
            fed += f.payloadLength();
        }
        feed(recorder, frames);
        recorder.stop();
        const auto files = recorder.closedFiles();
        EXPECT_GE(files.size(), fed / (1024 * 1024)) << fed << " bytes of frames";
        for (const auto& f : files) {
            EXPECT_TRUE(probe(f).firstVideoKey) << f;
            // A file ends at the first key frame after the limit: at most 2 s of frames more.
            EXPECT_LT(fs::file_size(f), 1024 * 1024 + 300 * 1024u) << f;
        }
    }
}

TEST(LocalRecording, TheReserveDeletesTheOldestRecordingsOrStops) {
    vs::test::TempFolder dir;
    const std::string root = dir.path() + "/RecordFiles";
    // Older recordings of two devices on two days, 1 MB each.
    const std::vector<std::string> old = {root + "/20240101/Gate/20240101_080000_081000.avi",
                                          root + "/20240101/Yard/20240101_070000_071000.avi",
                                          root + "/20240102/Gate/20240102_060000_061000.avi"};
    for (const auto& f : old) {
        fs::create_directories(fs::path(f).parent_path());
        vs::test::writeBytes(f, std::string(1024 * 1024, 'x'));
    }
    EXPECT_EQ(ombrell::recordingsOldestFirst(dir.path()), (std::vector<std::string>{old[1], old[0], old[2]}))
        << "oldest date folder first, any device, by start time";

    // The disk is 1.5 MB short of the reserve; every deleted recording frees its size.
    const auto freeSpace = [&](const std::string&) -> std::optional<std::uint64_t> {
        std::uint64_t present = 0;
        for (const auto& f : old) {
            std::error_code ec;
            present += fs::exists(f, ec) ? fs::file_size(f, ec) : 0;
        }
        return 10u * 1024 * 1024 - present - 512 * 1024; // reserve below is 8 MB
    };
    const auto frames = framesOf(vs::test::makeClip(2, 30));
    RecorderSettings s;
    s.folder = dir.path();
    s.deviceName = "Gate";
    s.reserveBytes = 8u * 1024 * 1024;
    s.overwrite = true;
    {
        LocalRecorder recorder(s, freeSpace);
        for (const auto& f : frames) {
            recorder.push(f);
        }
        recorder.stop();
        EXPECT_EQ(recorder.closedFiles().size(), 1u);
    }
    EXPECT_FALSE(fs::exists(old[1]));
    EXPECT_FALSE(fs::exists(old[0]));
    EXPECT_TRUE(fs::exists(old[2])) << "only as many as the reserve needs";
    EXPECT_FALSE(fs::exists(root + "/20240101")) << "empty folders go too";

    // Without overwrite the recording stops and nothing is deleted.
    s.overwrite = false;
    s.reserveBytes = 64u * 1024 * 1024;
    LocalRecorder refused(s, freeSpace);
    for (const auto& f : frames) {
        refused.push(f);
    }
    for (int wait = 0; wait < 100 && refused.recording(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(refused.recording());
    EXPECT_TRUE(fs::exists(old[2]));
}

// A camera sending 200 frames a second whose clock moves a second a frame (a minute's stamps
// each 0.3 s): the file's time keeps near the time the frames took to arrive (here 10 s), so the
// file stays near the bytes received instead of hours of padding.
TEST(LocalRecording, AClockRacingAheadOfTheArrivalDoesNotFillTheDisk) {
    vs::test::TempFolder dir;
    const MediaClip clip = vs::test::makeClip(2, 100, 1700000000, false);
    std::vector<Frame> frames;
    std::size_t received = 0;
    for (std::size_t i = 0; i < 2000; ++i) {
        const vs::test::Bytes& bytes = clip.video[i % clip.video.size()];
        frames.push_back(stamped(bytes, static_cast<std::uint32_t>(1700000000 + i), 0, i * 5ms));
        received += bytes.size();
    }
    const auto files = recordedFiles(dir.path(), frames);
    ASSERT_EQ(files.size(), 1u);
    const FileInfo info = probe(files[0]);
    EXPECT_LE(info.durationSeconds, 2 * 10.0 + 1) << "at most twice the 10 s the frames took";
    EXPECT_LT(fs::file_size(files[0]), 2 * received) << received << " bytes received";
}

// A device whose picture size flips at every frame (each one a key frame): a size change starts a
// file at most every 10 s, instead of a file a frame.
TEST(LocalRecording, APictureSizeThatFlipsStartsAFileAtMostEveryTenSeconds) {
    vs::test::TempFolder dir;
    const vs::test::Bytes small = vs::test::makeClip(2, 1).video[0];
    const vs::test::Bytes large = vs::test::makeClip(1, 1).video[0];
    std::vector<Frame> frames;
    for (std::size_t i = 0; i < 500; ++i) { // 20 s at 25 frames a second
        frames.push_back(stamped(i % 2 == 0 ? small : large, static_cast<std::uint32_t>(1700000000 + i / 25),
                                 static_cast<std::uint16_t>(i % 25 * 40), i * 40ms));
    }
    const auto files = recordedFiles(dir.path(), frames);
    EXPECT_GE(files.size(), 2u) << "the other size is recorded too";
    EXPECT_LE(files.size(), 3u) << "20 s: a file at most every 10 s";
    int packets = 0;
    for (const auto& f : files) {
        packets += probe(f).videoPackets;
    }
    EXPECT_GE(packets, 240) << "each file keeps the frames of its size";
}

// Time stamps come from the device: jumps of a day forward and a month back, and sound stamped
// far off, never make the file, the memory or the stop grow with them.
TEST(LocalRecording, JumpsInTheDevicesTimeStampsAreNotFilled) {
    vs::test::TempFolder dir;
    MediaClip clip = vs::test::makeClip(2, 150, 1700000000, true);
    const auto shift = [](vs::test::Bytes& frame, std::int64_t seconds) {
        FrameHeader h;
        std::memcpy(&h, frame.data(), sizeof h);
        h.frameSeconds = static_cast<std::uint32_t>(h.frameSeconds + seconds);
        std::memcpy(frame.data(), &h, sizeof h);
    };
    for (std::size_t i = 50; i < 150; ++i) {
        const std::int64_t jump = i < 100 ? 86400 : -30 * 86400;
        shift(clip.video[i], jump);
        shift(clip.audio[i], i % 2 == 0 ? jump : 400 * 86400); // some sound far off the picture
    }
    RecorderSettings s;
    s.folder = dir.path();
    s.deviceName = "Gate";
    LocalRecorder recorder(s);
    for (const auto& f : framesOf(clip)) {
        recorder.push(f);
    }
    const auto started = std::chrono::steady_clock::now();
    recorder.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3))
        << "a stop never waits on filling a day";
    const auto files = recorder.closedFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_LT(fs::file_size(files[0]), 8u * 1024 * 1024);
    const FileInfo info = probe(files[0]);
    EXPECT_EQ(info.videoPackets, 150);
    EXPECT_LT(info.durationSeconds, 6.0 + 1.0) << "the jumps start new timelines, not gaps";

    // Steps just below a jump, frame after frame: the file's time runs no faster than a second a
    // frame, and the time limit counts the file's time, not the device's.
    MediaClip stepping = vs::test::makeClip(2, 150, 1700000000, true);
    for (std::size_t i = 0; i < 150; ++i) {
        shift(stepping.video[i], static_cast<std::int64_t>(i) * 49 / 10 - static_cast<std::int64_t>(i / 25));
    }
    vs::test::TempFolder second;
    s.folder = second.path();
    s.maxDurationMs = 60 * 1000;
    LocalRecorder limited(s);
    for (const auto& f : framesOf(stepping)) {
        limited.push(f);
    }
    limited.stop();
    EXPECT_LE(limited.closedFiles().size(), 3u) << "150 frames make at most 150 s of file";
}

// The disk refuses the rest of a recording: the file keeps the name that says it is unfinished.
TEST(LocalRecording, ARecordingWhoseEndCannotBeWrittenIsNotNamedComplete) {
    vs::test::TempFolder dir;
    const auto frames = framesOf(vs::test::makeClip(2, 150, 1700000000, true));
    RecorderSettings s;
    s.folder = dir.path();
    s.deviceName = "Gate";
    {
        vs::test::FileSizeLimit limit(200 * 1024);
        LocalRecorder recorder(s);
        for (const auto& f : frames) {
            recorder.push(f);
        }
        recorder.stop();
    }
    const auto files = aviFilesBelow(dir.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(fs::path(files[0]).filename().string(), std::regex(R"(\d{8}_\d{6}\.avi)")))
        << files[0];
}

TEST(LocalRecording, ADeviceNameNeverLeadsOutsideItsFolder) {
    EXPECT_EQ(platform::safeFolderName("../../etc"), ".._.._etc");
    EXPECT_EQ(platform::safeFolderName(".."), "_");
    EXPECT_EQ(platform::safeFolderName(""), "_");
    EXPECT_EQ(platform::safeFolderName("Cam\\1\n"), "Cam_1_");
    EXPECT_EQ(platform::safeFolderName("\xE5\xA4\xA7\xE9\x97\xA8"), "\xE5\xA4\xA7\xE9\x97\xA8");
    vs::test::TempFolder dir;
    RecorderSettings s;
    s.folder = dir.path() + "/rec";
    s.deviceName = "../../escape";
    {
        LocalRecorder recorder(s);
        for (const auto& f : framesOf(vs::test::makeClip(2, 3))) {
            recorder.push(f);
        }
    }
    const auto files = aviFilesBelow(dir.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind(dir.path() + "/rec/RecordFiles/", 0), 0u) << files[0];
}

TEST(LocalRecording, DestroyingThePlayerWhileRecordingClosesTheFile) {
    vs::test::TempFolder dir;
    const MediaClip clip = vs::test::makeClip(2, 40);
    const auto p = x_player_createPlayInstance(0);
    RecordParams params{};
    std::snprintf(params.folder, sizeof params.folder, "%s", dir.path().c_str());
    std::snprintf(params.deviceName, sizeof params.deviceName, "Gate");
    x_player_startlocalrecord(p, params);
    for (const auto& v : clip.video) {
        x_player_inputNetFrame(p, v.data(), static_cast<int>(v.size()));
    }
    x_player_destroyPlayInstance(p);
    const auto files = aviFilesBelow(dir.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(probe(files[0]).videoPackets, 40) << "complete, with its index";
}

// ---------------------------------------------------------------------------------------------
// Recordings left unfinished by a process that was killed, crashed or lost its power

// What a killed recorder leaves on disk after `frames` frames: the file as the writer had flushed
// it (header, frames, no index, lengths unset), under its open name. Returns its path.
std::string unfinishedRecording(const std::string& folder, std::time_t start, const MediaClip& clip,
                                int frames, media::VideoCodec codec = media::VideoCodec::H264) {
    const std::string dir = ombrell::recordFolder(folder, "Gate", start);
    platform::createFolders(dir);
    const std::string path = dir + "/" + ombrell::openFileName(start);
    avi::AviFile writer;
    avi::VideoFormat format;
    format.codec = codec;
    format.width = 352;
    format.height = 288;
    EXPECT_TRUE(writer.open(path + ".writing", format));
    for (int i = 0; i < frames; ++i) {
        const auto& v = clip.video[static_cast<std::size_t>(i)];
        const auto* h = reinterpret_cast<const FrameHeader*>(v.data());
        writer.writeVideo(v.data() + sizeof *h, h->payloadLength, i, h->keyFrame != 0);
        if (static_cast<std::size_t>(i) < clip.audio.size()) {
            std::vector<std::int16_t> pcm(320, 1000);
            writer.writeAudio(pcm.data(), pcm.size(), i * 320);
        }
    }
    writer.flush();
    fs::copy_file(path + ".writing", path);
    writer.close();
    fs::remove(path + ".writing");
    return path;
}

TEST(RecordingRecovery, AKilledRecordingIsFinishedUnderItsClosedName) {
    for (const bool h265 : {false, true}) {
        SCOPED_TRACE(h265 ? "H.265" : "H.264");
        vs::test::TempFolder dir;
        const MediaClip clip = vs::test::makeClip(2, 150, 1700000000, true, h265);
        const std::time_t start = 1700000000;
        const std::string stub = unfinishedRecording(
            dir.path(), start, clip, 150, h265 ? media::VideoCodec::H265 : media::VideoCodec::H264);
        const FileInfo before = probe(stub);
        EXPECT_GE(before.videoPackets, 100) << "the frames the writer flushed play even without an index";
        EXPECT_EQ(before.indexSeconds, 0) << "but have no duration";

        const ombrell::RecoveryCount count = ombrell::recoverRecordings(dir.path());
        EXPECT_EQ(count.finished, 1);
        EXPECT_FALSE(fs::exists(stub));
        const auto files = aviFilesBelow(dir.path());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(fs::path(files[0]).filename(),
                  ombrell::closedFileName(start, start + (before.videoPackets + 24) / 25));
        const FileInfo after = probe(files[0]);
        EXPECT_EQ(after.videoPackets, before.videoPackets);
        EXPECT_EQ(after.keyFrames, (before.videoPackets + 49) / 50) << "a key frame every 2 s, as written";
        EXPECT_TRUE(after.firstVideoKey);
        EXPECT_EQ(after.audio, AV_CODEC_ID_PCM_S16LE);
        EXPECT_NEAR(after.indexSeconds, before.videoPackets / 25.0, 0.1) << "the index gives the duration";
        EXPECT_EQ(after.video, h265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
        EXPECT_EQ(ombrell::recoverRecordings(dir.path()).finished, 0) << "a closed recording stays as it is";
    }
}

// What a recorder writes, what is not a recording of ours, and what someone put in the record
// folder to make the recovery overwrite, delete or wait: all of it is left alone.
TEST(RecordingRecovery, LeavesAloneWhatIsBeingWrittenAndWhatIsNotOurs) {
    vs::test::TempFolder dir;
    const MediaClip clip = vs::test::makeClip(2, 60, 1700000000);
    const std::string stub = unfinishedRecording(dir.path(), 1700000000, clip, 60);
    const std::string folder = fs::path(stub).parent_path().string();
    {
        // A recorder holds the lock of the file it writes.
        const int fd = ::open(stub.c_str(), O_RDWR);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        EXPECT_EQ(ombrell::recoverRecordings(dir.path()).finished, 0);
        EXPECT_TRUE(fs::exists(stub));
        EXPECT_TRUE(ombrell::isBeingWritten(stub));
        ::close(fd);
    }
    // Cancelled: the file at hand stays as it was, and no temporary is left.
    EXPECT_EQ(ombrell::recoverRecordings(dir.path(), [] { return true; }).finished, 0);
    EXPECT_TRUE(fs::exists(stub));
    EXPECT_FALSE(fs::exists(ombrell::recoveryTemporaryName(stub)));

    // A link where the new file is written points at a good recording: the recording is kept.
    const std::string good = folder + "/20231114_200000_200100.avi";
    vs::test::writeBytes(good, "a good recording");
    fs::create_symlink(good, ombrell::recoveryTemporaryName(stub));
    EXPECT_EQ(ombrell::recoverRecordings(dir.path()).finished, 1);
    EXPECT_EQ(vs::test::readBytes(good), "a good recording");

    // Links to files and folders elsewhere, and a pipe, under names of unfinished recordings.
    vs::test::TempFolder outside;
    const std::string elsewhere = unfinishedRecording(outside.path(), 1700000100, clip, 60);
    fs::create_symlink(elsewhere, folder + "/20231114_221500.avi");
    fs::create_directories(dir.file("RecordFiles/20231115"));
    fs::create_directory_symlink(fs::path(elsewhere).parent_path(), dir.file("RecordFiles/20231115/Gate"));
    ASSERT_EQ(::mkfifo((folder + "/20231114_221600.avi").c_str(), 0644), 0);
    const auto count = ombrell::recoverRecordings(dir.path());
    EXPECT_EQ(count.finished + count.emptied + count.failed, 0);
    EXPECT_TRUE(fs::exists(elsewhere)) << "nothing outside the record folder is touched";
    fs::remove(folder + "/20231114_221500.avi");
    fs::remove(folder + "/20231114_221600.avi");
    fs::remove(good);
    for (const auto& f : aviFilesBelow(folder)) {
        fs::remove(f);
    }

    const std::string full = vs::test::readBytes(unfinishedRecording(outside.path(), 1700000200, clip, 60));
    const std::size_t movi = full.find("movi");
    ASSERT_NE(movi, std::string::npos);
    const std::string header = full.substr(0, movi + 4);
    const struct {
        const char* name;
        std::string bytes;
        int finished, emptied, failed;
        bool stays;
    } cases[] = {
        {"20231114_221400.avi", "", 0, 0, 0, true},                                   // just claimed
        {"20231114_221401.avi", std::string(5000, '\x5a'), 0, 0, 1, true},            // not an AVI
        {"20231114_221402.avi", header, 0, 1, 0, false},                              // header only
        {"20231114_221403.avi", full.substr(0, 100), 0, 1, 0, false},                 // header cut
        {"20231114_221404.avi", full.substr(0, full.size() * 2 / 3), 1, 0, 0, false}, // cut in a frame
        {"20231114_221405.avi", header + "00dc" + std::string("\xff\xff\xff\x7f", 4) + full.substr(movi + 4),
         0, 0, 1, true},                                                         // a 2 GiB frame
        {"20231114_221406.avi", header + std::string(64, '\0'), 0, 1, 0, false}, // blocks never filled
        {"20231114_221407.avi", full + std::string(64, '\0'), 1, 0, 0, false},   // frames, then those
        {"20231114_221408.avi", header + std::string(64, '\0') + full.substr(movi + 4), 0, 0, 1,
         true}, // a hole
        {"20231114_221409.avi", header + "JUNK" + std::string("\xff\xff\xff\x7f", 4) + full.substr(movi + 4),
         0, 0, 1, true}, // a damaged chunk before the frames
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/" + c.name;
        vs::test::writeBytes(path, c.bytes);
        const ombrell::RecoveryCount result = ombrell::recoverRecordings(dir.path());
        EXPECT_EQ(result.finished, c.finished);
        EXPECT_EQ(result.emptied, c.emptied);
        EXPECT_EQ(result.failed, c.failed);
        EXPECT_EQ(fs::exists(path), c.stays);
        if (c.stays) {
            EXPECT_TRUE(vs::test::readBytes(path) == c.bytes) << "left as it was";
        }
        EXPECT_FALSE(fs::exists(ombrell::recoveryTemporaryName(path)));
        fs::remove(path);
        for (const auto& f : aviFilesBelow(folder)) {
            fs::remove(f);
        }
    }
}

} // namespace
