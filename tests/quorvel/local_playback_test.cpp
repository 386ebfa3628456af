// Local playback with GStreamer: small AVI files written here (Motion JPEG pictures of one grey
// level each, so that a picture tells which frame it is, and PCM sound) played through CDXGraph
// and LocalPlayback; hostile files; the slider and time text arithmetic. The sound goes to a
// silent sink paced by the clock, so no sound card is needed.
#include "Quorvel/local/CDXGraph.h"
#include "Quorvel/local/local_files.h"
#include "Quorvel/local/local_playback.h"
#include "avi_file.h"
#include "tests/support/qt_wait.h"
#include "tests/support/temp_folder.h"

#include <QElapsedTimer>
#include <QObject>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace {

using namespace quorvel;
using namespace std::chrono_literals;
using vs::test::pumpFor;
using vs::test::pumpUntil;
using vs::test::TempFolder;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
// A flat picture may come back a few levels off after encoding, scaling and conversion to BGRA.
constexpr int kGreyTolerance = 8;

const GraphOptions kSilent{.silentAudio = true};

// The defaults make one second of video: 25 frames at 25 fps, each mid-grey, with sound, in Motion
// JPEG.
struct Clip {
    int frames = 25;
    int fps = 25;
    std::function<int(int)> grey = [](int) { return 128; }; // level of frame i
    bool sound = true;
    media::VideoCodec codec = media::VideoCodec::Mjpeg;
};

// Frame i of a ramp: 20, 24, 28, … (50 frames stay below 220).
int ramp(int frame) {
    return 20 + 4 * frame;
}

struct EncodedFrame {
    std::vector<std::uint8_t> data;
    // Passed on to the AVI writer with each picture, so that key frames are marked in the file.
    bool key = false;
};

