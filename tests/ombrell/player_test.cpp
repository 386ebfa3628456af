// Players against frames made in the test: decoding, scaling, letter-boxing, on-screen text,
// snapshots, the live drop policy and teardown.
#include "ombrell.h"
#include "platform/file_system.h"
#include "tests/support/media_frames.h"
#include "tests/support/temp_folder.h"
#include "video_decoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <tuple>

namespace {

using namespace std::chrono_literals;
using vs::test::MediaClip;
using vs::test::TestSurface;

class Players : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(x_player_initPlayLib(), 0); }
    void TearDown() override { x_player_uninitPlayLib(); }

    std::uint32_t playing(int mode, TestSurface& surface) {
        const auto p = x_player_createPlayInstance(mode);
        EXPECT_NE(p, 0u);
        EXPECT_EQ(x_player_setPlayWnd(p, surface.surface()), 0);
        EXPECT_EQ(x_player_startPlay(p), 0);
        return p;
    }
    // One frame after another, each once the picture of the one before is shown (a burst shows
    // only its newest picture).
    static void feedPaced(std::uint32_t p, const MediaClip& clip, TestSurface& surface, std::size_t from = 0,
                          std::size_t to = SIZE_MAX) {
        for (std::size_t i = from; i < std::min(to, clip.video.size()); ++i) {
            const int shown = surface.presented();
            feed(p, clip, i, i + 1);
            ASSERT_TRUE(surface.waitForPictures(shown + 1)) << "frame " << i;
        }
    }
    static void feed(std::uint32_t p, const MediaClip& clip, std::size_t from = 0,
                     std::size_t to = SIZE_MAX) {
        for (std::size_t i = from; i < std::min(to, clip.video.size()); ++i) {
            ASSERT_EQ(x_player_inputNetFrame(p, clip.video[i].data(), static_cast<int>(clip.video[i].size())),
                      0);
        }
    }
};

x_player_stats statsOf(std::uint32_t p) {
    x_player_stats s{};
    s.structSize = sizeof s;
    EXPECT_EQ(x_player_getStats(p, &s), 0);
    return s;
}

// Share of pixels in a row band that are black.
double blackShare(const std::vector<unsigned char>& bgra, int w, int y0, int y1) {
    int black = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = &bgra[(static_cast<std::size_t>(y) * w + x) * 4];
            black += (p[0] < 8 && p[1] < 8 && p[2] < 8) ? 1 : 0;
        }
    }
    return static_cast<double>(black) / (w * (y1 - y0));
}

TEST_F(Players, DecodeEveryCodecAndModeToTheSurfaceSize) {
    const struct {
        int streamType;
        int mode;
        bool h265;
    } cases[] = {{2, 0, false}, {3, 1, false},
                 {2, 1, false}, {3, 0, false}, // the header's codec wins over the mode
                 {2, 0, true},  {2, 1, true}};
    for (const auto& c : cases) {
        const MediaClip clip = vs::test::makeClip(c.streamType, 6, 1700000000, false, c.h265);
        TestSurface surface(320, 240);
        const auto p = playing(c.mode, surface);
        feedPaced(p, clip, surface);
        ASSERT_EQ(surface.presented(), static_cast<int>(clip.video.size())) << "stream " << c.streamType;
        int w = 0;
        int h = 0;
        const auto picture = surface.last(w, h);
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 240);
        EXPECT_LT(blackShare(picture, w, 0, h), 0.2) << "a real picture, stream " << c.streamType;
        // The stamp of the picture shown last: the last frame's, or the one before it while a
        // decoder still holds the last.
        const auto stampOf = [&](std::size_t i) {
            FrameHeader h;
            std::memcpy(&h, clip.video[i].data(), sizeof h);
            return std::int64_t{h.frameSeconds} * 1000 + h.frameMillis;
        };
        const std::int64_t shown = statsOf(p).pictureTimeMs;
        EXPECT_GE(shown, stampOf(clip.video.size() - 2)) << "stream " << c.streamType;
        EXPECT_LE(shown, stampOf(clip.video.size() - 1)) << "stream " << c.streamType;
        EXPECT_EQ(x_player_destroyPlayInstance(p), 0);
    }
}

