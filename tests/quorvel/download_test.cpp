// Downloads: the names and texts of a download, the AVI files the writer makes of a device's frames
// (their time taken from the frames, whatever their pace of arrival), what a bad device's frames
// do to them, the download's course against the recording double, and a whole download from
// devsim while another recording plays.
#include "Quorvel/download/avi_writer.h"
#include "Quorvel/download/download_queue.h"
#include "Quorvel/download/download_repair.h"
#include "Quorvel/download/download_target.h"
#include "Quorvel/download/record_download.h"
#include "Quorvel/playback/record_query.h"
#include "Quorvel/playback/record_search.h"
#include "Quorvel/playback/remote_playback.h"
#include "avi_repair.h"
#include "frame_header.h"
#include "platform/local_time.h"
#include "tests/support/avi_probe.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/library_double.h"
#include "tests/support/media_frames.h"
#include "tests/support/message_receiver.h"
#include "tests/support/qt_wait.h"
#include "tests/support/temp_folder.h"
#include "tests/support/todays_recordings.h"

#include <QDate>
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace quorvel;
using namespace std::chrono_literals;
using vs::test::Bytes;
namespace fs = std::filesystem;

constexpr std::uint32_t kStart = 1700000000;

void retime(Bytes& frame, std::int64_t ms, std::uint32_t sequence) {
    FrameHeader h;
    std::memcpy(&h, frame.data(), sizeof h);
    h.frameSeconds = static_cast<std::uint32_t>(kStart + ms / 1000);
    h.frameMillis = static_cast<std::uint16_t>(ms % 1000);
    h.frameSequence = sequence;
    std::memcpy(frame.data(), &h, sizeof h);
}

void feed(AviWriter& writer, const Bytes& frame) {
    writer.feed(frame.data(), static_cast<int>(frame.size()));
}

TEST(DownloadNames, FilesLogLinesAndShares) {
    const struct {
        const char* recording;
        const char* file;
    } names[] = {
        {"A.h264", "A.avi"},
        {"A.AVI", "A.AVI"},
        {"A.b.c", "A.avi"},
        {"20261212101500", "20261212101500.avi"},
        {"", ""},
        {"../../x.avi", ""},
        {".avi", ""},
        {"a/b.h264", "a_b.avi"}, // never out of the folder
    };
    for (const auto& n : names) {
        EXPECT_EQ(downloadFileName(n.recording), n.file) << n.recording;
    }
    EXPECT_EQ(downloadPartName("A.avi", 2), "A_2.avi");
    EXPECT_EQ(downloadPartName("A", 3), "A_3");

    std::tm t{};
    t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 12, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 7,
    t.tm_isdst = -1;
    EXPECT_EQ(downloadLogLine(std::mktime(&t), "A.h264", 1234),
              "2026-12-12 09:05:07 download file: A.h264 size:1234\n");
    EXPECT_EQ(downloadLogLine(std::mktime(&t), "x\ny", 1), "2026-12-12 09:05:07 download file: x y size:1\n");

    const struct {
        long long received;
        long long total;
        const char* share;
        bool nearlyWhole;
    } shares[] = {
        {1, 3, "33.3%", false},     {96, 100, "96.0%", true}, {95, 100, "95.0%", false},
        {150, 100, "100.0%", true}, {500, 0, "500", false}, // a length the device did not tell
    };
    for (const auto& c : shares) {
        EXPECT_EQ(downloadShare(c.received, c.total), c.share);
        EXPECT_EQ(nearlyWhole(c.received, c.total), c.nearlyWhole);
    }
}

// The frames of a recording as the device stores them: frame i at i × period, sound beside each.
struct Recording {
    int streamType = 2;
    int frames = 50;
    double periodMs = 40;
    bool sound = true;
    std::set<int> missing; // frames the recording does not have (a gap in it)
    int jumpAt = -1;       // from this frame on the device's clock is a day ahead
    std::int64_t jumpMs = 0;
    bool allKeys = false; // the device calls every frame a key frame
};