// The clip's pictures, each of one grey level, encoded as the recorder stores them: Motion JPEG
// (full-range YUV, so the level comes back as RGB) or H.264 or H.265 in Annex B with a key frame
// each second. Empty when the encoder is missing.
std::vector<EncodedFrame> encode(const Clip& clip) {
    const bool mjpeg = clip.codec == media::VideoCodec::Mjpeg;
    // Motion JPEG uses the built-in encoder, while H.265 and H.264 are looked up by library name.
    // If one is missing, the result is empty and writeClip's count assertion fails.
    const AVCodec* codec = mjpeg                                   ? avcodec_find_encoder(AV_CODEC_ID_MJPEG)
                           : clip.codec == media::VideoCodec::H265 ? avcodec_find_encoder_by_name("libx265")
                                                                   : avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) {
        return {};
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = kWidth;
    context->height = kHeight;
    context->pix_fmt = mjpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    context->time_base = AVRational{1, clip.fps};
    // One group of pictures per second: at 5 fps every fifth frame is a key frame. For Motion JPEG
    // every picture is one anyway.
    context->gop_size = clip.fps;
    // With no B frames, packets come out in display order, so the writer can give packet i the
    // timestamp of frame i.
    context->max_b_frames = 0;
    if (!mjpeg) {
        av_opt_set(context->priv_data, "preset", "ultrafast", 0);
        av_opt_set(context->priv_data, "tune", "zerolatency", 0);
    }
    if (clip.codec == media::VideoCodec::H265) {
        // Repeated headers put the parameter sets before each key frame, so decoding can begin at
        // any key frame a seek lands on.
        av_opt_set(context->priv_data, "x265-params", "log-level=error:repeat-headers=1:bframes=0", 0);
    }
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    frame->format = context->pix_fmt;
    frame->width = kWidth;
    frame->height = kHeight;
    std::vector<EncodedFrame> frames;
    // Drains every packet ready so far. The bytes are copied out because av_packet_unref gives the
    // buffer back for reuse.
    const auto take = [&] {
        while (avcodec_receive_packet(context, packet) == 0) {
            frames.push_back(
                {{packet->data, packet->data + packet->size}, (packet->flags & AV_PKT_FLAG_KEY) != 0});
            av_packet_unref(packet);
        }
    };
    // If opening the encoder or getting the frame's buffer fails, no frame is sent and the result
    // is empty.
    if (avcodec_open2(context, codec, nullptr) == 0 && av_frame_get_buffer(frame, 0) == 0) {
        for (int i = 0; i < clip.frames; ++i) {
            // The encoder may still hold the previous picture's buffer; this gives the frame a
            // buffer of its own before it is overwritten.
            if (av_frame_make_writable(frame) != 0) {
                break;
            }
            for (int y = 0; y < kHeight; ++y) {
                std::fill_n(frame->data[0] + y * frame->linesize[0], kWidth,
                            static_cast<std::uint8_t>(clip.grey(i)));
            }
            // The two chroma planes are half size in both directions, and 128 is neutral there, so
            // each picture is a plain grey.
            for (int plane = 1; plane < 3; ++plane) {
                for (int y = 0; y < kHeight / 2; ++y) {
                    std::fill_n(frame->data[plane] + y * frame->linesize[plane], kWidth / 2,
                                std::uint8_t{128});
                }
            }
            // In the time base 1/fps, so frame i is shown at i/fps seconds.
            frame->pts = i;
            avcodec_send_frame(context, frame);
            take();
        }
        // A null frame flushes the encoder, and the last take collects the packets it still held
        // back.
        avcodec_send_frame(context, nullptr);
        take();
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return frames;
}

// The level a picture of this grey comes back with: H.264 and H.265 pictures are limited range.
int shownGrey(const Clip& clip, int level) {
    // Limited range maps 16..235 onto 0..255. For example, ramp(0) = 20 comes back as
    // lround(4·255/219) = 5, and ramp(24) = 116 comes back as 116.
    return clip.codec != media::VideoCodec::Mjpeg
               ? static_cast<int>(std::lround((level - 16) * 255.0 / 219.0))
               : level;
}

void writeClip(const std::string& path, const Clip& clip) {
    const std::vector<EncodedFrame> frames = encode(clip);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(clip.frames));
    avi::AviFile file;
    ASSERT_TRUE(file.open(path, avi::VideoFormat{clip.codec, kWidth, kHeight, clip.fps}));
    // Sound at 8000 Hz in chunks of one frame's length: 320 samples at 25 fps, 800 at 10 fps and
    // 1600 at 5 fps.
    const int samplesPerFrame = 8000 / clip.fps;
    std::vector<std::int16_t> tone(static_cast<std::size_t>(samplesPerFrame));
    for (int i = 0; i < clip.frames; ++i) {
        const EncodedFrame& f = frames[static_cast<std::size_t>(i)];
        ASSERT_TRUE(file.writeVideo(f.data.data(), f.data.size(), i, f.key));
        if (clip.sound) {
            for (int s = 0; s < samplesPerFrame; ++s) {
                // The phase uses the sample's index in the whole clip, so the 440 Hz tone runs on
                // unbroken from chunk to chunk.
                tone[static_cast<std::size_t>(s)] = static_cast<std::int16_t>(
                    2000 * std::sin(2 * M_PI * 440 * (i * samplesPerFrame + s) / 8000.0));
            }
            ASSERT_TRUE(
                file.writeAudio(tone.data(), tone.size(), static_cast<std::int64_t>(i) * samplesPerFrame));
        }
    }
    ASSERT_TRUE(file.close());
}

// A video area: its target size, every picture presented to it (size and grey level).
class Surface {
public:
    struct Picture {
        int width = 0;
        int height = 0;
        int grey = -1; // of the middle pixel
    };

    // The callback table carries `this` as its context, and the two lambdas capture nothing, so
    // they convert to the plain function pointers it needs. A Surface must outlive every graph it
    // is handed to.
    Surface(int width, int height) : width_(width), height_(height) {
        surface_.ctx = this;
        // A target of 0 by 0 gets pictures at the file's own size, as the graph test's second case
        // expects.
        surface_.target_size = [](void* ctx, int* w, int* h) {
            auto* self = static_cast<Surface*>(ctx);
            *w = self->width_;
            *h = self->height_;
        };
        // The mutex lets present run on another thread while the test reads pictures.
        surface_.present = [](void* ctx, const unsigned char* bgra, int w, int h, int stride) {
            static_cast<Surface*>(ctx)->take(bgra, w, h, stride);
        };
    }
    x_player_surface* get() { return &surface_; }