TEST_F(Players, KeepingProportionsLetterBoxesFillingDoesNot) {
    const MediaClip clip = vs::test::makeClip(1, 3); // 640×360 into 400×400
    for (const auto& [keep, lend] :
         {std::pair{1, false}, std::pair{0, false}, std::pair{1, true}, std::pair{0, true}}) {
        TestSurface surface(400, 400);
        if (lend) {
            surface.lendBuffers(); // (a new buffer each time: the bars are painted every time)
        }
        const auto p = playing(0, surface);
        x_player_renderActualProportion(p, keep);
        feedPaced(p, clip, surface);
        int w = 0;
        int h = 0;
        const auto picture = surface.last(w, h);
        // 640×360 kept: 400×225 centred, bars of 87 rows above and 88 below.
        if (keep) {
            EXPECT_GT(blackShare(picture, w, 0, 85), 0.99);
            EXPECT_GT(blackShare(picture, w, 315, 400), 0.99);
            EXPECT_LT(blackShare(picture, w, 90, 310), 0.2);
        } else {
            EXPECT_LT(blackShare(picture, w, 0, 85), 0.2);
        }
        x_player_destroyPlayInstance(p);
    }
}

// Surfaces of any size, odd ones and multiples of 64 too, with and without bars, into the player's
// own buffer or one the surface lends: the scaler never writes outside the picture's buffers (the
// sanitizer build checks every byte), the bars stay black and the picture reaches its last column.
TEST_F(Players, OddSurfaceSizesAreRenderedInsideTheirBuffersAndPlaces) {
    const MediaClip clip = vs::test::makeClip(2, 3);
    const auto blackColumn = [](const std::vector<unsigned char>& bgra, int w, int h, int x) {
        int black = 0;
        for (int y = 0; y < h; ++y) {
            const unsigned char* p = &bgra[(static_cast<std::size_t>(y) * w + x) * 4];
            black += (p[0] < 8 && p[1] < 8 && p[2] < 8) ? 1 : 0;
        }
        return static_cast<double>(black) / h;
    };
    for (const auto& [tw, th] :
         {std::pair{635, 430}, std::pair{640, 200}, std::pair{161, 121}, std::pair{3, 5}}) {
        for (const auto& [keep, lend] :
             {std::pair{0, false}, std::pair{1, false}, std::pair{0, true}, std::pair{1, true}}) {
            TestSurface surface(tw, th);
            if (lend) {
                surface.lendBuffers();
            }
            const auto p = playing(0, surface);
            x_player_renderActualProportion(p, keep);
            feedPaced(p, clip, surface);
            int w = 0;
            int h = 0;
            const auto picture = surface.last(w, h);
            ASSERT_EQ(w, tw);
            ASSERT_EQ(h, th);
            if (tw > 100 && tw * 288 > th * 352 && keep == 1) {
                EXPECT_EQ(blackColumn(picture, w, h, w - 1), 1.0) << tw << "x" << th << ": the right bar";
            } else if (tw > 100) {
                EXPECT_LT(blackColumn(picture, w, h, w - 1), 0.5) << tw << "x" << th << ": the last column";
            }
            x_player_destroyPlayInstance(p);
        }
    }
}

TEST_F(Players, OnScreenTextIsDrawnInsideItsRectangleUntilRemoved) {
    const MediaClip clip = vs::test::makeClip(2, 12);
    TestSurface plain(352, 288);
    TestSurface withText(352, 288);
    const auto a = playing(0, plain);
    const auto b = playing(0, withText);
    OsdText text{};
    std::memcpy(text.fontName, "\xCB\xCE\xCC\xE5", 4);
    text.colour[0] = 255; // red
    text.left = 5;
    text.top = 5;
    text.right = 325;
    text.bottom = 35;
    std::snprintf(text.text, sizeof text.text, "Gate \xE5\xA4\xA7\xE9\x97\xA8");
    text.style = 10;
    ASSERT_EQ(x_player_setOsdString(b, 0, text), 0);
    feedPaced(a, clip, plain, 0, 6);
    feedPaced(b, clip, withText, 0, 6);
    int w = 0;
    int h = 0;
    const auto p0 = plain.last(w, h);
    const auto p1 = withText.last(w, h);
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
            const bool differs = std::abs(p0[i + 2] - p1[i + 2]) > 40 || std::abs(p0[i + 1] - p1[i + 1]) > 40;
            (x >= 5 && x < 325 && y >= 5 && y < 35 ? inside : outside) += differs ? 1 : 0;
        }
    }
    EXPECT_GT(inside, 100) << "the text is drawn";
    EXPECT_EQ(outside, 0) << "and only inside its rectangle";

    ASSERT_EQ(x_player_removeOsdstring(b, 0), 0);
    EXPECT_EQ(x_player_setOsdString(b, 2, text), -1) << "lines 0 and 1 only";
    feedPaced(a, clip, plain, 6, 12);
    feedPaced(b, clip, withText, 6, 12);
    EXPECT_EQ(plain.last(w, h), withText.last(w, h)) << "removed";
    x_player_destroyPlayInstance(a);
    x_player_destroyPlayInstance(b);
}