std::vector<Bytes> framesOf(const Recording& r) {
    const vs::test::MediaClip clip = vs::test::makeClip(r.streamType, r.frames, kStart, r.sound);
    std::vector<Bytes> frames;
    for (int i = 0; i < static_cast<int>(clip.video.size()); ++i) {
        if (r.missing.count(i) != 0) {
            continue;
        }
        const std::int64_t ms =
            static_cast<std::int64_t>(i * r.periodMs) + (r.jumpAt >= 0 && i >= r.jumpAt ? r.jumpMs : 0);
        frames.push_back(clip.video[i]);
        retime(frames.back(), ms, static_cast<std::uint32_t>(i));
        if (r.allKeys) {
            frames.back()[1] = 1; // keyFrame
            frames.back()[4] = FRAME_TYPE_VIDEO_KEY;
        }
        if (r.sound) {
            frames.push_back(clip.audio[i]);
            retime(frames.back(), ms, static_cast<std::uint32_t>(i));
        }
    }
    return frames;
}

TEST(AviWriter, TheFileKeepsTheRecordingsTimeAndRate) {
    const struct {
        const char* what;
        Recording recording;
        double fps;
        double seconds;
    } cases[] = {
        {"25 frames a second with sound", {}, 25, 2.0},
        {"16 frames a second", {2, 32, 62.5, true, {}, -1, 0}, 16, 2.0},
        {"a gap of three frame periods", {2, 50, 40, true, {21, 22}, -1, 0}, 25, 2.0},
        {"no sound: silence beside the pictures", {2, 50, 40, false, {}, -1, 0}, 25, 2.0},
        {"Motion JPEG", {3, 25, 40, true, {}, -1, 0}, 25, 1.0},
        {"the device's clock jumps a day", {2, 50, 40, true, {}, 25, 86400000}, 25, 2.0},
        {"the first frames' sequence has holes", {2, 50, 40, true, {1, 3, 5}, -1, 0}, 25, 2.0},
        {"every frame said to be a key frame", {2, 50, 40, true, {}, -1, 0, true}, 25, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vs::test::TempFolder folder;
        const std::string out = folder.file("Downloads/Gate");
        {
            AviWriter writer(c.recording.streamType == 3 ? 25 : 16, c.recording.streamType == 3);
            writer.setNames(out, "A.avi");
            for (const Bytes& f : framesOf(c.recording)) {
                feed(writer, f);
            }
            EXPECT_TRUE(writer.close());
            EXPECT_EQ(writer.files(), std::vector<std::string>{out + "/A.avi.part"});
        }
        const vs::test::AviInfo info = vs::test::probeAvi(out + "/A.avi.part");
        ASSERT_EQ(info.streams, 2);
        EXPECT_EQ(info.video, c.recording.streamType == 3 ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_H264);
        EXPECT_EQ(info.audio, AV_CODEC_ID_PCM_S16LE);
        EXPECT_EQ(info.sampleRate, 8000);
        EXPECT_EQ(info.channels, 1);
        EXPECT_DOUBLE_EQ(info.framesPerSecond, c.fps);
        EXPECT_NEAR(info.durationSeconds, c.seconds, 0.1);
        // The sound as long as the pictures: a gap in it kept as silence; without any, silence.
        EXPECT_NEAR(info.audioSeconds, c.seconds, c.recording.sound ? 0.05 : 1.0);
        EXPECT_TRUE(info.firstVideoKey);
        // Each picture sits at its own frame's place; a gap stays a gap.
        std::vector<std::int64_t> expected;
        for (int i = 0; i < c.recording.frames; ++i) {
            if (c.recording.missing.count(i) == 0) {
                expected.push_back(i);
            }
        }
        EXPECT_EQ(info.videoPts, expected);
        EXPECT_LT(info.keyFrames, static_cast<int>(expected.size()) + (c.recording.streamType == 3 ? 1 : 0))
            << "only key frames are marked as such"; // (Motion JPEG: every frame)
    }
}

// A device whose recording's clock runs a second a frame, in frames of a few bytes: the file is
// not padded with what the clock claims (empty pictures, silence) beyond what the bytes received
// allow; before, 2000 such frames made half an hour of file.
TEST(AviWriter, ARacingClockDoesNotPadTheFile) {
    vs::test::TempFolder folder;
    const std::string out = folder.file("Downloads/Gate");
    std::vector<Bytes> frames = framesOf(Recording{2, 50, 40, true, {}, -1, 0});
    const vs::test::MediaClip clip = vs::test::makeClip(2, 2, kStart, false);
    std::size_t received = 0;
    for (const Bytes& f : frames) {
        received += f.size();
    }
    for (int i = 0; i < 2000; ++i) {
        Bytes tiny(clip.video[1].begin(), clip.video[1].begin() + sizeof(FrameHeader) + 16);
        FrameHeader h;
        std::memcpy(&h, tiny.data(), sizeof h);
        h.payloadLength = 16;
        std::memcpy(tiny.data(), &h, sizeof h);
        retime(tiny, 2000 + i * 1000LL, static_cast<std::uint32_t>(50 + i));
        received += tiny.size();
        frames.push_back(std::move(tiny));
    }
    AviWriter writer(16, false);
    writer.setNames(out, "A.avi");
    for (const Bytes& f : frames) {
        feed(writer, f);
    }
    writer.close();
    ASSERT_EQ(writer.files().size(), 1u);
    const auto written = fs::file_size(writer.files()[0]);
    EXPECT_LT(written, 20 * received) << received << " bytes received";
    EXPECT_LT(vs::test::probeAvi(writer.files()[0]).durationSeconds, 2000 * 0.1) << "not 2000 s";
}

TEST(AviWriter, APictureSizeChangeGoesOnInAFileBeside) {
    vs::test::TempFolder folder;
    const std::string out = folder.file("Downloads/Gate");
    fs::create_directories(out);
    std::ofstream(out + "/A_2.avi") << "taken";
    std::vector<Bytes> frames = framesOf(Recording{2, 25, 40, true, {}, -1, 0});
    const vs::test::MediaClip larger = vs::test::makeClip(1, 25, kStart, false);
    for (int i = 0; i < 25; ++i) {
        frames.push_back(larger.video[i]);
        retime(frames.back(), 1000 + i * 40, 25 + i);
    }
    AviWriter writer(16, false);
    writer.setNames(out, "A.avi");
    for (const Bytes& f : frames) {
        feed(writer, f);
    }
    EXPECT_TRUE(writer.close());
    ASSERT_EQ(writer.files(), (std::vector<std::string>{out + "/A.avi.part", out + "/A_3.avi.part"}))
        << "A_2.avi is there: never under a name that could not be finished";
    const auto first = vs::test::probeAvi(out + "/A.avi.part");
    const auto second = vs::test::probeAvi(out + "/A_3.avi.part");
    EXPECT_EQ(first.width, 352);
    EXPECT_EQ(first.videoPackets, 25);
    EXPECT_EQ(second.width, 640);
    EXPECT_EQ(second.videoPackets, 25);
    EXPECT_TRUE(second.firstVideoKey);
    std::ifstream taken(out + "/A_2.avi");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(taken), {}), "taken") << "left as it was";
}