    std::vector<Picture> pictures() {
        std::lock_guard lock(mutex_);
        return pictures_;
    }
    int count() {
        std::lock_guard lock(mutex_);
        return static_cast<int>(pictures_.size());
    }
    // True when a picture from the index on has this grey level.
    bool showed(int grey, int from = 0) {
        std::lock_guard lock(mutex_);
        // `from` is clamped to the count, so an index past the end gives false.
        return std::any_of(pictures_.begin() + std::min<std::size_t>(from, pictures_.size()), pictures_.end(),
                           [&](const Picture& p) { return std::abs(p.grey - grey) <= kGreyTolerance; });
    }

private:
    void take(const unsigned char* bgra, int w, int h, int stride) {
        // The middle pixel is row h/2, found by stride, and column w/2 at 4 bytes per BGRA pixel.
        // Its grey is the mean of blue, green and red, and alpha is left out.
        const unsigned char* middle = bgra + static_cast<std::ptrdiff_t>(h / 2) * stride + (w / 2) * 4;
        std::lock_guard lock(mutex_);
        pictures_.push_back({w, h, (middle[0] + middle[1] + middle[2]) / 3});
    }

    x_player_surface surface_{};
    int width_;
    int height_;
    std::mutex mutex_;
    std::vector<Picture> pictures_;
};

// What a graph told its owner.
struct GraphEvents {
    QObject receiver;
    std::vector<GraphEvent> events;
    void listen(CDXGraph& graph) {
        // Events are recorded in arrival order; the receiver object is what setNotify is given
        // along with the callback.
        graph.setNotify(&receiver, [this](const GraphEvent& e) { events.push_back(e); });
    }
    int count(GraphEvent::Kind kind) const {
        return static_cast<int>(
            std::count_if(events.begin(), events.end(), [&](const GraphEvent& e) { return e.kind == kind; }));
    }
};

// What a local playback told the dialog.
struct Told {
    std::vector<LocalPlayback::Change> changes;
    std::vector<int> indexes; // the current file at each change
    void listen(LocalPlayback& playback) {
        // The playback is captured by reference, and each change also records the current file
        // index, so a test can see a later file was reached.
        playback.onChange = [this, &playback](LocalPlayback::Change c) {
            changes.push_back(c);
            indexes.push_back(playback.currentIndex());
        };
    }
    int count(LocalPlayback::Change change) const {
        return static_cast<int>(std::count(changes.begin(), changes.end(), change));
    }
};

bool near(std::optional<double> seconds, double expected, double tolerance) {
    // A missing reading never counts as near.
    return seconds && std::abs(*seconds - expected) <= tolerance;
}

// The state after Stop or after the last file ends: only Play is enabled, and the slider is back
// at 0 and disabled with its progress stopped.
void expectStopped(const LocalPlayback& p, const char* when) {
    EXPECT_TRUE(p.playEnabled()) << when;
    EXPECT_FALSE(p.pauseEnabled()) << when;
    EXPECT_EQ(p.slider().position, 0) << when;
    EXPECT_FALSE(p.slider().enabled) << when;
    EXPECT_FALSE(p.progressRunning()) << when;
}

