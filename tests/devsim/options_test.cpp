/*
 * Checks that parseCommandLine turns devsim's arguments and config files into server options.
 * --count and --port number the devices one after another. The ONVIF flags fill their own port
 * fields, and invalid input leaves a non-empty error. The ctl word switches to the control command
 * with its port, and a --config file describes each device in its own [DeviceN] section.
 */
#include "options.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

// The words are taken by value so that the char pointers pushed into argv stay valid until
// parseCommandLine returns. "devsim" fills argv[0] the way a real program name would.
devsim::CommandLine parse(std::vector<std::string> words) {
    std::vector<char*> argv{const_cast<char*>("devsim")};
    for (auto& w : words) {
        argv.push_back(w.data());
    }
    return devsim::parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(DevsimOptions, CountAndPortNumberTheDevices) {
    // The third device (index 2) gets port 9000 + 2 = 9002, the name "Camera 3" and did
    // "VSIM0003". The user defaults to "admin", and ONVIF stays off without --onvif.
    const auto cl = parse({"--count", "3", "--port", "9000", "--discovery-port", "9400", "--load"});
    ASSERT_TRUE(cl.error.empty()) << cl.error;
    ASSERT_EQ(cl.server.devices.size(), 3u);
    EXPECT_EQ(cl.server.devices[2].name, "Camera 3");
    EXPECT_EQ(cl.server.devices[2].port, 9002);
    EXPECT_EQ(cl.server.devices[2].did, "VSIM0003");
    EXPECT_EQ(cl.server.devices[0].user, "admin");
    EXPECT_EQ(cl.server.discoveryPort, 9400);
    EXPECT_TRUE(cl.server.load);
    EXPECT_FALSE(cl.server.onvif.enabled);

    const auto onvif = parse({"--count", "2", "--port", "9000", "--onvif", "--onvif-port", "18080",
                              "--rtsp-port", "18554", "--ws-discovery-port", "13702"});
    ASSERT_TRUE(onvif.error.empty()) << onvif.error;
    EXPECT_TRUE(onvif.server.onvif.enabled);
    EXPECT_EQ(onvif.server.onvif.httpPort, 18080);
    EXPECT_EQ(onvif.server.onvif.rtspPort, 18554);
    EXPECT_EQ(onvif.server.onvif.wsDiscoveryPort, 13702);
}

TEST(DevsimOptions, BadCommandLinesSayWhatIsWrong) {
    // The rejected cases are a count of 0, a missing --port, --port 65535 with two devices (the
    // second would need 65536), a non-numeric port, an unknown flag, --onvif-port 65534 with three
    // devices, --rtsp-port 0, and ctl with too few words or a port above 65535.
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"--count", "0", "--port", "9000"},
             {"--count", "2"},
             {"--count", "2", "--port", "65535"},
             {"--count", "2", "--port", "x"},
             {"--frobnicate", "1"},
             {"--count", "3", "--port", "9000", "--onvif", "--onvif-port", "65534"},
             {"--count", "1", "--port", "9000", "--rtsp-port", "0"},
             {"ctl", "9000", "event"},
             {"ctl", "99999", "event", "32"}}) {
        // Only the first two words are printed on a failure, which is enough to tell the cases
        // apart.
        EXPECT_FALSE(parse(words).error.empty()) << words[0] << " " << words[1];
    }
    const auto ctl = parse({"ctl", "9000", "fault", "stall"});
    EXPECT_TRUE(ctl.error.empty());
    EXPECT_EQ(ctl.command, devsim::Command::Control);
    EXPECT_EQ(ctl.controlPort, 9000);
}

TEST(DevsimOptions, AConfigFileDescribesDevicesOneByOne) {
    vs::test::TempFolder dir;
    // streams=0,3 sets bits 0 and 3, giving the mask 0b1001. Device2 sets no name, only a port and
    // its own did.
    vs::test::writeBytes(dir.file("devices.ini"),
                         "[Device1]\nname=Gate\nport=9100\npassword=secret\nstreams=0,3\n"
                         "recordings=mjpg\n[Device2]\nport=9101\ndid=YARD01\n");
    const auto cl = parse({"--config", dir.file("devices.ini")});
    ASSERT_TRUE(cl.error.empty()) << cl.error;
    ASSERT_EQ(cl.server.devices.size(), 2u);
    EXPECT_EQ(cl.server.devices[0].name, "Gate");
    EXPECT_EQ(cl.server.devices[0].password, "secret");
    EXPECT_EQ(cl.server.devices[0].streamMask, 0b1001u);
    EXPECT_TRUE(cl.server.devices[0].mjpegRecordings);
    EXPECT_EQ(cl.server.devices[1].did, "YARD01");

    // A stream number of 7 is refused with an error that names "streams". The same port used twice
    // and a config file that does not exist are refused as well.
    vs::test::writeBytes(dir.file("bad.ini"), "[Device1]\nport=9100\nstreams=0,7\n");
    EXPECT_NE(parse({"--config", dir.file("bad.ini")}).error.find("streams"), std::string::npos);
    vs::test::writeBytes(dir.file("twice.ini"), "[Device1]\nport=9100\n[Device2]\nport=9100\n");
    EXPECT_FALSE(parse({"--config", dir.file("twice.ini")}).error.empty());
    EXPECT_FALSE(parse({"--config", dir.file("missing.ini")}).error.empty());
}

} // namespace