TEST(AviWriter, ABadDevicesFramesWriteNothingOrStayBounded) {
    vs::test::TempFolder folder;
    const std::string out = folder.file("Downloads/Gate");
    const Bytes good = framesOf(Recording{2, 1, 40, false, {}, -1, 0}).front();
    {
        AviWriter writer(16, false);
        writer.setNames(out, "A.avi");
        Bytes liar = good;
        FrameHeader h;
        std::memcpy(&h, liar.data(), sizeof h);
        h.payloadLength = 0xFFFFFFF0u; // more than the frame holds
        std::memcpy(liar.data(), &h, sizeof h);
        feed(writer, liar);
        writer.feed(good.data(), 31); // shorter than a header
        writer.feed(nullptr, 100);
        Bytes noise = good;
        for (std::size_t i = sizeof(FrameHeader); i < noise.size(); ++i) {
            noise[i] = static_cast<unsigned char>(i * 37);
        }
        for (int i = 0; i < 20; ++i) {
            feed(writer, noise); // never decodes
        }
        EXPECT_FALSE(writer.close()) << "nothing could be written";
        EXPECT_TRUE(writer.files().empty());
        EXPECT_FALSE(fs::exists(out + "/A.avi"));
    }
    // Sizes that change with every frame give at most kMaxParts files; an endless sound frame
    // gives a bounded piece of sound.
    const vs::test::MediaClip small = vs::test::makeClip(2, 40, kStart, false);
    const vs::test::MediaClip large = vs::test::makeClip(1, 40, kStart, false);
    AviWriter writer(16, false);
    writer.setNames(out, "B.avi");
    for (int i = 0; i < 40; ++i) {
        Bytes f = (i % 2 == 0 ? small : large).video[i];
        retime(f, i * 40, i);
        feed(writer, f);
    }
    FrameHeader h{};
    h.codec = FRAME_CODEC_IMA_ADPCM;
    h.frameType = FRAME_TYPE_AUDIO;
    h.payloadLength = 1 << 20;
    Bytes endless(sizeof h + h.payloadLength, 0x77);
    std::memcpy(endless.data(), &h, sizeof h);
    feed(writer, endless);
    writer.close();
    EXPECT_LE(writer.files().size(), static_cast<std::size_t>(AviWriter::kMaxParts));
}