TEST(LocalPlaybackProgress, SliderAndTimeTextFollowPositionAndDuration) {
    struct Case {
        const char* what;
        std::optional<double> current;
        std::optional<double> duration;
        long long position;
        const char* text;
    };
    // The slider position is per mille of the duration, truncated: 300 of 600 gives 500, and
    // 599.99 gives 999. An unknown or zero duration counts as 1 s, so 300 s gives 300000. The
    // position is not clamped above 1000, but it is clamped at 0. The time text truncates to whole
    // seconds, and the hours grow past two digits.
    const Case cases[] = {
        {"half of a 600-second file", 300, 600, 500, "00:05:00/00:10:00"},
        {"the start", 0, 600, 0, "00:00:00/00:10:00"},
        {"position not known: 0", std::nullopt, 600, 0, "00:00:00/00:10:00"},
        {"duration not known: 1 second", 300, std::nullopt, 300000, "00:05:00/00:00:01"},
        {"neither known", std::nullopt, std::nullopt, 0, "00:00:00/00:00:01"},
        {"a duration of 0 counts as not known", 0.5, 0, 500, "00:00:00/00:00:01"},
        {"truncated, not rounded", 599.99, 600, 999, "00:09:59/00:10:00"},
        {"hours, minutes, seconds", 3725.9, 7200.5, 517, "01:02:05/02:00:00"},
        {"beyond the end", 601, 600, 1001, "00:10:01/00:10:00"},
        {"hours past 99", 360000, 360000, 1000, "100:00:00/100:00:00"},
        {"a position before the start", -3, 600, 0, "00:00:00/00:10:00"},
    };
    for (const Case& c : cases) {
        const ProgressReading r = readProgress(c.current, c.duration);
        EXPECT_EQ(r.position, c.position) << c.what;
        EXPECT_EQ(r.text, c.text) << c.what;
    }

    struct Seek {
        int slider;
        std::optional<double> duration;
        double seconds;
    };
    // Seconds are slider/1000 times the duration, clamped to 0..duration: 250 of 7.5 s gives
    // 1.875, and 1200 gives 600. With an unknown duration, 1 s is used, so 500 gives 0.5.
    const Seek seeks[] = {{500, 600, 300},          {0, 600, 0},  {1000, 600, 600}, {250, 7.5, 1.875},
                          {500, std::nullopt, 0.5}, {-5, 600, 0}, {1200, 600, 600}};
    for (const Seek& s : seeks) {
        EXPECT_DOUBLE_EQ(seekSeconds(s.slider, s.duration), s.seconds) << s.slider;
    }
}

TEST(GraphPlayback, PicturesComeAtTheSurfaceSizeAtTheFilesPaceUntilTheEnd) {
    TempFolder dir;
    const Clip mjpeg{.frames = 25, .fps = 25, .grey = ramp};
    const Clip h264{.frames = 25, .fps = 25, .grey = ramp, .codec = media::VideoCodec::H264};
    const Clip h265{.frames = 25, .fps = 25, .grey = ramp, .codec = media::VideoCodec::H265};
    writeClip(dir.file("mjpeg.avi"), mjpeg);
    writeClip(dir.file("h264.avi"), h264);
    writeClip(dir.file("h265.avi"), h265);
    struct Case {
        const char* what;
        const Clip& clip;
        std::string path;
        int targetWidth;
        int targetHeight;
        int width;
        int height;
    };
    const Case cases[] = {
        {"Motion JPEG, scaled to the area", mjpeg, dir.file("mjpeg.avi"), 80, 60, 80, 60},
        {"an area without a size: the file's own", mjpeg, dir.file("mjpeg.avi"), 0, 0, kWidth, kHeight},
        {"H.264, scaled to the area", h264, dir.file("h264.avi"), 80, 60, 80, 60},
        {"H.265 (a standard camera's recording)", h265, dir.file("h265.avi"), 80, 60, 80, 60},
    };
    for (const Case& c : cases) {
        Surface surface(c.targetWidth, c.targetHeight);
        GraphEvents told;
        CDXGraph graph(kSilent);
        ASSERT_TRUE(graph.create(c.path, surface.get())) << graph.failure();
        told.listen(graph);
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(graph.run());
        // The first event to arrive should be Complete; any other is shown through its text below.
        ASSERT_TRUE(pumpUntil([&] { return !told.events.empty(); }, 10s)) << c.what;
        const qint64 elapsed = clock.elapsed();
        ASSERT_EQ(told.count(GraphEvent::Complete), 1) << c.what << ": " << told.events.front().text;
        EXPECT_EQ(told.count(GraphEvent::Error), 0) << c.what;
        // At least 800 ms for a one-second clip shows pictures paced by the clock, not by decoding
        // speed.
        EXPECT_GE(elapsed, 800) << c.what << ": one second of pictures is shown in its time";
        EXPECT_TRUE(near(graph.duration(), 1.0, 0.1)) << c.what;

        const std::vector<Surface::Picture> pictures = surface.pictures();
        // At least 20 of the 25 pictures must arrive, and all at the expected size.
        ASSERT_GE(pictures.size(), 20u) << c.what;
        for (const Surface::Picture& p : pictures) {
            ASSERT_EQ(p.width, c.width) << c.what;
            ASSERT_EQ(p.height, c.height) << c.what;
        }
        EXPECT_NEAR(pictures.front().grey, shownGrey(c.clip, ramp(0)), kGreyTolerance) << c.what;
        EXPECT_NEAR(pictures.back().grey, shownGrey(c.clip, ramp(24)), kGreyTolerance) << c.what;
    }
}

