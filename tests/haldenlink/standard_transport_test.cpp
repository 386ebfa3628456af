// Devices of the standard transport through the library's C interface, against devsim's ONVIF
// face and its RTSP server (GStreamer's).
#include "audio_decoder.h"
#include "haldenlink.h"
#include "ima_adpcm.h"
#include "platform/file_system.h"
#include "soap.h"
#include "tests/support/callback_recorder.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/scripted_rtsp.h"
#include "tests/support/soap_peer.h"
#include "video_decoder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <regex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using vs::test::AnswerRecorder;
using vs::test::EventRecorder;
using vs::test::FrameRecorder;
using vs::test::ScriptedRtsp;
using vs::test::sdpWith;

// Connection parameters of the cameras and their addresses.
class StandardCameras : public vs::test::DevsimTest {
protected:
    ConnectParams camera(const std::string& host, const char* password = "secret") {
        ConnectParams p{};
        std::snprintf(p.user, sizeof p.user, "admin");
        std::snprintf(p.password, sizeof p.password, "%s", password);
        std::snprintf(p.host, sizeof p.host, "%s", host.c_str());
        return p;
    }
    std::string onvifHost(std::size_t device) {
        return "onvif://127.0.0.1:" + std::to_string(server().options().devices[device].onvifPort);
    }
};

class StandardTransport : public StandardCameras {
protected:
    void SetUp() override {
        auto options = vs::test::devsimOptionsWithOnvif(2);
        options.devices[0].password = "secret";
        startDevsim(std::move(options));
    }
};

// A camera that sends H.265 (ONVIF's Profile T).
class StandardH265 : public StandardCameras {
protected:
    void SetUp() override {
        auto options = vs::test::devsimOptionsWithOnvif(1);
        options.devices[0].h265 = true;
        startDevsim(std::move(options));
    }
};

// Whether the condition holds within the time (asked every 50 ms).
template <typename Condition>
bool within(std::chrono::milliseconds limit, Condition&& condition) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Frames from `from` on, once `count` more came.
std::vector<FrameHeader> framesAfter(FrameRecorder& frames, std::size_t from, std::size_t count) {
    EXPECT_TRUE(frames.waitForCount(from + count, 15s));
    const auto all = frames.headers();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
}

