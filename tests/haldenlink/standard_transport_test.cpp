// Devices of the standard transport through the library's C interface, against devsim's ONVIF
// face and its RTSP server (GStreamer's).
#include "haldenlink.h"
#include "tests/support/callback_recorder.h"
#include "tests/support/devsim_fixture.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using vs::test::EventRecorder;
using vs::test::FrameRecorder;

class StandardTransport : public vs::test::DevsimTest {
protected:
    void SetUp() override {
        auto options = vs::test::devsimOptionsWithOnvif(2);
        options.devices[0].password = "secret";
        startDevsim(std::move(options));
    }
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

// Frames from `from` on, once `count` more came.
std::vector<FrameHeader> framesAfter(FrameRecorder& frames, std::size_t from, std::size_t count) {
    EXPECT_TRUE(frames.waitForCount(from + count, 15s));
    const auto all = frames.headers();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
}

TEST_F(StandardTransport, AnOnvifCameraIsLoggedIntoAndPlaysItsMainAndSubProfiles) {
    EventRecorder events;
    FrameRecorder frames;
    const auto h = device_net_work_createInstance(camera(onvifHost(0)), 0);
    ASSERT_NE(h, 0u);
    device_net_work_set_event_callback(h, &EventRecorder::callback, &events);
    ASSERT_TRUE(events.waitFor(100)) << "logged in";
    ASSERT_EQ(device_net_work_startStream(h, 1, &FrameRecorder::callback, &frames, -1), 0);
    const auto sub = framesAfter(frames, 0, 10);
    ASSERT_FALSE(sub.empty());
    EXPECT_EQ(sub.front().keyFrame, 1) << "it begins at a key frame";
    for (const FrameHeader& f : sub) {
        EXPECT_EQ(f.codec, FRAME_CODEC_H264);
        EXPECT_EQ(f.streamType, 1);
        EXPECT_EQ(f.width, 640);
        EXPECT_EQ(f.height, 360);
    }
    EXPECT_EQ(sub[1].frameSequence, sub[0].frameSequence + 1);

    ASSERT_EQ(device_net_work_startStream(h, 0, &FrameRecorder::callback, &frames, -1), 0);
    const std::size_t before = frames.count();
    const auto main = framesAfter(frames, before, 10);
    for (const FrameHeader& f : main) {
        EXPECT_EQ(f.streamType, 0) << "nothing of the sub stream after the switch";
        EXPECT_EQ(f.width, 1280);
    }
    EXPECT_EQ(device_net_work_startStream(h, 2, &FrameRecorder::callback, &frames, -1), 0);
    EXPECT_TRUE(events.waitFor(3)) << "the camera has no third profile";
    EXPECT_EQ(device_net_work_ptz(h, 0), -1) << "not carried yet";
    EXPECT_EQ(device_net_work_stopStream(h), 0);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(device_net_work_destroyInstance(h), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
}

TEST_F(StandardTransport, RefusedLoginsPlainRtspStreamsAndAddressesThatNameNoCamera) {
    EventRecorder refused;
    const auto wrong = device_net_work_createInstance(camera(onvifHost(0), "guess"), 0);
    ASSERT_NE(wrong, 0u);
    device_net_work_set_event_callback(wrong, &EventRecorder::callback, &refused);
    EXPECT_TRUE(refused.waitFor(1)) << "the user or password refused";
    EXPECT_TRUE(refused.waitFor(101));
    EXPECT_EQ(refused.countOf(100), 0);
    EXPECT_EQ(device_net_work_destroyInstance(wrong), 0);

    EventRecorder events;
    FrameRecorder frames;
    const std::string rtsp =
        "rtsp://127.0.0.1:" + std::to_string(server().options().onvif.rtspPort) + "/cam2/2";
    const auto plain = device_net_work_createInstance(camera(rtsp, ""), 0);
    ASSERT_NE(plain, 0u);
    device_net_work_set_event_callback(plain, &EventRecorder::callback, &events);
    ASSERT_TRUE(events.waitFor(100));
    ASSERT_EQ(device_net_work_startStream(plain, 0, &FrameRecorder::callback, &frames, -1), 0);
    const auto got = framesAfter(frames, 0, 5);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().width, 352);
    EXPECT_EQ(device_net_work_destroyInstance(plain), 0);

    for (const char* host : {"onvif://", "rtsp://user:pw@127.0.0.1/x", "ftp://127.0.0.1/"}) {
        EXPECT_EQ(device_net_work_createInstance(camera(host), 0), 0u) << host;
    }
}

} // namespace