TEST(GraphPlayback, ASeekAskedForWhileStartingIsDoneOnceStarted) {
    TempFolder dir;
    const std::string path = dir.file("ramp.avi");
    // Fifty frames at 5 fps make ten seconds, so 8.0 s is frame 40, grey ramp(40) = 180.
    writeClip(path, Clip{.frames = 50, .fps = 5, .grey = ramp});
    Surface surface(kWidth, kHeight);
    GraphEvents told;
    CDXGraph graph(kSilent);
    ASSERT_TRUE(graph.create(path, surface.get()));
    told.listen(graph);
    ASSERT_TRUE(graph.pause());
    ASSERT_TRUE(graph.seek(8.0)); // the pipeline is still starting
    ASSERT_TRUE(pumpUntil([&] { return surface.showed(ramp(40)); }, 10s));
    EXPECT_TRUE(near(graph.position(), 8.0, 0.25));
    EXPECT_EQ(graph.state(), GraphState::Paused);
    // A seek kept until the pipeline has started raises neither an error nor an end.
    EXPECT_TRUE(told.events.empty());
}

TEST(LocalPlayback, PlaysPausesResumesAndStopsBackToTheBeginning) {
    TempFolder dir;
    const std::string path = dir.file("20130501_101500_101503.avi");
    // Thirty frames at 10 fps make three seconds, hence the "/00:00:03" in the time text.
    writeClip(path, Clip{.frames = 30, .fps = 10, .grey = ramp});
    Surface surface(80, 60);
    LocalPlayback playback(surface.get(), kSilent);
    Told told;
    told.listen(playback);
    playback.setFiles({path});

    playback.startAt(0);
    ASSERT_NE(playback.graph(), nullptr);
    EXPECT_FALSE(playback.playEnabled());
    EXPECT_TRUE(playback.pauseEnabled());
    EXPECT_TRUE(playback.slider().enabled);
    EXPECT_TRUE(playback.progressRunning());
    // The time text moves with the slider, which the 100 ms progress moves.
    ASSERT_TRUE(pumpUntil([&] { return playback.timeText() == "00:00:01/00:00:03"; }, 10s))
        << playback.timeText();
    // The text reads one second from 1.0 s until just under 2.0 s, a slider of about 333 to 663,
    // within these bounds.
    EXPECT_GT(playback.slider().position, 300);
    EXPECT_LT(playback.slider().position, 700);
    EXPECT_GT(surface.count(), 5);

    const CDXGraph* graph = playback.graph();
    playback.pause();
    EXPECT_TRUE(playback.playEnabled());
    EXPECT_FALSE(playback.pauseEnabled());
    EXPECT_FALSE(playback.slider().enabled);
    // Pause takes effect asynchronously, so the graph's state is waited for before its position is
    // read.
    ASSERT_TRUE(pumpUntil([&] { return playback.graph()->state() == GraphState::Paused; }, 5s));
    const std::optional<double> pausedAt = playback.graph()->position();
    ASSERT_TRUE(pausedAt);
    pumpFor(400ms);
    EXPECT_TRUE(near(playback.graph()->position(), *pausedAt, 0.05)) << "a paused graph stays where it is";

    playback.play();
    // Resuming keeps the same graph; only stop and end handle it otherwise.
    EXPECT_EQ(playback.graph(), graph) << "Play after Pause runs the same graph on";
    ASSERT_TRUE(pumpUntil([&] { return playback.graph()->position().value_or(0) > *pausedAt + 0.3; }, 5s));

    playback.stop();
    expectStopped(playback, "after Stop");
    EXPECT_EQ(playback.timeText(), "00:00:00/00:00:03");
    // After Stop the graph is kept but stopped. At the end of the last file it is released
    // instead.
    EXPECT_EQ(playback.graph()->state(), GraphState::Stopped);
    const int before = surface.count();
    pumpFor(300ms);
    EXPECT_EQ(surface.count(), before) << "nothing is shown after Stop";

    playback.play();
    ASSERT_TRUE(pumpUntil([&] { return surface.count() > before; }, 10s));
    // The first picture after Stop then Play is frame 0, grey 20.
    EXPECT_NEAR(surface.pictures()[static_cast<std::size_t>(before)].grey, ramp(0), kGreyTolerance)
        << "Stop then Play starts from the first picture";
    EXPECT_LT(playback.graph()->position().value_or(0), 1.0);
    EXPECT_EQ(told.count(LocalPlayback::Change::Error), 0);
}

