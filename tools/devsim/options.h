// devsim's command line and device configuration file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace devsim {

struct DeviceConfig {
    std::string name;
    std::uint16_t port = 0;
    std::string user = "admin";
    std::string password = "admin";
    std::string did;
    std::uint32_t streamMask = 0xF; // bit n: stream type n offered
    bool mjpegRecordings = false;
    bool h265 = false; // the H.264 stream types in H.265 instead (a camera of ONVIF's Profile T)
    int maxClients = 16;
    std::uint16_t onvifPort = 0; // the HTTP port of the device's ONVIF face, once it listens
    std::uint16_t rtspPort = 0;  // the port of its RTSP face, once it listens
};

// The cameras' standard face: ONVIF services (one HTTP port per camera, from httpPort on; 0: any
// free ports), their streams over RTSP and a WS-Discovery responder, all on 127.0.0.1.
struct OnvifOptions {
    bool enabled = false;
    std::uint16_t httpPort = 8080;
    std::uint16_t rtspPort = 8554; // the first device's; device i listens on rtspPort + i
    std::uint16_t wsDiscoveryPort = 3702;
};

struct ServerOptions {
    std::vector<DeviceConfig> devices;
    std::uint16_t discoveryPort = 9300;
    std::uint16_t relayPort = 9301;
    bool load = false;
    std::string dataFolder = "devsim-data";
    int clipSeconds = 20;
    OnvifOptions onvif;
};

// "Camera 1" … "Camera N" on ports port … port + count − 1, user and password admin, device IDs
// VSIM0001 ….
std::vector<DeviceConfig> numberedDevices(int count, std::uint16_t port);

// Devices from a configuration file: sections [Device1], [Device2], … with the keys name, port,
// user, password, did, streams (for example "0,1,3"), recordings (h264 or mjpg) and max_clients.
// An error text when the file is missing or a value is wrong.
std::optional<std::vector<DeviceConfig>> devicesFromFile(const std::string& path, std::string& error);

enum class Command { Serve, Control, Help };

struct CommandLine {
    Command command = Command::Help;
    ServerOptions server;
    std::uint16_t controlPort = 0;
    std::vector<std::string> controlWords;
    std::string error;
};

CommandLine parseCommandLine(int argc, char** argv);
const char* usageText();

} // namespace devsim