class RecordDownloadCourse : public testing::Test {
protected:
    RecordDownloadCourse() : download(libs, &receiver, folder.folders()) {}
    void deliver(const Bytes& frame) {
        libs.frameCb(frame.data(), static_cast<int>(frame.size()), libs.frameUser);
    }
    DownloadChoice choice(const std::string& name, long long total) const {
        return DownloadChoice{7, name, total, "Gate", 0};
    }
    std::string logText() const {
        std::ifstream log(folder.file("log/download.log"));
        return std::string(std::istreambuf_iterator<char>(log), {});
    }

    vs::test::TempFolder folder;
    vs::test::LibraryDouble libs;
    vs::test::MessageReceiver receiver;
    RecordDownload download;
};

TEST_F(RecordDownloadCourse, ComesWholeIsRefusedAgainAndStallsByItsShare) {
    const std::vector<Bytes> frames = framesOf(Recording{2, 25, 40, true, {}, -1, 0});
    long long total = 0;
    for (const Bytes& f : frames) {
        total += static_cast<long long>(f.size());
    }
    // A first try that was cut: its file keeps its unfinished name and closes with its index.
    ASSERT_EQ(download.start(choice("A.h264", total), 0), RecordDownload::Start::Started);
    for (std::size_t i = 0; i < frames.size() / 2; ++i) {
        deliver(frames[i]);
    }
    EXPECT_EQ(download.stop(), RecordDownload::End::Unfinished);
    EXPECT_FALSE(fs::exists(folder.file("Downloads/Gate/A.avi")));
    ASSERT_TRUE(fs::exists(folder.file("Downloads/Gate/A.avi.part")));
    EXPECT_GT(vs::test::probeAvi(folder.file("Downloads/Gate/A.avi.part")).indexSeconds, 0.3);
    // A try while the device is not connected keeps the earlier unfinished file.
    libs.offline = true;
    EXPECT_EQ(download.start(choice("A.h264", total), 0), RecordDownload::Start::Offline);
    EXPECT_TRUE(fs::exists(folder.file("Downloads/Gate/A.avi.part")));
    libs.offline = false;
    // So does one that brings nothing before it ends: only a first picture replaces it.
    ASSERT_EQ(download.start(choice("A.h264", total), 0), RecordDownload::Start::Started);
    EXPECT_NE(download.stop(), RecordDownload::End::Finished);
    EXPECT_TRUE(fs::exists(folder.file("Downloads/Gate/A.avi.part")));
    libs.clear();
    vs::test::pumpFor(20ms);
    receiver.messages.clear();

    // Downloaded again: the unfinished file is replaced, and the whole one takes the final name.
    ASSERT_EQ(download.start(choice("A.h264", total), 0), RecordDownload::Start::Started);
    EXPECT_EQ(libs.names(), std::vector<std::string>{"recordStart"});
    EXPECT_EQ(download.filePath(), folder.file("Downloads/Gate/A.avi"));
    EXPECT_NE(logText().find(" download file: A.h264 size:" + std::to_string(total) + "\n"),
              std::string::npos);
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        deliver(frames[i]);
    }
    vs::test::pumpFor(50ms);
    EXPECT_EQ(receiver.messages.size(), 1u) << "one progress message while one waits";
    EXPECT_FALSE(download.progress(1000));
    deliver(frames.back());
    EXPECT_EQ(download.received(), total);
    EXPECT_TRUE(download.progress(2000)) << "the whole length has come";
    EXPECT_EQ(download.stop(), RecordDownload::End::Finished);
    EXPECT_FALSE(fs::exists(folder.file("Downloads/Gate/A.avi.part")));
    EXPECT_EQ(libs.names(), (std::vector<std::string>{"recordStart", "recordStop"}));
    deliver(frames.front()); // after the stop: nothing
    EXPECT_EQ(download.received(), total);
    const auto info = vs::test::probeAvi(download.filePath());
    EXPECT_EQ(info.videoPackets, 25);
    EXPECT_GT(info.indexSeconds, 0.9) << "closed with its index";

    // The same recording again, a name without a file name, a second start while one runs.
    EXPECT_EQ(download.start(choice("A.h264", total), 0), RecordDownload::Start::AlreadyThere);
    EXPECT_EQ(download.start(choice("", total), 0), RecordDownload::Start::NoName);
    const auto lines = [&] {
        const std::string t = logText();
        return std::count(t.begin(), t.end(), '\n');
    };
    EXPECT_EQ(lines(), 3) << "refused starts write no line";

    // Stalls: by the share that had come when the device fell silent.
    const struct {
        long long total;
        RecordDownload::Watch stalled;
    } stalls[] = {
        {static_cast<long long>(frames[0].size()) * 100 / 96, RecordDownload::Watch::StalledNearlyWhole},
        {static_cast<long long>(frames[0].size()) * 100 / 95 + 1, RecordDownload::Watch::StalledError},
        {0, RecordDownload::Watch::StalledError}};
    int n = 0;
    for (const auto& s : stalls) {
        ASSERT_EQ(download.start(choice("S" + std::to_string(n++) + ".h264", s.total), 5000),
                  RecordDownload::Start::Started);
        EXPECT_EQ(download.start(choice("T.h264", 1), 5000), RecordDownload::Start::Running);
        deliver(frames[0]);
        download.progress(6000);
        EXPECT_EQ(download.watchdog(16000), RecordDownload::Watch::Running);
        EXPECT_EQ(download.watchdog(16001), s.stalled);
        download.stop();
    }
    EXPECT_EQ(lines(), 6);

    // Refused before the device is asked: a folder that cannot be made, a device not connected.
    std::ofstream(folder.file("Downloads/Blocked")) << "a file where the folder would be";
    DownloadChoice blocked = choice("B.h264", total);
    blocked.deviceName = "Blocked";
    libs.clear();
    EXPECT_EQ(download.start(blocked, 0), RecordDownload::Start::FolderUnusable);
    EXPECT_NE(download.folderError(), 0);
    libs.offline = true;
    EXPECT_EQ(download.start(choice("C.h264", total), 0), RecordDownload::Start::Offline);
    EXPECT_FALSE(download.downloading());
    EXPECT_EQ(lines(), 6);
    EXPECT_EQ(libs.names(), std::vector<std::string>{"recordStart"}) << "only the connected try asks";
}

