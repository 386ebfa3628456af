// devsim's cameras through GStreamer's RTSP server, read by FFmpeg's RTSP client: a peer and a
// client that neither of them is ours.
#include "camera_setup.h"
#include "rtsp_face.h"
#include "tests/support/devsim_fixture.h"

#include <chrono>
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

using namespace std::chrono_literals;

struct Opened {
    int codec = AV_CODEC_ID_NONE;
    int width = 0;
    int height = 0;
    int packets = 0;
    int keyPackets = 0;
};

// Opens the URL over TCP and reads up to 25 video packets, within a few seconds.
Opened readStream(const std::string& url) {
    Opened o;
    AVFormatContext* format = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rtsp_transport", "tcp", 0);
    av_dict_set(&options, "timeout", "3000000", 0); // µs, for every read
    const int opened = avformat_open_input(&format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        return o;
    }
    if (avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams > 0) {
        const AVCodecParameters* p = format->streams[0]->codecpar;
        o.codec = p->codec_id;
        o.width = p->width;
        o.height = p->height;
        AVPacket* packet = av_packet_alloc();
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (o.packets < 25 && std::chrono::steady_clock::now() < deadline &&
               av_read_frame(format, packet) >= 0) {
            ++o.packets;
            o.keyPackets += (packet->flags & AV_PKT_FLAG_KEY) != 0 ? 1 : 0;
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return o;
}

class RtspFaceTest : public vs::test::DevsimTest {};

TEST_F(RtspFaceTest, EachCamerasStreamsPlayThroughAnotherRtspClient) {
    auto options = vs::test::devsimOptions(3);
    options.devices[1].streamMask = 0x3;
    options.devices[2].streamMask = 0x2;
    options.devices[2].h265 = true; // a camera that sends H.265
    startDevsim(std::move(options));
    devsim::RtspFace face(3, [&](int camera, int type) -> devsim::VideoSource* {
        const auto mask = server().options().devices[static_cast<std::size_t>(camera)].streamMask;
        return (mask & (1u << type)) != 0 ? &server().device(static_cast<std::size_t>(camera)).video(type)
                                          : nullptr;
    });
    ASSERT_TRUE(face.start(0));
    const struct {
        int camera; // whose port is asked
        const char* path;
        int codec;
        int width;
        int height;
    } cases[] = {
        {0, "/cam1/0", AV_CODEC_ID_H264, 1280, 720},
        {1, "/cam2/1", AV_CODEC_ID_H264, 640, 360},
        {0, "/cam1/3", AV_CODEC_ID_MJPEG, 640, 480},
        {1, "/cam2/3", AV_CODEC_ID_NONE, 0, 0}, // the camera has no such stream
        {2, "/cam3/1", AV_CODEC_ID_HEVC, 640, 360},
        {0, "/cam2/1", AV_CODEC_ID_NONE, 0, 0}, // another camera's stream
    };
    for (const auto& c : cases) {
        const Opened o = readStream("rtsp://127.0.0.1:" + std::to_string(face.port(c.camera)) + c.path);
        EXPECT_EQ(o.codec, c.codec) << c.path;
        EXPECT_EQ(o.width, c.width) << c.path;
        EXPECT_EQ(o.height, c.height) << c.path;
        if (c.codec != AV_CODEC_ID_NONE) {
            EXPECT_EQ(o.packets, 25) << c.path;
            EXPECT_GE(o.keyPackets, 1) << c.path;
        }
    }
    // The pipelines end with their last client.
    for (int i = 0; i < 100 && face.playing() > 0; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(face.playing(), 0);
}

// devsim with its standard face, as `devsim --onvif` runs: what a client learns of a camera over
// ONVIF leads it to a stream that plays.
TEST_F(RtspFaceTest, DevsimsOnvifFaceLeadsToItsRtspStreams) {
    auto options = vs::test::devsimOptionsWithOnvif(2);
    options.devices[1].password = "second";
    startDevsim(std::move(options));
    const auto& o = server().options();
    ASSERT_NE(o.devices[1].onvifPort, 0);
    onvif::HttpOptions login;
    login.user = "admin";
    login.password = "second";
    const auto result = onvif::setUpCamera(
        *onvif::parseDeviceAddress("onvif://127.0.0.1:" + std::to_string(o.devices[1].onvifPort), 0), login);
    ASSERT_TRUE(result.setup.has_value()) << result.reason;
    EXPECT_EQ(result.setup->mainUri, "rtsp://127.0.0.1:" + std::to_string(o.devices[1].rtspPort) + "/cam2/0");
    // The stream is the camera's user's alone.
    const auto as = [&](const std::string& account) {
        return "rtsp://" + account + "@" + result.setup->subUri.substr(std::string("rtsp://").size());
    };
    const struct {
        const char* fault;
        std::string url;
        int width;
    } cases[] = {
        {nullptr, as("admin:second"), 640},        {nullptr, result.setup->subUri, 0},
        {nullptr, as("admin:admin"), 0}, // the other camera's password
        {"fault password", as("admin:second"), 0}, {"fault none", as("admin:second"), 640},
    };
    for (const auto& c : cases) {
        if (c.fault != nullptr) {
            server().device(1).control(c.fault);
        }
        const Opened sub = readStream(c.url);
        EXPECT_EQ(sub.width, c.width) << c.url << " " << (c.fault != nullptr ? c.fault : "");
        EXPECT_EQ(sub.packets, c.width == 0 ? 0 : 25) << c.url;
    }
}

} // namespace