TEST_F(StandardTransport, AnOnvifCameraIsLoggedIntoAndPlaysItsMainAndSubProfiles) {
    EventRecorder events;
    FrameRecorder sub;
    const auto h = device_net_work_createInstance(camera(onvifHost(0)), 0);
    ASSERT_NE(h, 0u);
    device_net_work_set_event_callback(h, &EventRecorder::callback, &events);
    ASSERT_TRUE(events.waitFor(100)) << "logged in";
    // Asked for at once after the login (the moment the device's thread begins to wait).
    ASSERT_EQ(device_net_work_startStream(h, 1, &FrameRecorder::callback, &sub, -1), 0);
    const auto first = framesAfter(sub, 0, 10);
    ASSERT_GE(first.size(), 10u);
    EXPECT_EQ(first.front().keyFrame, 1) << "it begins at a key frame";
    for (const FrameHeader& f : first) {
        EXPECT_EQ(f.codec, FRAME_CODEC_H264);
        EXPECT_EQ(f.streamType, 1);
        EXPECT_EQ(f.width, 640);
        EXPECT_EQ(f.height, 360);
    }
    EXPECT_EQ(first[1].frameSequence, first[0].frameSequence + 1);

    // The switch: the old callback gets nothing after it, the new one nothing of the old stream.
    FrameRecorder main;
    ASSERT_EQ(device_net_work_startStream(h, 0, &FrameRecorder::callback, &main, -1), 0);
    const std::size_t subFrames = sub.count();
    const auto got = framesAfter(main, 0, 10);
    EXPECT_EQ(sub.count(), subFrames);
    for (const FrameHeader& f : got) {
        EXPECT_EQ(f.streamType, 0);
        EXPECT_EQ(f.width, 1280);
    }

    // A stream type the camera lacks, and right after it one it has.
    FrameRecorder again;
    EXPECT_EQ(device_net_work_startStream(h, 2, &FrameRecorder::callback, &again, -1), 0);
    EXPECT_TRUE(events.waitFor(3)) << "the camera has no third profile";
    EXPECT_EQ(device_net_work_startStream(h, 1, &FrameRecorder::callback, &again, -1), 0);
    EXPECT_TRUE(again.waitForCount(5, 15s)) << "the ask after event 3 is not lost";

    EXPECT_EQ(device_net_work_stopStream(h), 0);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(device_net_work_destroyInstance(h), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
}

// A frame callback that destroys its own device: the destroy returns at once, no frame follows.
TEST_F(StandardTransport, AFrameCallbackMayDestroyItsOwnDevice) {
    struct Closer {
        std::atomic<std::uint32_t> handle{0};
        std::atomic<int> calls{0};
        std::atomic<int> result{-5};
        static int callback(const unsigned char*, int, void* user) {
            auto* self = static_cast<Closer*>(user);
            if (self->calls++ == 0) {
                self->result = device_net_work_destroyInstance(self->handle);
            }
            return 0;
        }
    } closer;
    const auto h = device_net_work_createInstance(camera(onvifHost(0)), 0);
    ASSERT_NE(h, 0u);
    closer.handle = h;
    ASSERT_EQ(device_net_work_startStream(h, 1, &Closer::callback, &closer, -1), 0);
    for (int i = 0; i < 150 && closer.result == -5; ++i) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(closer.result, 0);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(closer.calls, 1);
}

// Cameras that never answer: closing the library with several of them waiting takes the bound
// of one, not of each.
TEST_F(StandardTransport, SilentCamerasAreClosedTogetherWithinTheBound) {
    const vs::test::LoopbackSocket silent(SOCK_STREAM); // (nothing is ever read or answered)
    ASSERT_NE(silent.port(), 0);
    EventRecorder events;
    for (int i = 0; i < 8; ++i) {
        const auto h =
            device_net_work_createInstance(camera("onvif://127.0.0.1:" + std::to_string(silent.port())), 0);
        ASSERT_NE(h, 0u);
        device_net_work_set_event_callback(h, &EventRecorder::callback, &events);
    }
    ASSERT_TRUE(events.waitFor(0, 5s, 8));
    std::this_thread::sleep_for(300ms); // (every request on its way)
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(device_net_work_deInit(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 4s);
    EXPECT_EQ(events.countOf(100), 0);
}

TEST_F(StandardTransport, RefusedLoginsPlainRtspStreamsAndAddressesThatNameNoCamera) {
    EventRecorder refused;
    const auto wrong = device_net_work_createInstance(camera(onvifHost(0), "guess"), 0);
    ASSERT_NE(wrong, 0u);
    device_net_work_set_event_callback(wrong, &EventRecorder::callback, &refused);
    EXPECT_TRUE(refused.waitFor(1)) << "the user or password refused";
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(refused.codes(), (std::vector<unsigned short>{0, 1}))
        << "as our protocol's instances: no retry soon after a refusal (the camera's account is spared)";
    EXPECT_EQ(device_net_work_destroyInstance(wrong), 0);

    EventRecorder events;
    FrameRecorder frames;
    const std::string rtsp =
        "rtsp://127.0.0.1:" + std::to_string(server().options().devices[1].rtspPort) + "/cam2/2";
    const auto plain = device_net_work_createInstance(camera(rtsp, "admin"), 0);
    ASSERT_NE(plain, 0u);
    device_net_work_set_event_callback(plain, &EventRecorder::callback, &events);
    ASSERT_EQ(device_net_work_startStream(plain, 0, &FrameRecorder::callback, &frames, -1), 0);
    EXPECT_TRUE(events.waitFor(100)) << "logged in when the stream opened";
    const auto got = framesAfter(frames, 0, 5);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().width, 352);
    EXPECT_EQ(device_net_work_destroyInstance(plain), 0);

    // The RTSP server refuses the password: as a refused login, no retry soon.
    EventRecorder rtspRefused;
    const auto guessed = device_net_work_createInstance(camera(rtsp, "guess"), 0);
    ASSERT_NE(guessed, 0u);
    device_net_work_set_event_callback(guessed, &EventRecorder::callback, &rtspRefused);
    ASSERT_EQ(device_net_work_startStream(guessed, 0, &FrameRecorder::callback, &frames, -1), 0);
    EXPECT_TRUE(rtspRefused.waitFor(1));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(rtspRefused.codes(), (std::vector<unsigned short>{0, 1}));
    EXPECT_EQ(device_net_work_destroyInstance(guessed), 0);

    for (const char* host : {"onvif://", "rtsp://user:pw@127.0.0.1/x", "ftp://127.0.0.1/"}) {
        EXPECT_EQ(device_net_work_createInstance(camera(host), 0), 0u) << host;
    }
}

TEST_F(StandardTransport, PtzMovesTheCameraAndOurPresetsAndZoomAreTheCameras) {
    EventRecorder events;
    const auto h = device_net_work_createInstance(camera(onvifHost(0)), 0);
    ASSERT_NE(h, 0u);
    device_net_work_set_event_callback(h, &EventRecorder::callback, &events);
    ASSERT_TRUE(events.waitFor(100));
    devsim::VirtualDevice& device = server().device(0);
    const auto view = [&] { return device.pictureState(0, 0).view; };
    const auto moveRightAWhile = [&] {
        const double from = view().pan;
        ASSERT_EQ(device_net_work_ptz(h, 6), 0);
        ASSERT_TRUE(within(5s, [&] { return view().pan > from + 20; })) << "the camera turns right";
        ASSERT_EQ(device_net_work_ptz(h, 7), 0);
        double last = -1;
        ASSERT_TRUE(within(5s, [&] {
            const double now = view().pan;
            return std::exchange(last, now) == now;
        })) << "and stops";
    };
    moveRightAWhile();

    // Preset 3 stored here: the preset table says so; away and back.
    const double stored = view().pan;
    ASSERT_EQ(device_net_work_ptz(h, 34), 0);
    // (PTZ commands and parameter requests go their own ways: the table is asked once it is stored)
    ASSERT_TRUE(within(5s, [&] { return device.getParam(0x2011, {})[42] != 0; }));
    AnswerRecorder answers;
    ASSERT_NE(
        device_net_work_request_param(h, 0x2011, nullptr, -1, 5000, &AnswerRecorder::callback, &answers), 0u);
    moveRightAWhile();
    ASSERT_NE(view().pan, stored);
    ASSERT_EQ(device_net_work_ptz(h, 35), 0);
    EXPECT_TRUE(within(5s, [&] { return view().pan == stored; })) << "back at preset 3";

    // The zoom of the picture setting; brightness through the imaging service (the camera's 0 to 100
    // as our 0 to 255), hue that it does not have; the picture levels and the device information.
    const auto ask = [&](int code, const std::int32_t* value) {
        return device_net_work_request_param(h, code, value, value == nullptr ? -1 : 8, 5000,
                                             &AnswerRecorder::callback, &answers);
    };
    const std::int32_t zoomIn[2] = {20, 1};
    ASSERT_NE(ask(0x2026, zoomIn), 0u);
    EXPECT_TRUE(within(5s, [&] { return view().zoom > 1.2; })) << "zooms in";
    const std::int32_t zoomStop[2] = {20, 0};
    const std::int32_t brighter[2] = {1, 200};
    const std::int32_t hue[2] = {9, 10};
    const std::int32_t tooBright[2] = {1, 256};
    for (const std::int32_t* value : {zoomStop, brighter, hue, tooBright}) {
        ASSERT_NE(ask(0x2026, value), 0u);
    }
    ASSERT_NE(ask(0x2025, nullptr), 0u);
    ASSERT_NE(ask(0x2001, nullptr), 0u);
    ASSERT_TRUE(answers.waitFor(8));
    EXPECT_EQ(device.pictureState(0, 0).picture.brightness, 200);
    std::lock_guard lock(answers.mutex);
    const auto& table = answers.answers[0];
    EXPECT_EQ(table.status, 0);
    ASSERT_EQ(table.data.size(), 56u);
    for (std::size_t i = 0; i < table.data.size(); ++i) {
        EXPECT_EQ(table.data[i], i == 42 ? 1 : 0) << i;
    }
    EXPECT_EQ(answers.answers[1].result, 0) << "zoom in";
    EXPECT_EQ(answers.answers[2].result, 0) << "zoom stop";
    EXPECT_EQ(answers.answers[3].result, 0) << "brightness";
    EXPECT_EQ(answers.answers[4].result, 1) << "hue: not carried, not faked";
    EXPECT_EQ(answers.answers[5].result, 2) << "beyond 255";
    ASSERT_EQ(answers.answers[6].data.size(), 48u);
    std::int32_t levels[12];
    std::memcpy(levels, answers.answers[6].data.data(), sizeof levels);
    EXPECT_EQ(levels[0], 1);
    EXPECT_EQ(levels[1], 200) << "brightness";
    EXPECT_EQ(levels[2], 128) << "contrast";
    EXPECT_EQ(levels[3], -1) << "hue: the camera has none";
    EXPECT_EQ(levels[4], 128) << "saturation";
    ASSERT_EQ(answers.answers[7].data.size(), 192u);
    EXPECT_STREQ(reinterpret_cast<const char*>(answers.answers[7].data.data() + 96), "devsim devsim")
        << "the model: the camera's manufacturer and model";

    // What the PTZ service has no operation for is refused at once.
    EXPECT_EQ(device_net_work_ptz(h, 26), -1) << "cruise";
    EXPECT_EQ(device_net_work_ptz(h, 94), -1) << "auxiliary switch";
    EXPECT_EQ(device_net_work_destroyInstance(h), 0);
}

TEST_F(StandardTransport, TheCamerasMotionAndInputAlarmsBecomeOurEvents) {
    EventRecorder events;
    const auto h = device_net_work_createInstance(camera(onvifHost(0)), 0);
    ASSERT_NE(h, 0u);
    device_net_work_set_event_callback(h, &EventRecorder::callback, &events);
    ASSERT_TRUE(events.waitFor(100));
    devsim::VirtualDevice& device = server().device(0);
    // The subscription follows the login: a motion raised until one arrives.
    ASSERT_TRUE(within(10s, [&] {
        device.raiseEvent(32);
        return events.waitFor(32, 200ms);
    }));
    for (const unsigned short code : {34, 33, 35}) {
        device.raiseEvent(code);
    }
    ASSERT_TRUE(events.waitFor(35));
    const auto codes = events.codes();
    const std::vector<unsigned short> tail(codes.end() - 3, codes.end());
    EXPECT_EQ(tail, (std::vector<unsigned short>{34, 33, 35}));
    EXPECT_EQ(device_net_work_destroyInstance(h), 0);
}

// A recorder's recordings through the record search of the C interface: one result per span
// with data, named so that it can be replayed, dated in local time, sized in milliseconds.
TEST_F(StandardTransport, ARecordersRecordingsAreSearchedThroughItsSearchService) {
    struct Search {
        std::mutex mutex;
        std::vector<std::tuple<std::string, std::string, int>> found;
        std::optional<int> ended;
        static void row(const char* name, const char* date, int size, void* user) {
            auto* s = static_cast<Search*>(user);
            std::lock_guard lock(s->mutex);
            s->found.emplace_back(name, date, size);
        }
        static void end(int status, void* user) {
            auto* s = static_cast<Search*>(user);
            std::lock_guard lock(s->mutex);
            s->ended = status;
        }
        bool done() {
            std::lock_guard lock(mutex);
            return ended.has_value();
        }
    };
    EventRecorder events;
    const auto h = device_net_work_createInstance(camera(onvifHost(0)), 0);
    ASSERT_NE(h, 0u);
    device_net_work_set_event_callback(h, &EventRecorder::callback, &events);
    ASSERT_TRUE(events.waitFor(100));
    const std::time_t now = std::time(nullptr);
    std::tm a{};
    std::tm b{};
    const std::time_t from = now - 5 * 86400;
    localtime_r(&from, &a);
    localtime_r(&now, &b);
    const RecordQuery query{a.tm_year + 1900, a.tm_mon + 1, a.tm_mday, a.tm_hour, a.tm_min, a.tm_sec,
                            b.tm_year + 1900, b.tm_mon + 1, b.tm_mday, b.tm_hour, b.tm_min, b.tm_sec};
    Search search;
    ASSERT_EQ(device_record_file_search(h, query, &Search::row, &Search::end, &search), 0);
    ASSERT_TRUE(within(15s, [&] { return search.done(); }));
    EXPECT_EQ(search.ended, 0);
    std::vector<std::tuple<std::string, std::string, int>> expected;
    for (const devsim::Recording& r : server().device(0).recordings().all()) {
        if (r.start >= from && r.start + r.clip->seconds <= now) {
            char name[128];
            std::tm s{};
            std::tm e{};
            const std::time_t end = r.start + r.clip->seconds;
            gmtime_r(&r.start, &s);
            gmtime_r(&end, &e);
            char start[32];
            char stop[32];
            std::strftime(start, sizeof start, "%Y%m%dT%H%M%SZ", &s);
            std::strftime(stop, sizeof stop, "%Y%m%dT%H%M%SZ", &e);
            std::snprintf(name, sizeof name, "Recording_1@%s-%s", start, stop);
            expected.emplace_back(name, r.dateText, r.clip->seconds * 1000);
        }
    }
    ASSERT_GE(expected.size(), 2u);
    EXPECT_EQ(search.found, expected);

    // A span replayed over RTSP (GStreamer's replay server): its frames, stamped with their
    // recording time, from its start; a new position starts again there (within a key-frame
    // interval, 2 s); after the stop, nothing.
    const devsim::Recording& newest = server().device(0).recordings().all().back();
    const std::string name = std::get<0>(expected.back());
    FrameRecorder frames;
    ASSERT_EQ(device_record_file_start(h, name.c_str(), &FrameRecorder::callback, &frames), 0);
    ASSERT_TRUE(frames.waitForCount(50, 15s)); // (2 s of a span of 4 s or more)
    const auto first = frames.headers();
    EXPECT_EQ(first.front().keyFrame, 1);
    EXPECT_EQ(first.front().codec, FRAME_CODEC_H264);
    const auto millis = [](const FrameHeader& f) {
        return std::int64_t{f.frameSeconds} * 1000 + f.frameMillis;
    };
    const std::int64_t start = std::int64_t{newest.start} * 1000;
    EXPECT_GE(millis(first.front()), start);
    EXPECT_LT(millis(first.front()), start + 2000);
    for (std::size_t i = 1; i < first.size(); ++i) {
        EXPECT_GE(millis(first[i]), millis(first[i - 1])) << i;
    }
    EXPECT_NEAR(static_cast<double>(millis(first.back()) - millis(first.front())),
                40.0 * static_cast<double>(first.size() - 1), 40.0)
        << "25 frames a second of recording time";
    const std::int64_t length = std::int64_t{newest.clip->seconds} * 1000;
    // (the last frame is 40 ms before the end; a first frame without a time stamp may take one more)
    ASSERT_TRUE(within(15s, [&] { return millis(frames.headers().back()) >= start + length - 80; }))
        << "the span to its end, as fast as it is taken: " << millis(frames.headers().back()) - start
        << " ms, " << frames.count() << " frames, the first at " << millis(frames.headers()[0]) - start
        << ", " << millis(frames.headers()[1]) - start << ", " << millis(frames.headers()[2]) - start;
    const std::size_t before = frames.count();
    ASSERT_EQ(device_record_file_set_pos(h, static_cast<int>(length / 2)), 0);
    ASSERT_TRUE(frames.waitForCount(before + 1, 15s));
    const FrameHeader again = frames.headers()[before];
    EXPECT_EQ(again.keyFrame, 1);
    EXPECT_GE(millis(again), start + length / 2) << "the frames come from the new position";
    EXPECT_LT(millis(again), start + length / 2 + 2000);
    EXPECT_EQ(device_record_file_stop(h), 0);
    const std::size_t stopped = frames.count();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(frames.count(), stopped);
    EXPECT_EQ(device_record_file_start(h, "no such span", &FrameRecorder::callback, &frames), -1);
    EXPECT_EQ(device_net_work_destroyInstance(h), 0);

    // A plain RTSP stream keeps no recordings: the search is refused at once.
    const auto rtsp = device_net_work_createInstance(
        camera("rtsp://127.0.0.1:" + std::to_string(server().options().devices[1].rtspPort) + "/cam2/2"), 0);
    ASSERT_NE(rtsp, 0u);
    Search none;
    EXPECT_EQ(device_record_file_search(rtsp, query, &Search::row, &Search::end, &none), -1);
    EXPECT_EQ(device_net_work_destroyInstance(rtsp), 0);
}

// Its frames come as H.265 with the parameter sets in front of the key frames, and decode from
// the first on.
TEST_F(StandardH265, FramesComeAsH265AndDecode) {
    FrameRecorder frames;
    frames.keepPayloads();
    const auto h = device_net_work_createInstance(camera(onvifHost(0), "admin"), 0);
    ASSERT_NE(h, 0u);
    ASSERT_EQ(device_net_work_startStream(h, 1, &FrameRecorder::callback, &frames, -1), 0);
    ASSERT_TRUE(frames.waitForCount(30, 20s));
    EXPECT_EQ(device_net_work_destroyInstance(h), 0);
    media::VideoDecoder decoder;
    int pictures = 0;
    const auto all = frames.frames();
    for (std::size_t i = 0; i < all.size(); ++i) {
        FrameHeader header{};
        std::memcpy(&header, all[i].data(), sizeof header);
        EXPECT_EQ(header.codec, FRAME_CODEC_H265);
        EXPECT_EQ(header.width, 640);
        if (i == 0) {
            EXPECT_EQ(header.keyFrame, 1);
            const media::NalScan nals =
                media::scanNals(all[i].data() + sizeof header, header.payloadLength, media::VideoCodec::H265);
            EXPECT_TRUE(nals.parameterSets && nals.randomAccess) << "a decoder starts here";
        }
        std::vector<std::uint8_t> padded(all[i].begin() + sizeof header, all[i].end());
        padded.resize(padded.size() + 64, 0);
        if (const AVFrame* picture =
                decoder.decode(padded.data(), header.payloadLength, media::VideoCodec::H265)) {
            (void)picture;
            ++pictures;
        }
        EXPECT_FALSE(decoder.failed()) << i;
    }
    EXPECT_GE(pictures, static_cast<int>(all.size()) - 2);
}

// The camera's sound comes with its picture (G.711 µ-law over RTSP) to the audio callback while one
// is set, and decodes to its tone.
TEST_F(StandardTransport, TheCamerasSoundComesWithItsPicture) {
    FrameRecorder video;
    FrameRecorder sound;
    sound.keepPayloads();
    const auto h = device_net_work_createInstance(camera(onvifHost(1), "admin"), 0);
    ASSERT_NE(h, 0u);
    ASSERT_EQ(device_net_work_startStream(h, 1, &FrameRecorder::callback, &video, -1), 0);
    ASSERT_EQ(device_net_work_startAudio(h, 0, &FrameRecorder::callback, &sound), 0);
    ASSERT_TRUE(sound.waitForCount(25, 20s)) << "a second of sound";
    EXPECT_EQ(device_net_work_stopAudio(h), 0);
    const std::size_t stopped = sound.count();
    EXPECT_TRUE(video.waitForCount(video.count() + 10, 10s)) << "the picture goes on";
    EXPECT_EQ(sound.count(), stopped) << "no sound after the stop";
    EXPECT_EQ(device_net_work_destroyInstance(h), 0);

    media::AudioDecoder decoder;
    double energy = 0;
    std::size_t samples = 0;
    for (const auto& frame : sound.frames()) {
        FrameHeader header{};
        std::memcpy(&header, frame.data(), sizeof header);
        EXPECT_EQ(header.codec, FRAME_CODEC_G711_MULAW);
        EXPECT_EQ(header.frameType, FRAME_TYPE_AUDIO);
        EXPECT_EQ(header.sampleRate, 8000u);
        std::int16_t pcm[4096];
        const std::size_t n =
            decoder.decode(header.codec, frame.data() + sizeof header, header.payloadLength, pcm, 4096);
        for (std::size_t i = 0; i < n; ++i) {
            energy += static_cast<double>(pcm[i]) * pcm[i];
        }
        samples += n;
    }
    ASSERT_GT(samples, 4000u);
    EXPECT_GT(std::sqrt(energy / static_cast<double>(samples)), 1000.0) << "the camera's tone, not silence";
}

// Talk goes over the camera's ONVIF back-channel (GStreamer's RTSP server on devsim's side) to its
// talk recording, while talk is on.
TEST_F(StandardTransport, TalkReachesTheCamerasBackChannel) {
    EventRecorder events;
    const auto h = device_net_work_createInstance(camera(onvifHost(1), "admin"), 0);
    ASSERT_NE(h, 0u);
    device_net_work_set_event_callback(h, &EventRecorder::callback, &events);
    ASSERT_TRUE(events.waitFor(100));
    std::int16_t tone[800]; // 100 ms
    for (int i = 0; i < 800; ++i) {
        tone[i] = static_cast<std::int16_t>(8000 * std::sin(i * 2 * M_PI / 16));
    }
    std::uint8_t piece[400];
    adpcm::encode(tone, 800, piece);
    EXPECT_EQ(device_net_work_sendTalkData(h, piece, sizeof piece), -1) << "talk is off";
    ASSERT_EQ(device_net_work_startTalk(h), 0);
    auto& talk = server().device(1).talk();
    // Sent as a microphone gives it, until the camera has a second of it.
    for (int i = 0; i < 100 && talk.samples() < 8000; ++i) {
        EXPECT_EQ(device_net_work_sendTalkData(h, piece, sizeof piece), 0);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GE(talk.samples(), 8000u);
    EXPECT_EQ(device_net_work_stopTalk(h), 0);
    // The tone came through G.711 whole: the recording's level is the tone's (8000 / sqrt 2).
    const auto& options = server().options();
    const auto wav = platform::readWholeFile(options.dataFolder + "/" + options.devices[1].did + "/talk.wav");
    ASSERT_TRUE(wav.has_value());
    ASSERT_GE(wav->size(), 44u + 16000);
    double energy = 0;
    const std::size_t samples = (wav->size() - 44) / 2;
    for (std::size_t i = 0; i < samples; ++i) {
        std::int16_t s = 0;
        std::memcpy(&s, wav->data() + 44 + 2 * i, 2);
        energy += static_cast<double>(s) * s;
    }
    EXPECT_NEAR(std::sqrt(energy / static_cast<double>(samples)), 8000 / std::sqrt(2.0), 800);
    EXPECT_EQ(device_net_work_sendTalkData(h, piece, sizeof piece), -1) << "talk is off";
    std::this_thread::sleep_for(500ms);
    const std::uint32_t stopped = talk.samples();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(talk.samples(), stopped) << "nothing reaches the camera after the stop";

    // Started again, talk opens a new session.
    ASSERT_EQ(device_net_work_startTalk(h), 0);
    for (int i = 0; i < 100 && talk.samples() < stopped + 4000; ++i) {
        device_net_work_sendTalkData(h, piece, sizeof piece);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GE(talk.samples(), stopped + 4000);

    // The camera closes the talk session: a new one is opened while talk stays on.
    server().device(1).control("fault drop");
    std::this_thread::sleep_for(500ms);
    const std::uint32_t dropped = talk.samples();
    for (int i = 0; i < 150 && talk.samples() < dropped + 4000; ++i) {
        device_net_work_sendTalkData(h, piece, sizeof piece);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GE(talk.samples(), dropped + 4000) << "talk goes on after the loss";
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(device_net_work_destroyInstance(h), 0) << "while talking";
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
}

// A camera that closes the RTSP session: the loss is told (101), the camera set up again (0, 100)
// and the stream asked for plays again from a key frame.
TEST_F(StandardTransport, ALostRtspSessionIsToldAndItsStreamRestored) {
    EventRecorder events;
    FrameRecorder frames;
    const auto h = device_net_work_createInstance(camera(onvifHost(1), "admin"), 0);
    ASSERT_NE(h, 0u);
    device_net_work_set_event_callback(h, &EventRecorder::callback, &events);
    ASSERT_EQ(device_net_work_startStream(h, 1, &FrameRecorder::callback, &frames, -1), 0);
    ASSERT_TRUE(frames.waitForCount(10, 15s));
    EXPECT_EQ(events.codes(), (std::vector<unsigned short>{0, 100}));
    server().device(1).control("fault drop");
    ASSERT_TRUE(events.waitFor(101)) << "the loss is told";
    const std::size_t lost = frames.count();
    const auto after = framesAfter(frames, lost, 10);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front().keyFrame, 1) << "it begins again at a key frame";
    EXPECT_EQ(after.front().streamType, 1);
    const auto codes = events.codes();
    const auto loss = std::find(codes.begin(), codes.end(), 101);
    EXPECT_EQ(std::vector<unsigned short>(loss, codes.end()), (std::vector<unsigned short>{101, 0, 100}));
    EXPECT_EQ(device_net_work_destroyInstance(h), 0);
}

// The parameter dialog's clock: read from the camera in its zone, set (a date that does not exist
// refused), and the camera's later requests made by its new clock.
TEST_F(StandardTransport, TheCamerasClockIsReadAndSetAndItsTokensFollowIt) {
    EventRecorder events;
    const auto h = device_net_work_createInstance(camera(onvifHost(0)), 0);
    ASSERT_NE(h, 0u);
    device_net_work_set_event_callback(h, &EventRecorder::callback, &events);
    ASSERT_TRUE(events.waitFor(100));
    AnswerRecorder answers;
    const auto ask = [&](int code, const void* value, int length) {
        return device_net_work_request_param(h, code, value, length, 5000, &AnswerRecorder::callback,
                                             &answers);
    };
    const int zone = server().device(0).zoneMinutes();
    ASSERT_NE(ask(0x2002, nullptr, -1), 0u);
    const std::int32_t later[7] = {2030, 6, 1, 12, 0, 0, 480};
    const std::int32_t noSuchDay[7] = {2030, 2, 31, 12, 0, 0, 0};
    ASSERT_NE(ask(0x2002, later, sizeof later), 0u);
    ASSERT_NE(ask(0x2002, noSuchDay, sizeof noSuchDay), 0u);
    ASSERT_NE(ask(0x2002, nullptr, -1), 0u);
    ASSERT_NE(ask(0x2011, nullptr, -1), 0u);
    ASSERT_TRUE(answers.waitFor(5));
    std::lock_guard lock(answers.mutex);
    const auto clockOf = [](const AnswerRecorder::Answer& a) {
        std::array<std::int32_t, 7> c{};
        EXPECT_EQ(a.data.size(), sizeof c);
        std::memcpy(c.data(), a.data.data(), std::min(a.data.size(), sizeof c));
        return c;
    };
    const auto before = clockOf(answers.answers[0]);
    EXPECT_EQ(before[6], zone) << "in the camera's zone";
    EXPECT_GE(before[0], 2026);
    EXPECT_EQ(answers.answers[1].result, 0);
    EXPECT_EQ(answers.answers[2].result, 2) << "31 February";
    const auto after = clockOf(answers.answers[3]);
    EXPECT_EQ((std::array<std::int32_t, 4>{after[0], after[1], after[2], after[6]}),
              (std::array<std::int32_t, 4>{2030, 6, 1, 480}));
    EXPECT_EQ(after[3], 12);
    EXPECT_EQ(answers.answers[4].status, 0);
    EXPECT_EQ(answers.answers[4].data.size(), 56u) << "a token by the camera's new clock is taken";
}

// A camera's HTTP side played by the test: the replies a client needs to set it up (with PTZ,
// imaging and events), then what `more` answers; the operations asked, in order.
class ScriptedCamera {
public:
    using More = std::function<std::optional<std::string>(const std::string& path, const std::string& body)>;
    explicit ScriptedCamera(More more)
        : more_(std::move(more)),
          peer_([this](const std::string& path, const std::string& body) { return answer(path, body); }) {}
    std::string host() const { return "onvif://127.0.0.1:" + std::to_string(peer_.port()); }
    static std::string envelope(const std::string& body) {
        return R"(<?xml version="1.0"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Body>)" +
               body + "</s:Body></s:Envelope>";
    }
    int asked(const std::string& operation) {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(asked_.begin(), asked_.end(), operation));
    }

private:
    std::optional<std::string> answer(const std::string& path, const std::string& body) {
        const auto message = onvif::parseMessage(body);
        const std::string operation =
            message ? std::string(onvif::localName(message->body.first_child().name())) : std::string();
        {
            std::lock_guard lock(mutex_);
            asked_.push_back(operation);
        }
        const std::string base = "http://127.0.0.1:" + std::to_string(peer_.port());
        if (operation == "GetSystemDateAndTime") {
            return envelope("<GetSystemDateAndTimeResponse/>"); // (no clock: ours is used)
        }
        if (operation == "GetCapabilities") {
            return envelope("<GetCapabilitiesResponse><Capabilities><Media><XAddr>" + base +
                            "/media</XAddr></Media>" + "<PTZ><XAddr>" + base +
                            "/ptz</XAddr></PTZ><Imaging><XAddr>" + base +
                            "/imaging</XAddr></Imaging><Events><XAddr>" + base +
                            "/events</XAddr></Events></Capabilities></GetCapabilitiesResponse>");
        }
        if (operation == "GetProfiles") {
            return envelope(
                R"(<GetProfilesResponse><Profiles token="p"><VideoSourceConfiguration>)"
                R"(<SourceToken>src</SourceToken></VideoSourceConfiguration><VideoEncoderConfiguration>)"
                R"(<Encoding>H264</Encoding><Resolution><Width>640</Width><Height>360</Height>)"
                R"(</Resolution></VideoEncoderConfiguration><PTZConfiguration token="z"/></Profiles>)"
                R"(</GetProfilesResponse>)");
        }
        if (operation == "GetStreamUri") {
            return envelope("<GetStreamUriResponse><MediaUri><Uri>rtsp://127.0.0.1:1/none</Uri></MediaUri>"
                            "</GetStreamUriResponse>");
        }
        if (operation == "CreatePullPointSubscription") {
            // (another host named: the camera is still asked where the user pointed)
            return envelope("<CreatePullPointSubscriptionResponse><SubscriptionReference><Address>http://"
                            "203.0.113.9:" +
                            std::to_string(peer_.port()) +
                            "/sub</Address></SubscriptionReference></CreatePullPointSubscriptionResponse>");
        }
        if (auto reply = more_(path, operation)) {
            return reply;
        }
        return envelope("<" + operation + "Response/>");
    }

    More more_;
    std::mutex mutex_;
    std::vector<std::string> asked_;
    vs::test::SoapPeer peer_;
};

// A camera that answers every pull at once, with nothing or with a flood of the same alarm: it is
// pulled at the user's host, about once a second while it has nothing and at most five times a
// second while it floods, and its motion start is told once.
TEST_F(StandardTransport, ACameraThatDoesNotWaitOrFloodsItsAlarmsIsBounded) {
    std::atomic<bool> flood{false};
    ScriptedCamera peer([&](const std::string& path,
                            const std::string& operation) -> std::optional<std::string> {
        if (operation != "PullMessages" || path != "/sub") {
            return std::nullopt;
        }
        std::string messages;
        for (int i = 0; flood && i < 500; ++i) {
            messages += "<NotificationMessage><Topic>tns1:VideoSource/MotionAlarm</Topic><Message><Message>"
                        R"(<Data><SimpleItem Name="State" Value="true"/></Data></Message></Message>)"
                        "</NotificationMessage>";
        }
        return ScriptedCamera::envelope("<PullMessagesResponse>" + messages + "</PullMessagesResponse>");
    });
    EventRecorder events;
    const auto h = device_net_work_createInstance(camera(peer.host()), 0);
    ASSERT_NE(h, 0u);
    device_net_work_set_event_callback(h, &EventRecorder::callback, &events);
    ASSERT_TRUE(events.waitFor(100));
    ASSERT_TRUE(within(5s, [&] { return peer.asked("PullMessages") > 0; })) << "pulled at the user's host";
    int before = peer.asked("PullMessages");
    std::this_thread::sleep_for(3s);
    EXPECT_LE(peer.asked("PullMessages") - before, 5) << "a camera that does not wait is not hammered";

    flood = true;
    ASSERT_TRUE(events.waitFor(32));
    before = peer.asked("PullMessages");
    std::this_thread::sleep_for(2s);
    EXPECT_LE(peer.asked("PullMessages") - before, 12) << "nor one that floods";
    const auto codes = events.codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 32), 1) << "a start is told once";
    EXPECT_EQ(device_net_work_destroyInstance(h), 0);
}