// One transfer at a time per device: the second waits, the next starts when one ends; a cut one
// (cancelled, connection lost) keeps its unfinished file and says why.
TEST_F(RecordDownloadCourse, TheQueueRunsOnePerDeviceAndSaysHowEachEnded) {
    const std::vector<Bytes> frames = framesOf(Recording{2, 25, 40, true, {}, -1, 0});
    long long total = 0;
    for (const Bytes& f : frames) {
        total += static_cast<long long>(f.size());
    }
    DownloadQueue queue(libs, &receiver, folder.folders());
    using State = DownloadJob::State;
    using Why = DownloadJob::Why;
    const int first = queue.add(0, DownloadChoice{7, "A.h264", total, "Gate", 0}, 0).id;
    const int second = queue.add(0, DownloadChoice{7, "B.h264", total, "Gate", 0}, 0).id;
    const int other = queue.add(1, DownloadChoice{8, "C.h264", total, "Yard", 0}, 0).id;
    EXPECT_EQ(queue.add(0, DownloadChoice{7, "B.h264", total, "Gate", 0}, 0).id, second)
        << "asked twice: one";
    EXPECT_EQ(queue.find(first)->state, State::Running);
    EXPECT_EQ(queue.find(second)->state, State::Queued);
    EXPECT_EQ(queue.find(other)->state, State::Running) << "another device runs beside it";

    // Cancelled, a queued or a running one: the device's next one starts, and comes whole.
    queue.cancel(other, 0);
    EXPECT_EQ(queue.find(other)->state, State::Cancelled);
    EXPECT_TRUE(queue.find(other)->file.empty()) << "nothing had come: no file";
    libs.frameCb = nullptr;
    queue.cancel(first, 0);
    EXPECT_EQ(queue.find(first)->state, State::Cancelled);
    EXPECT_EQ(queue.find(second)->state, State::Running) << "the next of the device";
    ASSERT_NE(libs.frameCb, nullptr);
    for (const Bytes& f : frames) {
        deliver(f);
    }
    EXPECT_TRUE(queue.progress(1000));
    EXPECT_EQ(queue.find(second)->state, State::Finished);
    EXPECT_EQ(queue.find(second)->file, folder.file("Downloads/Gate/B.avi"));
    EXPECT_FALSE(queue.anyRunning());

    // A connection lost halfway: failed, its unfinished file kept; the finished one is not asked
    // for again.
    const int third = queue.add(0, DownloadChoice{7, "D.h264", total, "Gate", 0}, 0).id;
    for (std::size_t i = 0; i < frames.size() / 2; ++i) {
        deliver(frames[i]);
    }
    queue.progress(2000);
    queue.connectionLost(0);
    EXPECT_EQ(queue.find(third)->state, State::Failed);
    EXPECT_EQ(queue.find(third)->why, Why::ConnectionLost);
    EXPECT_EQ(queue.find(third)->file, folder.file("Downloads/Gate/D.avi.part"));
    const DownloadJob& again = queue.add(0, DownloadChoice{7, "B.h264", total, "Gate", 0}, 0);
    EXPECT_EQ(again.state, State::Failed);
    EXPECT_EQ(again.why, Why::AlreadyThere);

    // A device that falls silent stalls, whatever another device sends meanwhile.
    const int silent = queue.add(1, DownloadChoice{8, "Y.h264", total, "Yard", 0}, 5000).id;
    const int busy = queue.add(0, DownloadChoice{7, "G.h264", total, "Gate", 0}, 5000).id;
    for (std::int64_t t = 6000; t <= 5000 + RecordDownload::kStallMs + 1000; t += 1000) {
        deliver(frames[static_cast<std::size_t>(t / 1000) % frames.size()]); // (to the last started: Gate's)
        queue.progress(t);
        queue.watchdog(t);
    }
    EXPECT_EQ(queue.find(silent)->why, Why::Stalled);
    EXPECT_EQ(queue.find(busy)->state, State::Running);
    queue.cancel(busy, 20000);

    // A stall ends it by the watchdog; the program closing ends what runs.
    const int stalled = queue.add(0, DownloadChoice{7, "E.h264", total, "Gate", 0}, 10000).id;
    EXPECT_FALSE(queue.watchdog(10000 + RecordDownload::kStallMs));
    EXPECT_TRUE(queue.watchdog(10001 + RecordDownload::kStallMs));
    EXPECT_EQ(queue.find(stalled)->why, Why::Stalled);
    const int closed = queue.add(0, DownloadChoice{7, "F.h264", total, "Gate", 0}, 0).id;
    queue.closeAll();
    EXPECT_EQ(queue.find(closed)->why, Why::Closed);
}