TEST_F(Players, SnapshotsAreBmpFilesOfThePicturesOwnSize) {
    vs::test::TempFolder dir;
    const std::string path = dir.file("shot.bmp");
    TestSurface surface(160, 120);
    const auto p = playing(0, surface);
    EXPECT_EQ(x_player_capturePicture(p, path.c_str()), -1) << "no picture yet";
    EXPECT_FALSE(platform::pathExists(path));
    const MediaClip clip = vs::test::makeClip(1, 2);
    feedPaced(p, clip, surface);
    ASSERT_EQ(x_player_capturePicture(p, path.c_str()), 0);
    const std::string bmp = vs::test::readBytes(path);
    ASSERT_GE(bmp.size(), 54u);
    std::int32_t width;
    std::int32_t height;
    std::uint16_t bits;
    std::memcpy(&width, bmp.data() + 18, 4);
    std::memcpy(&height, bmp.data() + 22, 4);
    std::memcpy(&bits, bmp.data() + 28, 2);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 360);
    EXPECT_EQ(bits, 24);
    EXPECT_EQ(bmp.size(), 54u + 640 * 3 * 360);
    EXPECT_EQ(x_player_capturePicture(p, dir.file("missing/shot.bmp").c_str()), -1);
    x_player_destroyPlayInstance(p);
}

// A device may send pictures far larger than it announced: the decoder takes none beyond
// 8192 x 4320 pixels (a real JPEG just above it is refused, one at the bound is decoded), and a
// frame whose JPEG header claims 15360 x 15360 shows nothing.
TEST_F(Players, PicturesLargerThanTheDecoderTakesAreRefused) {
    for (const auto& [width, height, taken] : {std::tuple{8208, 4336, false}, std::tuple{8192, 4320, true}}) {
        devsim::StreamFormat format{3, width, height, true, 0, 1, false};
        devsim::VideoEncoder encoder(format);
        devsim::YuvImage gray(width, height);
        std::fill(gray.y.begin(), gray.y.end(), 128);
        std::fill(gray.u.begin(), gray.u.end(), 128);
        std::fill(gray.v.begin(), gray.v.end(), 128);
        const devsim::EncodedFrame jpeg = encoder.encode(gray);
        ASSERT_FALSE(jpeg.data.empty());
        media::VideoDecoder decoder;
        const AVFrame* picture = decoder.decode(jpeg.data.data(), jpeg.data.size(), media::VideoCodec::Mjpeg);
        EXPECT_EQ(picture != nullptr, taken) << width << " x " << height;
    }

    MediaClip clip = vs::test::makeClip(3, 8);
    for (auto& frame : clip.video) {
        // The JPEG's segments from its start: the frame header (SOF0) carries the size.
        std::size_t at = sizeof(FrameHeader) + 2;
        while (at + 4 < frame.size() && frame[at] == 0xFF && frame[at + 1] != 0xC0) {
            at += 2 + (frame[at + 2] << 8 | frame[at + 3]);
        }
        ASSERT_TRUE(at + 9 < frame.size() && frame[at + 1] == 0xC0);
        frame[at + 5] = frame[at + 7] = 0x3C; // height and width 15360
        frame[at + 6] = frame[at + 8] = 0x00;
    }
    TestSurface surface(160, 120);
    const auto p = playing(0, surface);
    feed(p, clip);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(surface.presented(), 0) << "nothing of such a size is shown";
    x_player_destroyPlayInstance(p);
}