TEST(LocalPlayback, TheSliderSeeksToTheKeyFrameAtItsPosition) {
    TempFolder dir;
    const std::string path = dir.file("ramp.avi");
    // Ten seconds at 5 fps: slider s per mille is s/100 seconds and frame s/50, so 600 gives 6.0
    // s, frame 30 and grey 140.
    writeClip(path, Clip{.frames = 50, .fps = 5, .grey = ramp}); // 10 s, every picture a key frame
    Surface surface(kWidth, kHeight);
    LocalPlayback playback(surface.get(), kSilent);
    playback.setFiles({path});
    playback.startAt(0);
    // The duration must be known before a slider position can be turned into seconds.
    ASSERT_TRUE(pumpUntil([&] { return surface.count() > 0 && playback.graph()->duration(); }, 10s));

    struct Case {
        const char* what;
        bool paused;
        int slider;
        double seconds;
    };
    const Case cases[] = {
        {"paused, forward", true, 600, 6.0},
        {"paused, back", true, 100, 1.0},
        {"playing, forward", false, 800, 8.0},
        {"playing, back", false, 200, 2.0},
    };
    for (const Case& c : cases) {
        if (c.paused) {
            playback.pause();
        } else {
            playback.play();
        }
        const GraphState wanted = c.paused ? GraphState::Paused : GraphState::Running;
        ASSERT_TRUE(pumpUntil([&] {
            return playback.graph() != nullptr && playback.graph()->state() == wanted;
        })) << c.what;
        // Only pictures that arrive after the seek count as its result.
        const int from = surface.count();
        playback.seekTo(c.slider);
        EXPECT_EQ(playback.slider().position, c.slider) << c.what;
        const int frame = static_cast<int>(c.seconds * 5);
        ASSERT_TRUE(pumpUntil([&] { return surface.showed(ramp(frame), from); }, 5s)) << c.what;
        const std::optional<double> at = playback.graph()->position();
        ASSERT_TRUE(at) << c.what;
        EXPECT_GE(*at, c.seconds - 0.05) << c.what;
        // A paused graph stays at the key frame, while a playing one runs on for up to a second as
        // the picture is awaited.
        EXPECT_LE(*at, c.seconds + (c.paused ? 0.05 : 1.0)) << c.what;
    }
}