// A camera that takes its time over a picture setting: a request is answered -1 at its own time
// limit, a PTZ stop does not wait behind it, and a camera left moving is stopped at the close.
TEST_F(StandardTransport, ASlowCameraHoldsUpNeitherARequestsTimeNorAStop) {
    ScriptedCamera peer([&](const std::string&, const std::string& operation) -> std::optional<std::string> {
        if (operation == "GetOptions") {
            std::this_thread::sleep_for(1500ms);
        }
        return std::nullopt;
    });
    EventRecorder events;
    const auto h = device_net_work_createInstance(camera(peer.host()), 0);
    ASSERT_NE(h, 0u);
    device_net_work_set_event_callback(h, &EventRecorder::callback, &events);
    ASSERT_TRUE(events.waitFor(100));
    AnswerRecorder answers;
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_NE(device_net_work_request_param(h, 0x2025, nullptr, -1, 300, &AnswerRecorder::callback, &answers),
              0u);
    ASSERT_NE(device_net_work_request_param(h, 0x2025, nullptr, -1, 300, &AnswerRecorder::callback, &answers),
              0u);
    ASSERT_TRUE(answers.waitFor(2, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1300ms) << "both at their time limit";
    {
        std::lock_guard lock(answers.mutex);
        EXPECT_EQ(answers.answers[0].status, -1);
        EXPECT_EQ(answers.answers[1].status, -1);
    }
    ASSERT_EQ(device_net_work_ptz(h, 6), 0);
    ASSERT_TRUE(within(5s, [&] { return peer.asked("ContinuousMove") == 1; }));
    EXPECT_EQ(device_net_work_destroyInstance(h), 0);
    EXPECT_EQ(peer.asked("Stop"), 1) << "not left turning";
}

// Talk to cameras of the test's own: a back-channel in A-law gets A-law, one that offers G.711
// after another codec gets G.711, and one whose control URL names another host is set up on the
// connection that is open; a camera whose back-channel takes only AAC, that does not know the
// back-channel (551), that redirects to another server or asks only for basic authentication is
// asked once and not set up (the other server is asked nothing, no password goes in the clear);
// one that never answers holds up no close.
TEST_F(StandardTransport, TalkTakesTheCamerasG711AndNothingElseAndWaitsForNoCamera) {
    std::int16_t silence[320] = {};
    std::uint8_t piece[160];
    adpcm::encode(silence, 320, piece);
    const std::string aacBack = "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/16000/1\r\na=sendonly\r\n"
                                "a=control:back\r\n";
    const std::string ulawBack =
        "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendonly\r\na=control:back\r\n";
    // Where a redirect points: it must never be asked anything.
    ScriptedRtsp elsewhere(
        [](const std::string&, const std::string&) { return ScriptedRtsp::reply("{cseq}", ""); });
    const struct {
        const char* name;
        std::string sdp; // empty: the camera never answers
        const char* describeStatus;
        std::string describeHeaders;
        bool setUp;
        int payloadType;
    } cases[] = {
        {"A-law", sdpWith("m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=sendonly\r\na=control:back\r\n"),
         "200 OK", "", true, 8},
        {"G.711 after AAC",
         sdpWith("m=audio 0 RTP/AVP 97 0\r\na=rtpmap:97 MPEG4-GENERIC/16000/1\r\na=rtpmap:0 PCMU/8000\r\n"
                 "a=sendonly\r\na=control:back\r\n"),
         "200 OK", "", true, 0},
        {"a control URL naming another host (sent on the open connection)",
         sdpWith("m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendonly\r\n"
                 "a=control:rtsp://127.0.0.2/talk/back\r\n"),
         "200 OK", "", true, 0},
        {"video and AAC",
         sdpWith("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:video\r\n" + aacBack), "200 OK",
         "", false, -1},
        {"551", sdpWith(ulawBack), "551 Option not supported", "", false, -1},
        {"redirected", sdpWith(ulawBack), "302 Moved Temporarily", "Location: " + elsewhere.url() + "\r\n",
         false, -1},
        {"basic authentication only", sdpWith(ulawBack), "401 Unauthorized",
         "WWW-Authenticate: Basic realm=\"cam\"\r\n", false, -1},
        {"silent", "", "", "", false, -1},
    };
    for (const auto& c : cases) {
        ScriptedRtsp peer([&](const std::string& method, const std::string&) -> std::optional<std::string> {
            if (c.sdp.empty()) {
                return std::nullopt;
            }
            return ScriptedRtsp::cameraAnswer(method, c.sdp, c.describeHeaders, c.describeStatus);
        });
        const auto h = device_net_work_createInstance(camera(peer.url(), "admin"), 0);
        ASSERT_NE(h, 0u);
        ASSERT_EQ(device_net_work_startTalk(h), 0) << c.name;
        // Sent as a microphone gives it: until the camera has some of it, or for 3 s (long
        // enough for a camera tried again to be asked twice).
        const auto began = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - began < (c.setUp ? 10s : 3s) &&
               (!c.setUp || peer.payloadTypes().size() < 10)) {
            EXPECT_EQ(device_net_work_sendTalkData(h, piece, sizeof piece), 0) << c.name;
            std::this_thread::sleep_for(40ms);
        }
        const auto requests = peer.requests();
        const auto asked = [&](const std::string& method) {
            return std::count_if(requests.begin(), requests.end(),
                                 [&](const std::string& r) { return r.rfind(method + " ", 0) == 0; });
        };
        if (!c.sdp.empty()) {
            ASSERT_GE(asked("DESCRIBE"), 1) << c.name;
            const std::string& describe = *std::find_if(
                requests.begin(), requests.end(), [](const auto& r) { return r.rfind("DESCRIBE", 0) == 0; });
            EXPECT_NE(describe.find("Require: www.onvif.org/ver20/backchannel"), std::string::npos)
                << describe;
        }
        EXPECT_EQ(asked("SETUP"), c.setUp ? 1 : 0) << c.name;
        for (const auto& r : requests) {
            EXPECT_EQ(r.find("Basic"), std::string::npos) << c.name << ": never the password in the clear";
        }
        const auto types = peer.payloadTypes();
        if (c.setUp) {
            ASSERT_GE(types.size(), 10u) << c.name << ": the sound reaches the camera";
            EXPECT_TRUE(std::all_of(types.begin(), types.end(), [&](int t) { return t == c.payloadType; }))
                << c.name;
        } else {
            EXPECT_TRUE(types.empty()) << c.name;
            if (!c.sdp.empty()) {
                EXPECT_EQ(asked("DESCRIBE"), 1) << c.name << ": not tried again before talk starts again";
            }
        }
        const auto closing = std::chrono::steady_clock::now();
        EXPECT_EQ(device_net_work_destroyInstance(h), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - closing, 3s) << c.name;
    }
    EXPECT_TRUE(elsewhere.requests().empty()) << "our credentials went to the server a camera named";
}

