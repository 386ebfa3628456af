#include "device_address.h"

#include <gtest/gtest.h>

namespace {

using onvif::Transport;

TEST(DeviceAddress, AHostTextChoosesItsTransportOrIsRefusedWithAReason) {
    const struct {
        const char* text;
        std::uint32_t recordPort;
        bool valid;
        Transport transport;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"192.168.1.20", 9000, true, Transport::Native, "192.168.1.20", 9000, ""},
        {"cam.example", 65535, true, Transport::Native, "cam.example", 65535, ""},
        {"cam.example", 70000, false, {}, "", 0, ""},
        {"cam.example", 0, false, {}, "", 0, ""},
        {"onvif://192.168.1.20", 9000, true, Transport::Onvif, "192.168.1.20", 80, "/onvif/device_service"},
        {"ONVIF://cam.example:8080/", 0, true, Transport::Onvif, "cam.example", 8080,
         "/onvif/device_service"},
        {"onvif://cam.example:8080/onvif/device", 0, true, Transport::Onvif, "cam.example", 8080,
         "/onvif/device"},
        {"onvif://[fe80::1]:81", 0, true, Transport::Onvif, "fe80::1", 81, "/onvif/device_service"},
        {"rtsp://10.0.0.5/live/ch1?sub=1", 9000, true, Transport::Rtsp, "10.0.0.5", 554, "/live/ch1?sub=1"},
        {"rtsp://10.0.0.5:8554", 0, true, Transport::Rtsp, "10.0.0.5", 8554, "/"},
        // Refused:
        {"", 0, false, {}, "", 0, ""},
        {"http://cam.example", 0, false, {}, "", 0, ""},
        {"rtsp://admin:1234@10.0.0.5/live", 0, false, {}, "", 0, ""},
        {"onvif://", 0, false, {}, "", 0, ""},
        {"onvif://cam.example:0", 0, false, {}, "", 0, ""},
        {"onvif://cam.example:65536", 0, false, {}, "", 0, ""},
        {"onvif://cam.example:80x", 0, false, {}, "", 0, ""},
        {"onvif://cam.example:", 0, false, {}, "", 0, ""},
        {"onvif://cam example", 0, false, {}, "", 0, ""},
        {"onvif://-cam", 0, false, {}, "", 0, ""},
        {"onvif://[fe80::1", 0, false, {}, "", 0, ""},
        {"onvif://[]:80", 0, false, {}, "", 0, ""},
        {"onvif://[cam.example]", 0, false, {}, "", 0, ""},
        {"onvif://[fe80::1]x", 0, false, {}, "", 0, ""},
        {"rtsp://10.0.0.5/a b", 0, false, {}, "", 0, ""},
        {"rtsp://10.0.0.5/\xc3\xa9", 0, false, {}, "", 0, ""},
        {"rtsp://10.0.0.5/live#x", 0, false, {}, "", 0, ""},
        {"rtsp://10.0.0.5/01234567890123456789012345678901234567890123456789" /* 66 bytes */,
         0,
         false,
         {},
         "",
         0,
         ""},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto address = onvif::parseDeviceAddress(c.text, c.recordPort, &error);
        ASSERT_EQ(address.has_value(), c.valid) << c.text << ": " << error;
        if (!c.valid) {
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(address->transport, c.transport) << c.text;
        EXPECT_EQ(address->host, c.host) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
        EXPECT_EQ(address->path, c.path) << c.text;
        // What the add dialog writes names the same address again.
        const auto again = onvif::parseDeviceAddress(onvif::hostText(*address), c.recordPort);
        ASSERT_TRUE(again.has_value()) << c.text;
        EXPECT_EQ(again->serviceUrl(), address->serviceUrl()) << c.text;
        EXPECT_EQ(again->transport, address->transport) << c.text;
    }
}

TEST(DeviceAddress, UrlsOfTheStandardTransport) {
    EXPECT_EQ(onvif::parseDeviceAddress("onvif://[fe80::1]:81", 0)->serviceUrl(),
              "http://[fe80::1]:81/onvif/device_service");
    EXPECT_EQ(onvif::parseDeviceAddress("rtsp://10.0.0.5/live", 0)->serviceUrl(), "rtsp://10.0.0.5:554/live");
    EXPECT_EQ(onvif::parseDeviceAddress("10.0.0.5", 9000)->serviceUrl(), "");
    EXPECT_EQ(onvif::hostText(*onvif::parseDeviceAddress("onvif://cam:80/onvif/device_service", 0)),
              "onvif://cam");
    // A camera's service URL may be longer than a record holds.
    const auto service =
        onvif::parseServiceUrl("http://192.168.100.100:8080/onvif/device_service/with/a/long/path/behind");
    ASSERT_TRUE(service.has_value());
    EXPECT_EQ(service->port, 8080);
    EXPECT_FALSE(onvif::parseServiceUrl("https://cam/onvif/device_service").has_value());
    EXPECT_FALSE(onvif::parseServiceUrl("http://user:pw@cam/").has_value());
    EXPECT_TRUE(onvif::isUrlHost("rtsp://x/"));
    EXPECT_FALSE(onvif::isUrlHost("x"));
}

} // namespace