TEST(LocalPlayback, TheNextFileStartsByItselfAndTheLastOneEndsThePlayback) {
    TempFolder dir;
    const std::string first = dir.file("20130501_101500_101501.avi");
    const std::string second = dir.file("20130501_103000_103001.avi");
    // Each file is 0.6 s long, and the greys 60 and 180 tell which file a picture came from.
    writeClip(first, Clip{.frames = 15, .fps = 25, .grey = [](int) { return 60; }});
    writeClip(second, Clip{.frames = 15, .fps = 25, .grey = [](int) { return 180; }});
    Surface surface(kWidth, kHeight);
    LocalPlayback playback(surface.get(), kSilent);
    Told told;
    told.listen(playback);
    // As the dialog hands them over: the table of the result list's rows.
    LocalFileTable table;
    for (const std::string& path : {first, second}) {
        ASSERT_TRUE(table.add(std::filesystem::path(path).filename().string(), path, 1000));
    }
    // The files are taken from the table's entries in order, by path.
    playback.setFiles(table);
    ASSERT_EQ(playback.files(), (std::vector<std::string>{first, second}));

    struct Case {
        const char* what;
        int start;
        bool showsFirst;
    };
    const Case cases[] = {{"from the first file", 0, true}, {"from the last file", 1, false}};
    for (const Case& c : cases) {
        told = Told{};
        told.listen(playback);
        const int from = surface.count();
        // Starting at index 1 plays only the last file, so grey 60 must not appear. Either way the
        // end is reported once, the index goes back to 0 and the graph is released.
        playback.startAt(c.start);
        ASSERT_TRUE(pumpUntil([&] { return told.count(LocalPlayback::Change::Finished) > 0; }, 10s))
            << c.what;
        pumpFor(200ms);
        EXPECT_EQ(told.count(LocalPlayback::Change::Finished), 1) << c.what;
        EXPECT_EQ(told.count(LocalPlayback::Change::Error), 0) << c.what;
        EXPECT_EQ(surface.showed(60, from), c.showsFirst) << c.what;
        EXPECT_TRUE(surface.showed(180, from)) << c.what;
        EXPECT_NE(std::find(told.indexes.begin(), told.indexes.end(), 1), told.indexes.end()) << c.what;
        EXPECT_EQ(playback.currentIndex(), 0) << c.what;
        EXPECT_EQ(playback.graph(), nullptr) << c.what << ": the graph is released";
        expectStopped(playback, c.what);
    }
}

// A well-made file, then a change that spoils it.
std::string spoiled(const TempFolder& dir, const std::string& name,
                    const std::function<void(std::string&)>& spoil) {
    const std::string path = dir.file(name);
    writeClip(path, Clip{.frames = 10, .fps = 10});
    std::string bytes = vs::test::readBytes(path);
    spoil(bytes);
    vs::test::writeBytes(path, bytes);
    return path;
}

TEST(LocalPlayback, AFileThatDoesNotPlayIsReportedAndNothingWaitsOnIt) {
    TempFolder dir;
    const std::string good = dir.file("good.avi");
    writeClip(good, Clip{.frames = 5, .fps = 10});
    // A fixed seed gives the same noise and the same spoiled pictures on every run.
    std::mt19937 random(7);
    std::string noise(64 * 1024, '\0');
    std::generate(noise.begin(), noise.end(), [&] { return static_cast<char>(random()); });
    vs::test::writeBytes(dir.file("noise.avi"), noise);
    vs::test::writeBytes(dir.file("empty.avi"), "");

    struct Case {
        const char* what;
        std::string path;
        bool mustFail; // otherwise it may also play (what there is of it) to its end
    };
    const Case cases[] = {
        {"random bytes named .avi", dir.file("noise.avi"), true},
        {"a missing file", dir.file("missing.avi"), true},
        {"an empty file", dir.file("empty.avi"), true},
        {"a video codec that nothing decodes",
         spoiled(dir, "codec.avi",
                 [](std::string& b) {
                     // Every "MJPG" code in the file is replaced, in the stream header and in the
                     // format, so no decoder is found for the video.
                     for (std::size_t at; (at = b.find("MJPG")) != std::string::npos;) {
                         b.replace(at, 4, "QZQZ");
                     }
                 }),
         true},
        {"a file cut in its header", spoiled(dir, "header.avi", [](std::string& b) { b.resize(300); }), true},
        {"a file cut in its frames", spoiled(dir, "cut.avi", [](std::string& b) { b.resize(b.size() / 2); }),
         false},
        {"pictures of random bytes",
         spoiled(dir, "pictures.avi",
                 [&](std::string& b) {
                     // Every byte after the first picture's start.
                     for (std::size_t i = b.find("00dc") + 8; i < b.size(); ++i) {
                         b[i] = static_cast<char>(random());
                     }
                 }),
         false},
    };
    for (const Case& c : cases) {
        Surface surface(kWidth, kHeight);
        auto playback = std::make_unique<LocalPlayback>(surface.get(), kSilent);
        Told told;
        told.listen(*playback);
        // A good file follows the bad one, so an error that moved on to the next file would show
        // as index 1.
        playback->setFiles({c.path, good});
        QElapsedTimer clock;
        clock.start();
        playback->startAt(0);
        EXPECT_LT(clock.elapsed(), 2000) << c.what << ": Play returns at once";
        const auto ended = [&] {
            return told.count(LocalPlayback::Change::Error) > 0 ||
                   told.count(LocalPlayback::Change::Finished) > 0;
        };
        ASSERT_TRUE(pumpUntil(ended, 10s)) << c.what;
        pumpFor(300ms);
        if (told.count(LocalPlayback::Change::Error) > 0) {
            EXPECT_EQ(told.count(LocalPlayback::Change::Error), 1) << c.what << ": reported once";
            const std::string name = std::filesystem::path(c.path).filename().string();
            // The error text begins with the file's name and ": ", followed by at least one more
            // character.
            EXPECT_EQ(playback->errorText().rfind(name + ": ", 0), 0u)
                << c.what << ": " << playback->errorText();
            EXPECT_GT(playback->errorText().size(), name.size() + 2) << c.what;
            EXPECT_EQ(playback->currentIndex(), 0)
                << c.what << ": an error stops, the next file does not start";
            expectStopped(*playback, c.what);
        } else {
            // With no error reported the file ended by itself, which only the partly damaged cases
            // may do.
            EXPECT_FALSE(c.mustFail) << c.what << " played";
        }
        clock.restart();
        playback.reset();
        EXPECT_LT(clock.elapsed(), 2000) << c.what << ": the playback goes at once";
    }
}