// A download cut by a kill has no index: the repair at start gives it one under its unfinished
// name; a file its writer closed, or one another program writes (locked), is not touched.
TEST(DownloadRepair, ACutDownloadGetsItsIndexAndKeepsItsUnfinishedName) {
    vs::test::TempFolder folder;
    const std::string device = folder.file("Downloads/Gate");
    {
        AviWriter writer(25, false);
        writer.setNames(device, "A.avi");
        for (const Bytes& f : framesOf(Recording{2, 75, 40, true, {}, -1, 0})) {
            feed(writer, f);
        }
        writer.close();
    }
    const std::string cut = device + "/A.avi.part";
    const std::string closed = device + "/B.avi.part";
    const std::string locked = device + "/C.avi.part";
    fs::copy_file(cut, closed);
    fs::copy_file(cut, locked);
    fs::resize_file(locked, fs::file_size(locked) / 2);
    const int lockedFd = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(lockedFd, LOCK_EX), 0) << "another program writes it";
    // The kill: the file ends in the middle of its frames, without its index.
    fs::resize_file(cut, fs::file_size(cut) * 2 / 3);
    const auto closedTime = fs::last_write_time(closed);

    const DownloadRepairCount count = repairUnfinishedDownloads(folder.file("Downloads"));
    EXPECT_EQ(count.repaired, 1);
    EXPECT_EQ(count.failed, 0);
    const auto info = vs::test::probeAvi(cut);
    EXPECT_GT(info.indexSeconds, 1.0) << "seekable, its length known";
    EXPECT_GT(info.videoPackets, 25);
    EXPECT_EQ(fs::last_write_time(closed), closedTime);
    EXPECT_FALSE(fs::exists(cut + ".repairing"));
    ::close(lockedFd);
    EXPECT_FALSE(avi::isClosed(::open(locked.c_str(), O_RDONLY | O_CLOEXEC))) << "left as it was";
}