TEST_F(Players, ALivePlayerThatFallsBehindDropsToAKeyFrame) {
    const MediaClip clip = vs::test::makeClip(2, 150); // key frames at 0, 50 and 100
    TestSurface surface(160, 120);
    surface.slowPresents(30ms);
    const auto p = playing(0, surface);
    feed(p, clip); // all at once: far more than the player can show
    ASSERT_TRUE(surface.waitForPictures(1));
    std::this_thread::sleep_for(1500ms);
    const int shown = surface.presented();
    EXPECT_LT(shown, 60) << "not every frame was shown";
    const x_player_stats dropped = statsOf(p);
    EXPECT_GT(dropped.droppedQueueFull, 0u);
    EXPECT_EQ(dropped.received, 150u);
    // The stream goes on at its own pace: the pictures go on from its next key frame, without the
    // delay of the frames dropped (how many of the burst were shown depends on the machine's load).
    const auto resumed = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < 25; ++i) {
        feed(p, clip, i, i + 1);
        std::this_thread::sleep_for(40ms);
    }
    EXPECT_TRUE(surface.waitForPictures(shown + 3));
    EXPECT_LT(std::chrono::steady_clock::now() - resumed, 5s);
    x_player_destroyPlayInstance(p);
}

TEST_F(Players, StatisticsCountEveryStageAndTheDropCauses) {
    const MediaClip clip = vs::test::makeClip(2, 30);
    TestSurface surface(160, 120);
    const auto p = playing(0, surface);
    for (std::size_t i = 0; i < clip.video.size(); ++i) {
        feed(p, clip, i, i + 1);
        ASSERT_TRUE(surface.waitForPictures(static_cast<int>(i) + 1)); // at the player's pace: no drop
    }
    std::this_thread::sleep_for(1100ms); // the bit rate is of whole seconds
    x_player_stats s = statsOf(p);
    EXPECT_EQ(s.version, OMBRELL_STATS_VERSION);
    EXPECT_EQ(s.width, 352);
    EXPECT_EQ(s.height, 288);
    EXPECT_EQ(s.codec, FRAME_CODEC_H264);
    EXPECT_EQ(s.visible, 1);
    EXPECT_EQ(s.decodeThreads, 1);
    EXPECT_EQ(s.received, 30u);
    EXPECT_EQ(s.decoded, 30u);
    EXPECT_EQ(s.presented, 30u);
    EXPECT_EQ(s.droppedQueueFull + s.droppedToKey + s.decodeErrors + s.hiddenSkipped, 0u);
    std::size_t bytes = 0;
    for (const auto& f : clip.video) {
        bytes += f.size();
    }
    EXPECT_GT(s.bitRateKbps, 0u);
    EXPECT_LE(s.bitRateKbps, bytes * 8 / 1000 / 4 + 1) << "over four seconds at most";
    EXPECT_GT(s.latencyP50Us, 0u);
    EXPECT_GE(s.latencyP99Us, s.latencyP50Us);

    // A frame the decoder refuses is counted as such.
    auto broken = clip.video[5];
    std::fill(broken.begin() + sizeof(FrameHeader), broken.end(), 0xFF);
    ASSERT_EQ(x_player_inputNetFrame(p, broken.data(), static_cast<int>(broken.size())), 0);
    for (int i = 0; i < 100 && statsOf(p).decodeErrors == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(statsOf(p).decodeErrors, 1u);

    // A caller of a smaller version gets its part only; a size below the first two fields is refused.
    alignas(x_player_stats) unsigned char small[24];
    std::memset(small, 0xAB, sizeof small);
    const std::uint32_t sixteen = 16;
    std::memcpy(small, &sixteen, 4);
    ASSERT_EQ(x_player_getStats(p, reinterpret_cast<x_player_stats*>(small)), 0);
    EXPECT_EQ(small[16], 0xAB) << "nothing written beyond structSize";
    s.structSize = 4;
    EXPECT_EQ(x_player_getStats(p, &s), -1);
    EXPECT_EQ(x_player_getStats(p, nullptr), -1);
    EXPECT_EQ(x_player_getStats(9999, &s), -1);
    x_player_destroyPlayInstance(p);
}

// The frames with the key frames' marks taken away after the first: one long group of pictures.
std::vector<vs::test::Bytes> oneGroup(const MediaClip& clip) {
    std::vector<vs::test::Bytes> frames = clip.video;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        FrameHeader h;
        std::memcpy(&h, frames[i].data(), sizeof h);
        if (h.frameType == FRAME_TYPE_VIDEO_KEY || h.keyFrame != 0) {
            h.frameType = FRAME_TYPE_VIDEO;
            h.keyFrame = 0;
            std::memcpy(frames[i].data(), &h, sizeof h);
        }
    }
    return frames;
}