TEST(GraphLifetime, NothingReachesTheOwnerAfterTheGraphIsGone) {
    TempFolder dir;
    const std::string path = dir.file("long.avi");
    writeClip(path, Clip{.frames = 30, .fps = 10});

    // A graph destroyed while it plays presents nothing more.
    {
        Surface surface(kWidth, kHeight);
        GraphEvents told;
        auto graph = std::make_unique<CDXGraph>(kSilent);
        ASSERT_TRUE(graph->create(path, surface.get()));
        told.listen(*graph);
        ASSERT_TRUE(graph->run());
        ASSERT_TRUE(pumpUntil([&] { return surface.count() >= 3; }, 10s));
        // The graph is destroyed while it is still presenting, with at least three pictures
        // already shown.
        graph.reset();
        const int shown = surface.count();
        pumpFor(400ms);
        EXPECT_EQ(surface.count(), shown);
        EXPECT_TRUE(told.events.empty());
    }

    // An event already on its way when the graph goes, or stops, is dropped.
    struct Case {
        const char* what;
        std::function<void(std::unique_ptr<CDXGraph>&)> then;
        int errors;
    };
    const Case cases[] = {
        {"the graph stays: the error comes", [](std::unique_ptr<CDXGraph>&) {}, 1},
        {"the graph is destroyed", [](std::unique_ptr<CDXGraph>& g) { g.reset(); }, 0},
        {"the graph is released", [](std::unique_ptr<CDXGraph>& g) { g->release(); }, 0},
        {"the graph is stopped", [](std::unique_ptr<CDXGraph>& g) { g->stop(); }, 0},
        {"the notification is cleared", [](std::unique_ptr<CDXGraph>& g) { g->clearNotify(); }, 0},
    };
    for (const Case& c : cases) {
        GraphEvents told;
        auto graph = std::make_unique<CDXGraph>(kSilent);
        // A missing file still creates, and a null surface is accepted; the failure comes only
        // when run.
        ASSERT_TRUE(graph->create(dir.file("missing.avi"), nullptr));
        told.listen(*graph);
        // The error is posted but not yet delivered. Each case acts on the graph before pumpFor
        // lets the event through, and only a graph left as it is gets the error.
        EXPECT_FALSE(graph->run()) << c.what; // the error is posted before this returns
        c.then(graph);
        pumpFor(300ms);
        EXPECT_EQ(told.count(GraphEvent::Error), c.errors) << c.what;
    }
}

} // namespace