// What counts as closed: RIFF chunks with their lengths written, up to the very end.
TEST(DownloadRepair, OnlyAFileWhoseRiffChainEndsAtItsEndIsClosed) {
    vs::test::TempFolder folder;
    const auto riff = [](std::uint32_t size, std::size_t body) {
        std::string bytes = "RIFF";
        bytes.append(reinterpret_cast<const char*>(&size), 4);
        bytes += "AVI ";
        bytes.append(body, '\0');
        return bytes;
    };
    const struct {
        const char* what;
        std::string bytes;
        bool closed;
    } cases[] = {
        {"whole", riff(4 + 100, 100), true},
        {"odd length, padded", riff(4 + 99, 100), true},
        {"two RIFFs", riff(4 + 100, 100) + riff(4 + 8, 8), true},
        {"length never written", riff(0xFFFFFFFFu, 100), false},
        {"length zero", riff(0, 100), false},
        {"cut short", riff(4 + 200, 100), false},
        {"more after the last", riff(4 + 100, 100) + "JUNK", false},
        {"not a RIFF", std::string(64, 'x'), false},
        {"empty", std::string(), false},
    };
    for (const auto& c : cases) {
        const std::string path = folder.file(std::string("case.avi.part"));
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(avi::isClosed(fd), c.closed) << c.what;
        ::close(fd);
    }
}

class DownloadWithDevsim : public vs::test::DevsimTest {};

// The newest recording of today plays on one instance while it downloads on the other; the file
// has the recording's time, pictures and sound.
TEST_F(DownloadWithDevsim, ARecordingDownloadsWholeWhileItPlays) {
    startDevsim(vs::test::devsimOptions(1));
    vs::test::TempFolder folder;
    vs::SystemLibraries libs;
    libs.playInit();
    const std::uint32_t playHandle = libs.netCreate(params(0), 0);
    const std::uint32_t downloadHandle = libs.netCreate(params(0), 0);
    vs::test::MessageReceiver receiver;
    RecordSearch search(libs, &receiver);
    const std::vector<FoundRecording> found = vs::test::todaysRecordings(search, playHandle);
    ASSERT_FALSE(found.empty());
    const FoundRecording newest = found.back();

    RemotePlayback playback(libs, &receiver);
    vs::test::TestSurface surface(176, 144);
    playback.start(playHandle, newest.fileName, newest.fileSize, 2, surface.surface());
    RecordDownload download(libs, &receiver, folder.folders());
    ASSERT_EQ(download.start(DownloadChoice{downloadHandle, newest.fileName, newest.fileSize, "Camera 1", 0},
                             platform::monotonicMs()),
              RecordDownload::Start::Started);
    ASSERT_TRUE(vs::test::pumpUntil(
        [&] {
            for (const auto& m : receiver.messages) {
                if (m.id == kMsgDownloadProgress && download.progress(platform::monotonicMs())) {
                    return true;
                }
            }
            receiver.messages.clear();
            return false;
        },
        20s));
    EXPECT_TRUE(surface.waitForPictures(3)) << "the playback went on beside it";
    EXPECT_EQ(download.received(), newest.fileSize);
    EXPECT_EQ(download.stop(), RecordDownload::End::Finished);
    playback.stop();
    const auto info = vs::test::probeAvi(download.filePath());
    EXPECT_EQ(info.video, AV_CODEC_ID_H264);
    EXPECT_EQ(info.audio, AV_CODEC_ID_PCM_S16LE);
    EXPECT_DOUBLE_EQ(info.framesPerSecond, 25);
    EXPECT_NEAR(info.indexSeconds, vs::test::devsimOptions(1).clipSeconds, 1.0);
    libs.netDestroy(downloadHandle);
    libs.netDestroy(playHandle);
    libs.playUninit();
}

} // namespace