// The last picture of a 176 × 144 player that was shown every frame of the clip, at its pace.
std::vector<unsigned char> lastPictureOfEveryFrame(const MediaClip& clip) {
    TestSurface reference(176, 144);
    const auto r = x_player_createPlayInstance(0);
    x_player_setPlayWnd(r, reference.surface());
    x_player_startPlay(r);
    for (std::size_t i = 0; i < clip.video.size(); ++i) {
        x_player_inputNetFrame(r, clip.video[i].data(), static_cast<int>(clip.video[i].size()));
        if (!reference.waitForPictures(static_cast<int>(i) + 1)) {
            break;
        }
    }
    int w = 0;
    int h = 0;
    auto picture = reference.presented() == static_cast<int>(clip.video.size())
                       ? reference.last(w, h)
                       : std::vector<unsigned char>{};
    x_player_destroyPlayInstance(r);
    return picture;
}

TEST_F(Players, AHiddenPlayerDecodesNothingAndShowsTheCurrentPictureWhenShown) {
    const MediaClip clip = vs::test::makeClip(2, 80); // key frames at 0 and 50
    const auto expected = lastPictureOfEveryFrame(clip);
    ASSERT_FALSE(expected.empty());

    TestSurface surface(176, 144);
    const auto p = playing(0, surface);
    for (std::size_t i = 0; i < 10; ++i) {
        feed(p, clip, i, i + 1);
        ASSERT_TRUE(surface.waitForPictures(static_cast<int>(i) + 1));
    }
    ASSERT_EQ(x_player_setVisible(p, 0), 0);
    const int shownBefore = surface.presented();
    feed(p, clip, 10, 80); // (held by the input: a burst is no burst for a hidden player)
    std::this_thread::sleep_for(300ms);
    x_player_stats s = statsOf(p);
    EXPECT_EQ(s.visible, 0);
    EXPECT_EQ(s.received, 80u);
    EXPECT_EQ(s.decoded, 10u) << "nothing decoded while hidden";
    EXPECT_EQ(s.hiddenSkipped, 40u) << "frames 10 to 49: before the newest key frame";
    EXPECT_EQ(surface.presented(), shownBefore);

    // Shown again: the held frames are decoded at once, without waiting for another frame.
    ASSERT_EQ(x_player_setVisible(p, 1), 0);
    ASSERT_TRUE(surface.waitForPictures(shownBefore + 1));
    s = statsOf(p);
    EXPECT_EQ(s.decoded, 40u);
    int sw = 0;
    int sh = 0;
    EXPECT_EQ(surface.last(sw, sh), expected) << "the picture of the newest frame";

    // Hidden through a group longer than the player holds: it waits for the next key frame
    // instead of showing a broken picture, and what it held stays bounded.
    const MediaClip longClip = vs::test::makeClip(2, 360); // key frames every 50
    const auto group = oneGroup(longClip);
    ASSERT_EQ(x_player_setVisible(p, 0), 0);
    for (std::size_t i = 0; i < 320; ++i) {
        ASSERT_EQ(x_player_inputNetFrame(p, group[i].data(), static_cast<int>(group[i].size())), 0);
    }
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(statsOf(p).droppedQueueFull + statsOf(p).droppedToKey, 0u);
    const int shownHidden = surface.presented();
    ASSERT_EQ(x_player_setVisible(p, 1), 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(surface.presented(), shownHidden) << "no picture from a group it could not hold";
    ASSERT_EQ(x_player_inputNetFrame(p, group[320].data(), static_cast<int>(group[320].size())), 0);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(surface.presented(), shownHidden) << "not a key frame";
    feed(p, longClip, 350, 351); // a real key frame
    EXPECT_TRUE(surface.waitForPictures(shownHidden + 1));
    x_player_destroyPlayInstance(p);
}

// Frames with their headers changed as a peer could: the same payloads, told as another stream.
std::vector<vs::test::Bytes> withHeaders(const MediaClip& clip, std::size_t from, std::size_t to,
                                         const std::function<void(FrameHeader&)>& change) {
    std::vector<vs::test::Bytes> frames = clip.video;
    for (std::size_t i = from; i < to; ++i) {
        FrameHeader h;
        std::memcpy(&h, frames[i].data(), sizeof h);
        change(h);
        std::memcpy(frames[i].data(), &h, sizeof h);
    }
    return frames;
}

TEST_F(Players, FramesOfAnotherStreamWaitForItsKeyFrame) {
    const MediaClip clip = vs::test::makeClip(2, 60); // key frames at 0 and 50
    const struct {
        const char* change;
        std::function<void(FrameHeader&)> apply;
    } cases[] = {
        {"picture size", [](FrameHeader& h) { h.width = 640; }},
        {"stream type", [](FrameHeader& h) { h.streamType = 1; }},
        {"codec", [](FrameHeader& h) { h.codec = FRAME_CODEC_MJPEG; }},
    };
    for (const auto& c : cases) {
        const auto frames = withHeaders(clip, 20, 50, c.apply); // the key frame at 50 is the stream's own
        TestSurface surface(176, 144);
        const auto p = playing(0, surface);
        for (std::size_t i = 0; i < 20; ++i) {
            ASSERT_EQ(x_player_inputNetFrame(p, frames[i].data(), static_cast<int>(frames[i].size())), 0);
            ASSERT_TRUE(surface.waitForPictures(static_cast<int>(i) + 1));
        }
        for (std::size_t i = 20; i < 50; ++i) {
            ASSERT_EQ(x_player_inputNetFrame(p, frames[i].data(), static_cast<int>(frames[i].size())), 0);
        }
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(surface.presented(), 20)
            << c.change << ": nothing of the other stream before its key frame";
        const x_player_stats s = statsOf(p);
        EXPECT_EQ(s.droppedToKey + s.droppedQueueFull, 30u) << c.change;
        EXPECT_EQ(s.decodeErrors, 0u) << c.change;
        ASSERT_EQ(x_player_inputNetFrame(p, frames[50].data(), static_cast<int>(frames[50].size())), 0);
        EXPECT_TRUE(surface.waitForPictures(21)) << c.change;
        x_player_destroyPlayInstance(p);
    }
}

// The decoding turn is busy (stopped inside a present) while frames wait in the queue, the window
// is hidden, frames are held from the key frame at 50, and the window is shown again. The frames
// queued before the hide are never decoded after the held ones; what follows the held frames goes
// on from them unless the queue lost some of it, and then the picture stays the held one until
// the next key frame (100), never one decoded across the hole. The queue loses frames when a frame
// comes more than its bound later than the oldest one waiting.
TEST_F(Players, AfterAHideThePictureGoesOnFromTheHeldFramesOrWaitsForAKeyFrame) {
    const MediaClip clip = vs::test::makeClip(2, 110); // key frames at 0, 50 and 100
    const auto upTo = [&](std::size_t frames) {
        MediaClip part = clip;
        part.video.resize(frames);
        return lastPictureOfEveryFrame(part);
    };
    const auto held = upTo(60);
    const auto continuous = upTo(100);
    const auto whole = upTo(110);
    ASSERT_FALSE(held.empty() || continuous.empty() || whole.empty());

    const struct {
        const char* name;
        std::size_t queuedBeforeHide; // frames 2.. pushed while the turn is busy
        std::size_t pushedAfterShow;  // frames 60.. pushed before the turn goes on
        std::size_t lateAt;           // the frame pushed after the queue's bound (0: none)
        bool wholeAfterShow;          // the frames after the held ones are decoded
    } cases[] = {
        {"nothing lost", 6, 0, 0, true},
        {"the queue overflows right after the show", 6, 3, 60, false},
        {"the queue waited for a key frame since before the hide", 7, 0, 8, true},
    };
    const auto feedLate = [&](std::uint32_t p, std::size_t lateAt, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (i == lateAt) {
                std::this_thread::sleep_for(1200ms);
            }
            feed(p, clip, i, i + 1);
        }
    };
    for (const auto& c : cases) {
        TestSurface surface(176, 144);
        const auto p = playing(0, surface);
        x_player_setUrgent(p, 1); // (the pictures are compared: no overload mode after the queue's drop)
        feed(p, clip, 0, 1);
        ASSERT_TRUE(surface.waitForPictures(1)) << c.name;
        surface.holdPresents();
        feed(p, clip, 1, 2);
        ASSERT_TRUE(surface.waitForHeldPresent()) << c.name; // busy with frame 1
        feedLate(p, c.lateAt, 2, 2 + c.queuedBeforeHide);
        ASSERT_EQ(x_player_setVisible(p, 0), 0);
        feed(p, clip, 2 + c.queuedBeforeHide, 60); // held from the key frame at 50
        ASSERT_EQ(x_player_setVisible(p, 1), 0);
        feedLate(p, c.lateAt, 60, 60 + c.pushedAfterShow);
        surface.releasePresents();
        const auto settle = [&] {
            for (int i = 0; i < 300; ++i) {
                const x_player_stats s = statsOf(p);
                if (s.received ==
                    s.decoded + s.hiddenSkipped + s.droppedQueueFull + s.droppedToKey + s.modeSkipped) {
                    break;
                }
                std::this_thread::sleep_for(10ms);
            }
        };
        for (std::size_t i = 60 + c.pushedAfterShow; i < clip.video.size(); ++i) {
            if (i == 100) {
                // (The statistics count a picture decoded before it is presented.)
                EXPECT_TRUE(surface.waitForLast(c.wholeAfterShow ? continuous : held))
                    << c.name << ": the picture before the key frame at 100";
            }
            feed(p, clip, i, i + 1);
            settle();
        }
        EXPECT_TRUE(surface.waitForLast(whole)) << c.name << ": from the key frame at 100 on";
        EXPECT_EQ(statsOf(p).decodeErrors, 0u) << c.name;
        x_player_destroyPlayInstance(p);
    }
}