// Cameras of the test's own, played for their picture: the user's password goes to the camera of
// the URL only, and only as a digest answer. A redirect to another server is refused (told as 102
// then 101, the other server asked nothing), a camera that asks only for basic authentication is
// refused (103: no password in the clear, not "user or password"), one that asks for digest gets
// it; a description with a thousand video tracks sets up one of them.
TEST_F(StandardTransport, AStreamsPasswordGoesOnlyToItsCameraAndOnlyAsDigest) {
    const std::string password = "Pw-never-in-clear";
    ScriptedRtsp elsewhere(
        [](const std::string&, const std::string&) { return ScriptedRtsp::reply("{cseq}", ""); });
    const std::string video = "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";
    std::string thousand;
    for (int i = 0; i < 1000; ++i) {
        thousand +=
            "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:t" + std::to_string(i) + "\r\n";
    }
    const struct {
        const char* name;
        std::string challenge; // the 401's WWW-Authenticate lines; empty: none asked
        std::string describeStatus;
        std::string describeHeaders;
        std::string sdp;
        std::vector<unsigned short> expected; // events that must come
        int maxSetups;
        std::string rawDescribe = {}; // the whole answer to DESCRIBE, as written here
    } cases[] = {
        {"redirected elsewhere",
         "",
         "302 Moved",
         "Location: " + elsewhere.url() + "\r\n",
         sdpWith(video),
         {102, 101},
         0},
        {"basic only", "WWW-Authenticate: Basic realm=\"cam\"\r\n", "200 OK", "", sdpWith(video), {103}, 0},
        {"digest",
         "WWW-Authenticate: Basic realm=\"cam\"\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"n1\"\r\n",
         "200 OK",
         "",
         sdpWith(video),
         {},
         1},
        {"a thousand tracks", "", "200 OK", "", sdpWith(thousand), {}, 1},
        // Answers other readers would take for a redirect: the guard ends the connection.
        {"a redirect behind a space",
         "",
         "",
         "",
         "",
         {101},
         0,
         " RTSP/1.0 302 Moved\r\nCSeq: {cseq}\r\nLocation: " + elsewhere.url() + "\r\n\r\n"},
        {"a redirect behind a tab",
         "",
         "",
         "",
         "",
         {101},
         0,
         "RTSP/1.0\t302 Moved\r\nCSeq: {cseq}\r\nLocation: " + elsewhere.url() + "\r\n\r\n"},
        {"a location in a bare line feed",
         "",
         "",
         "",
         "",
         {101},
         0,
         "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nX-Note: a\nLocation: " + elsewhere.url() + "\r\n\r\n"},
        {"a redirect behind a header line that begins with '$'",
         "",
         "",
         "",
         "",
         {101},
         0,
         "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n" + std::string("$\0\0\x10", 4) +
             "X: y\r\nContent-Length: 48\r\n\r\nRTSP/1.0 302 Found\r\nLocation: " + elsewhere.url() +
             "\r\n\r\n"},
        {"a description of another number and type, tracks behind a carriage return",
         "",
         "",
         "",
         "",
         {},
         1,
         "RTSP/1.0 200 OK\r\nCSeq: 99\r\nContent-Type: text/plain\r\nContent-Length: " +
             std::to_string(sdpWith(std::regex_replace(thousand, std::regex("m="), "\rm=")).size()) +
             "\r\n\r\n" + sdpWith(std::regex_replace(thousand, std::regex("m="), "\rm="))},
        // A description without its type, naming another server, its tracks behind spaces: cut to
        // one track, and nothing signed for the other server.
        {"an untyped description naming another server",
         "WWW-Authenticate: Digest realm=\"cam\", nonce=\"n1\"\r\n",
         "",
         "",
         "",
         {},
         1,
         "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Base: rtsp://10.0.0.7:554/live/\r\nContent-Length: " +
             std::to_string(sdpWith(" " + thousand).size()) + "\r\n\r\n" + sdpWith(" " + thousand)},
    };
    for (const auto& c : cases) {
        ScriptedRtsp peer(
            [&](const std::string& method, const std::string& request) -> std::optional<std::string> {
                if (!c.challenge.empty() && request.find("Authorization: Digest") == std::string::npos) {
                    return ScriptedRtsp::reply("{cseq}", c.challenge, "", "401 Unauthorized");
                }
                if (method == "DESCRIBE" && !c.rawDescribe.empty()) {
                    return c.rawDescribe;
                }
                return ScriptedRtsp::cameraAnswer(method, c.sdp, c.describeHeaders, c.describeStatus);
            });
        EventRecorder events;
        FrameRecorder frames;
        const auto h = device_net_work_createInstance(camera(peer.url(), password.c_str()), 0);
        ASSERT_NE(h, 0u);
        device_net_work_set_event_callback(h, &EventRecorder::callback, &events);
        ASSERT_EQ(device_net_work_startStream(h, 0, &FrameRecorder::callback, &frames, -1), 0);
        for (const unsigned short code : c.expected) {
            EXPECT_TRUE(events.waitFor(code, 8s)) << c.name << ": event " << code;
        }
        if (c.expected.empty()) {
            within(5s, [&] {
                const auto r = peer.requests();
                return std::any_of(r.begin(), r.end(), [](const auto& q) { return q.rfind("PLAY", 0) == 0; });
            });
        }
        const auto requests = peer.requests();
        EXPECT_EQ(device_net_work_destroyInstance(h), 0);
        EXPECT_EQ(events.countOf(1), 0) << c.name << ": not told as a wrong password";
        int setups = 0;
        bool digest = false;
        for (const auto& r : requests) {
            EXPECT_EQ(r.find(password), std::string::npos) << c.name << ": " << r;
            EXPECT_EQ(r.find("Basic"), std::string::npos) << c.name << ": " << r;
            EXPECT_EQ(r.find("10.0.0.7"), std::string::npos) << c.name << ": asked of the camera only: " << r;
            setups += r.rfind("SETUP", 0) == 0 ? 1 : 0;
            digest =
                digest || r.find("Authorization: Digest username=\"admin\", realm=\"cam\", nonce=\"n1\"") !=
                              std::string::npos;
        }
        EXPECT_LE(setups, c.maxSetups) << c.name;
        EXPECT_EQ(digest, !c.challenge.empty() && c.challenge.find("Digest") != std::string::npos) << c.name;
    }
    EXPECT_TRUE(elsewhere.requests().empty()) << "our credentials went to the server a camera named";
}

} // namespace
