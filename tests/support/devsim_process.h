// devsim as a process of its own (for benchmarks and the soak, where its work must not count as
// the client's): started on consecutive free ports of 127.0.0.1, ended with the object.
#pragma once

#include "tests/support/known_devices_file.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vs::test {

inline bool portFree(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

inline bool portListening(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// The first of `count` consecutive free ports below the ephemeral range.
inline std::uint16_t freePorts(int count) {
    for (unsigned base = 20000 + static_cast<unsigned>(getpid() % 50) * 200; base < 32000; base += 97) {
        bool all = true;
        for (int i = 0; i < count && all; ++i) {
            all = portFree(static_cast<std::uint16_t>(base + i));
        }
        if (all) {
            return static_cast<std::uint16_t>(base);
        }
    }
    return 0;
}

class DevsimProcess {
public:
    // `devices` cameras from port(), the discovery and relay ports after them; `load` serves
    // pre-encoded loops; `onvif` adds the cameras' standard face (their ONVIF ports, then the RTSP
    // and WS-Discovery ports, after the relay's).
    DevsimProcess(const std::string& binFolder, const std::string& dataFolder, int devices, bool load,
                  bool onvif = false)
        : first_(freePorts(onvif ? 3 * devices + 3 : devices + 2)), devices_(devices) {
        std::vector<std::string> args = {binFolder + "/devsim",
                                         "--count",
                                         std::to_string(devices),
                                         "--port",
                                         std::to_string(first_),
                                         "--discovery-port",
                                         std::to_string(discoveryPort()),
                                         "--relay-port",
                                         std::to_string(relayPort()),
                                         "--data",
                                         dataFolder,
                                         "--clip-seconds",
                                         "4"};
        if (load) {
            args.emplace_back("--load");
        }
        if (onvif) {
            args.insert(args.end(), {"--onvif", "--onvif-port", std::to_string(onvifPort(0)), "--rtsp-port",
                                     std::to_string(rtspPort()), "--ws-discovery-port",
                                     std::to_string(rtspPort() + devices)});
        }
        std::vector<char*> argv;
        for (auto& s : args) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);
        if (first_ == 0 || posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = 0;
            return;
        }
        // It loads its clips, then listens: until its last port answers (a minute at the most).
        for (int i = 0; i < 600 && !portListening(port(devices - 1)); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~DevsimProcess() { stop(); }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }
    DevsimProcess(const DevsimProcess&) = delete;
    DevsimProcess& operator=(const DevsimProcess&) = delete;

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    std::uint16_t port(int device) const { return static_cast<std::uint16_t>(first_ + device); }
    std::uint16_t discoveryPort() const { return static_cast<std::uint16_t>(first_ + devices_); }
    std::uint16_t relayPort() const { return static_cast<std::uint16_t>(first_ + devices_ + 1); }
    std::uint16_t onvifPort(int device) const {
        return static_cast<std::uint16_t>(first_ + devices_ + 2 + device);
    }
    // The first device's RTSP port; device i has rtspPort() + i.
    std::uint16_t rtspPort() const { return static_cast<std::uint16_t>(first_ + 2 * devices_ + 2); }
    // The library configuration that finds it (loopback only).
    std::string config() const {
        return "discovery=127.0.0.1:" + std::to_string(discoveryPort()) +
               ";relay=127.0.0.1:" + std::to_string(relayPort()) + knownDevicesConfig();
    }

private:
    std::uint16_t first_;
    int devices_;
    pid_t pid_ = 0;
};

} // namespace vs::test