// A start-up burst (the decoding turn busy while 40 frames come) is decoded whole, nothing
// dropped, and only its newest picture is shown.
TEST_F(Players, ABurstIsDecodedWholeAndOnlyItsNewestPictureShown) {
    const MediaClip clip = vs::test::makeClip(2, 41);
    const auto expected = lastPictureOfEveryFrame(clip);
    ASSERT_FALSE(expected.empty());
    TestSurface surface(176, 144);
    const auto p = playing(0, surface);
    x_player_setUrgent(p, 1); // (the picture is compared: no overload mode)
    surface.holdPresents();
    feed(p, clip, 0, 1);
    ASSERT_TRUE(surface.waitForHeldPresent());
    feed(p, clip, 1, 41);
    surface.releasePresents();
    EXPECT_TRUE(surface.waitForLast(expected));
    for (int i = 0; i < 100 && statsOf(p).presented + statsOf(p).notPresented < 41; ++i) {
        std::this_thread::sleep_for(10ms); // (counted once the surface has the picture)
    }
    const x_player_stats s = statsOf(p);
    EXPECT_EQ(s.decoded, 41u);
    EXPECT_EQ(s.droppedQueueFull + s.droppedToKey + s.decodeErrors, 0u);
    EXPECT_EQ(s.presented + s.notPresented, 41u);
    EXPECT_LE(s.presented, 20u); // (a picture at least each frame interval while the burst drains)
    x_player_destroyPlayInstance(p);
}

