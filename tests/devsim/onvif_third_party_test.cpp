// devsim's ONVIF face asked by a client nobody here wrote (the npm "onvif" package, which
// ./dev deps prepares): it connects, finds the profiles and the stream address, moves the camera,
// stores and recalls a preset, reads the picture settings and receives a motion alarm.
#include "server.h"
#include "tests/support/devsim_fixture.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr && out.size() < (1u << 20)) {
            out += buffer;
        }
        pclose(p);
    }
    return out;
}

TEST(ThirdPartyOnvifClient, FindsPlaysMovesAndHearsDevsimsCamera) {
    const std::string dir = std::string(VS_SOURCE_DIR) + "/tools/onvif-check";
    if (run("command -v node").empty() ||
        !std::filesystem::exists(dir + "/node_modules/onvif/package.json")) {
        GTEST_SKIP() << "node or the npm onvif package is missing (./dev deps prepares them)";
    }
    devsim::Server server(vs::test::devsimOptionsWithOnvif(1));
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    const auto& options = server.options();
    const double pan = server.device(0).pictureState(0, 0).view.pan;

    // Alarms raised until the client's subscription hears one.
    std::atomic<bool> done{false};
    std::thread alarms([&] {
        while (!done) {
            server.device(0).raiseEvent(32);
            std::this_thread::sleep_for(300ms);
        }
    });
    const std::string out = run("cd '" + dir + "' && timeout 60 node check.js 127.0.0.1 " +
                                std::to_string(options.devices[0].onvifPort) + " admin admin 10000 2>&1");
    done = true;
    alarms.join();

    EXPECT_EQ(out.find("\"failed\""), std::string::npos) << out;
    const std::string rtsp = "rtsp://127.0.0.1:" + std::to_string(options.devices[0].rtspPort) + "/cam1/";
    for (const std::string& expected :
         {"\"connect\":{\"profiles\":" + std::to_string(__builtin_popcount(options.devices[0].streamMask)) +
              "}",
          "\"streamUri\":\"" + rtsp, std::string(R"("getPresets":["5"])"),
          std::string(R"("imagingSettings":{"brightness":50.)"), std::string(R"("recordings":"Recording_1")"),
          std::string(R"("recordingSummary":{"numberRecordings":1})"), "\"replayUri\":\"" + rtsp + "replay\"",
          std::string(R"("alarm":"tns1:VideoSource/MotionAlarm")")}) {
        EXPECT_NE(out.find(expected), std::string::npos) << expected << " in " << out;
    }
    EXPECT_GT(server.device(0).pictureState(0, 0).view.pan, pan)
        << "moved right, and back to a preset stored there";
}

} // namespace