// With the one decoding worker kept busy by an urgent window that presents slowly, a small tile
// that stays behind steps down (without the loop filter, then key frames only); another urgent
// window behind the same worker stays whole.
TEST_F(Players, AWindowThatStaysBehindStepsDownUnlessItIsUrgent) {
    ASSERT_EQ(x_player_setDecodeWorkers(0), -1);
    ASSERT_EQ(x_player_setDecodeWorkers(1), 0);
    const MediaClip clip = vs::test::makeClip(2, 70); // key frames at 0 and 50
    TestSurface busy(176, 144);
    TestSurface tile(160, 120); // CIF at less than half its size
    TestSurface enlarged(160, 120);
    busy.slowPresents(45ms); // (more than a frame interval: the worker never catches up)
    const auto b = playing(0, busy);
    const auto t = playing(0, tile);
    const auto e = playing(0, enlarged);
    x_player_setUrgent(b, 1);
    x_player_setUrgent(e, 1);
    for (std::size_t i = 0; i < 65; ++i) { // 2.6 s at 25 fps
        for (const auto p : {b, t, e}) {
            feed(p, clip, i, i + 1);
        }
        std::this_thread::sleep_for(40ms);
    }
    EXPECT_NE(statsOf(t).decodeMode, OMBRELL_DECODE_FULL)
        << statsOf(t).decoded << " decoded, " << statsOf(t).presented << " presented, p99 "
        << statsOf(t).latencyP99Us << " us; the busy one " << statsOf(b).decoded;
    EXPECT_EQ(statsOf(e).decodeMode, OMBRELL_DECODE_FULL);
    EXPECT_EQ(statsOf(e).urgent, 1);
    EXPECT_EQ(statsOf(t).urgent, 0);
    for (const auto p : {b, t, e}) {
        x_player_destroyPlayInstance(p);
    }
    x_player_setDecodeWorkers(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

TEST_F(Players, HeldFramesAreBoundedInBytes) {
    const MediaClip clip = vs::test::makeClip(2, 1);
    TestSurface surface(176, 144);
    const auto p = playing(0, surface);
    ASSERT_EQ(x_player_setVisible(p, 0), 0);
    feed(p, clip); // a key frame to hold on to
    // Frames of 3 MB each that say they follow it: the sixth goes beyond 16 MB.
    FrameHeader h;
    std::memcpy(&h, clip.video[0].data(), sizeof h);
    h.frameType = FRAME_TYPE_VIDEO;
    h.keyFrame = 0;
    h.payloadLength = 3u * 1024 * 1024;
    vs::test::Bytes big(sizeof h + h.payloadLength, 0);
    std::memcpy(big.data(), &h, sizeof h);
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(x_player_inputNetFrame(p, big.data(), static_cast<int>(big.size())), 0);
    }
    EXPECT_EQ(statsOf(p).hiddenSkipped, 7u) << "the key frame and the five held before, and the sixth";
    x_player_destroyPlayInstance(p);
}

TEST_F(Players, MoreDecoderThreadsBeginAtAKeyFrame) {
    const MediaClip clip = vs::test::makeClip(0, 60); // 1280 × 720, key frames at 0 and 50
    TestSurface surface(320, 180);
    const auto p = playing(0, surface);
    EXPECT_EQ(x_player_setDecodeThreads(p, 0), -1);
    EXPECT_EQ(x_player_setDecodeThreads(p, 5), -1);
    // At the decoder's pace (a picture may come a frame late with two threads), so that the live
    // queue drops nothing on a slow machine.
    const auto feedPaced = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const std::uint64_t decoded = statsOf(p).decoded;
            feed(p, clip, i, i + 1);
            for (int wait = 0; wait < 500 && i > from && statsOf(p).decoded == decoded; ++wait) {
                std::this_thread::sleep_for(10ms);
            }
        }
    };
    // Asked for in the middle of a group of pictures: the frames up to the next key frame
    // go on through the decoder they began with.
    feedPaced(0, 25);
    ASSERT_EQ(x_player_setDecodeThreads(p, 2), 0);
    feedPaced(25, 50);
    ASSERT_TRUE(surface.waitForPictures(45));
    EXPECT_EQ(statsOf(p).decodeThreads, 1);
    const int before = surface.presented();
    feedPaced(50, 60);
    EXPECT_TRUE(surface.waitForPictures(before + 8));
    const x_player_stats s = statsOf(p);
    EXPECT_EQ(s.decodeThreads, 2);
    EXPECT_EQ(s.width, 1280);
    EXPECT_EQ(s.decodeErrors, 0u);
    x_player_destroyPlayInstance(p);
}

TEST_F(Players, BadFramesAndHandlesAreRefused) {
    const auto p = x_player_createPlayInstance(0);
    const MediaClip clip = vs::test::makeClip(2, 1);
    auto frame = clip.video[0];
    EXPECT_EQ(x_player_inputNetFrame(p, frame.data(), 31), -1) << "shorter than a header";
    EXPECT_EQ(x_player_inputNetFrame(p, frame.data(), static_cast<int>(frame.size() - 1)), -1)
        << "cut payload";
    EXPECT_EQ(x_player_inputNetFrame(p, nullptr, 100), -1);
    EXPECT_EQ(x_player_inputNetFrame(9999, frame.data(), static_cast<int>(frame.size())), -1);
    EXPECT_EQ(x_player_startPlay(0), -1);
    EXPECT_EQ(x_player_getrecordstatus(p), 0);
    EXPECT_EQ(x_player_stoplocalrecord(p), 0) << "harmless when not recording";
    EXPECT_EQ(x_player_destroyPlayInstance(p), 0);
    EXPECT_EQ(x_player_destroyPlayInstance(p), -1);
}

TEST_F(Players, DestroyWhileFramesArriveLeavesNothingRunning) {
    const MediaClip clip = vs::test::makeClip(2, 50);
    for (int round = 0; round < 5; ++round) {
        TestSurface surface(160, 120);
        const auto p = playing(0, surface);
        std::atomic<bool> stop{false};
        std::thread feeder([&] {
            for (std::size_t i = 0; !stop; i = (i + 1) % clip.video.size()) {
                x_player_inputNetFrame(p, clip.video[i].data(), static_cast<int>(clip.video[i].size()));
            }
        });
        surface.waitForPictures(3);
        EXPECT_EQ(x_player_destroyPlayInstance(p), 0);
        const int after = surface.presented();
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(surface.presented(), after) << "no picture after destroy";
        stop = true;
        feeder.join();
    }
}

} // namespace
