/*
 * Turns devsim's arguments into a CommandLine: help, a ctl request of a port and two words, or a
 * serve request. A serve request's devices come from --count/--port numbering or from an INI file
 * of [DeviceN] sections. Problems never throw; they are reported as text in the result (or in
 * devicesFromFile's error argument), and the first bad value stops parsing. Port ranges are
 * checked so that every device's port stays within 1 to 65535.
 */
#include "options.h"

#include "platform/file_system.h"
#include "platform/ini_profile.h"
#include "platform/text_convert.h"

#include <cstdio>
#include <set>

namespace devsim {
namespace {

using platform::wholeNumber;

} // namespace

// Device i (from 0) gets the name "Camera i+1", port port+i and ID VSIM plus i+1 padded to four
// digits. For example, count 3 and port 9000 give ports 9000 to 9002 and IDs VSIM0001 to VSIM0003.
// The caller checks that port+count-1 fits, because the cast here would wrap.
std::vector<DeviceConfig> numberedDevices(int count, std::uint16_t port) {
    std::vector<DeviceConfig> devices;
    for (int i = 0; i < count; ++i) {
        DeviceConfig d;
        d.name = "Camera " + std::to_string(i + 1);
        d.port = static_cast<std::uint16_t>(port + i);
        char did[16];
        std::snprintf(did, sizeof did, "VSIM%04d", i + 1);
        d.did = did;
        devices.push_back(d);
    }
    return devices;
}

// Reads Device1, Device2, … in order and stops at the first section without a port key, so with
// Device1 and Device3 only Device1 is read; at most 4096 sections. Keys that are not given fall
// back to name "Camera n", user and password admin, and did VSIMnnnn.
std::optional<std::vector<DeviceConfig>> devicesFromFile(const std::string& path, std::string& error) {
    const auto bytes = platform::readWholeFile(path);
    if (!bytes) {
        error = "cannot read the configuration file " + path;
        return std::nullopt;
    }
    const auto doc = platform::IniDocument::parse(*bytes);
    std::vector<DeviceConfig> devices;
    std::set<std::uint16_t> ports;
    for (int n = 1; n <= 4096; ++n) {
        const std::string section = "Device" + std::to_string(n);
        const auto portText = doc.value(section, "port");
        if (!portText) {
            break;
        }
        DeviceConfig d;
        const auto port = wholeNumber(*portText, 1, 65535);
        // insert reports false for a port an earlier section already took, so a duplicate is
        // refused with the same text as an out-of-range port.
        if (!port || !ports.insert(static_cast<std::uint16_t>(*port)).second) {
            error = "[" + section + "] port must be a free number from 1 to 65535";
            return std::nullopt;
        }
        d.port = static_cast<std::uint16_t>(*port);
        d.name = doc.value(section, "name").value_or("Camera " + std::to_string(n));
        d.user = doc.value(section, "user").value_or("admin");
        d.password = doc.value(section, "password").value_or("admin");
        char did[16];
        std::snprintf(did, sizeof did, "VSIM%04d", n);
        d.did = doc.value(section, "did").value_or(did);
        // Limits are in bytes and checked after the defaults are applied: name 1-47, user 1-63,
        // password 0-63 (so it may be empty), did 1-31.
        if (d.name.empty() || d.name.size() > 47 || d.user.empty() || d.user.size() > 63 ||
            d.password.size() > 63 || d.did.empty() || d.did.size() > 31) {
            error = "[" + section +
                    "] name (1-47 bytes), user (1-63), password (0-63) or did (1-31) is out of range";
            return std::nullopt;
        }
        // A given streams key replaces the default mask 0xF. Each comma-separated item is a type
        // 0-3 that sets bit type, so "0,1,3" gives 0b1011 = 11. A type listed twice sets the same
        // bit again.
        if (const auto streams = doc.value(section, "streams")) {
            d.streamMask = 0;
            std::size_t start = 0;
            // After a trailing comma, start equals the size, so the empty last item still goes
            // through wholeNumber instead of being dropped.
            while (start <= streams->size()) {
                const auto comma = streams->find(',', start);
                const std::string item =
                    streams->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                const auto type = wholeNumber(item, 0, 3);
                if (!type) {
                    error = "[" + section + "] streams lists stream types 0 to 3, separated by commas";
                    return std::nullopt;
                }
                d.streamMask |= 1u << *type;
                if (comma == std::string::npos) {
                    break;
                }
                start = comma + 1;
            }
        }
        // recordings and video default to h264. Any text other than the two listed is refused,
        // compared exactly as written.
        const std::string recordings = doc.value(section, "recordings").value_or("h264");
        if (recordings != "h264" && recordings != "mjpg") {
            error = "[" + section + "] recordings is h264 or mjpg";
            return std::nullopt;
        }
        d.mjpegRecordings = recordings == "mjpg";
        const std::string video = doc.value(section, "video").value_or("h264");
        if (video != "h264" && video != "h265") {
            error = "[" + section + "] video is h264 or h265";
            return std::nullopt;
        }
        d.h265 = video == "h265";
        // maxClients keeps its default unless the key is present, and then it must be 1 to 64.
        if (const auto clients = doc.value(section, "max_clients")) {
            const auto v = wholeNumber(*clients, 1, 64);
            if (!v) {
                error = "[" + section + "] max_clients is 1 to 64";
                return std::nullopt;
            }
            d.maxClients = static_cast<int>(*v);
        }
        devices.push_back(d);
    }
    // An empty list here means not even Device1 had a port key.
    if (devices.empty()) {
        error = "the configuration file has no [Device1] section with a port";
        return std::nullopt;
    }
    return devices;
}

const char* usageText() {
    return R"(devsim: virtual IP cameras on 127.0.0.1 for the Vistrel / Quorvel suite.

Serve devices:
  devsim --count N --port P [options]   N devices "Camera 1" ... "Camera N" on ports P ... P+N-1,
                                        user admin, password admin, device IDs VSIM0001 ...
  devsim --config FILE [options]        devices described in FILE, sections [Device1], [Device2]...
                                        with name, port, user, password, did, streams (e.g. 0,1,3),
                                        recordings (h264 or mjpg), max_clients, video (h264, or
                                        h265: the main, sub and mobile streams live in H.265)
Options:
  --discovery-port D   UDP port answering discovery probes on 127.0.0.1 (default 9300)
  --relay-port R       TCP port of the relay on 127.0.0.1 (default 9301)
  --onvif              also serve every device as an ONVIF camera: its services over HTTP on
                       127.0.0.1 port H+i for device i (from 0), its streams over RTSP at
                       rtsp://127.0.0.1:R+i/cam<i+1>/<stream type> (the device's user and password,
                       HTTP digest), and a WS-Discovery responder
  --onvif-port H       first ONVIF HTTP port (default 8080)
  --rtsp-port R        first RTSP port (default 8554)
  --ws-discovery-port W  UDP port answering WS-Discovery probes on 127.0.0.1 (default 3702)
  --load               serve live streams from pre-encoded loops (cheap; PTZ does not move them)
  --data DIR           folder of the recordings and talk files (default ./devsim-data)
  --clip-seconds S     length of each generated recording, 2 to 600 (default 20)

Control running devices:
  devsim ctl P event CODE   device on port P raises event CODE (4 video loss, 25 alarm cleared,
                            32 motion start, 33 alarm input start, 34 motion end, 35 alarm input end,
                            36 sound alarm start, 37 sound alarm end)
  devsim ctl P fault NAME   NAME: password (refuse logins), full (no free connection), drop (close
                            connections), stall (stop sending), garbage (send junk), relay (reachable
                            through the relay only), none (clear faults); hostile peers: flood (20000
                            events with the client's own codes), replies (parameter answers
                            nobody waits for), credit (stream recordings ignoring the credit),
                            trickle (one byte a second of a message that never ends), timejump
                            (live time stamps jump a day ahead, a month back), mute (parameter
                            requests never answered), hangup (accept each login, then close)

Library configuration matching the defaults: HALDENLINK_CONFIG="discovery=127.0.0.1:9300;relay=127.0.0.1:9301"
(with --onvif, add ";onvif_discovery=127.0.0.1:3702" for the LAN search to find the ONVIF cameras)
)";
}

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine cl;
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help is recognised only as the first argument; --help later in the line is read as an option
    // needing a value.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        cl.command = Command::Help;
        return cl;
    }
    if (args[0] == "ctl") {
        cl.command = Command::Control;
        // ctl takes exactly three more words: the port, event or fault, and a code or name that is
        // passed on unchecked.
        if (args.size() != 4 || (args[2] != "event" && args[2] != "fault")) {
            cl.error = "usage: devsim ctl PORT event CODE | devsim ctl PORT fault NAME";
            return cl;
        }
        const auto port = wholeNumber(args[1], 1, 65535);
        if (!port) {
            cl.error = "PORT must be a number from 1 to 65535";
            return cl;
        }
        cl.controlPort = static_cast<std::uint16_t>(*port);
        cl.controlWords = {args[2], args[3]};
        return cl;
    }
    cl.command = Command::Serve;
    int count = 0;
    long port = 0;
    std::string configFile;
    // Options may come in any order, and a repeated option keeps its last value.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Only --load and --onvif take no value. Every other option consumes the next argument
        // through value(), which advances i so the loop skips it.
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                return std::nullopt;
            }
            return args[++i];
        };
        if (a == "--load") {
            cl.server.load = true;
            continue;
        }
        if (a == "--onvif") {
            cl.server.onvif.enabled = true;
            continue;
        }
        const auto v = value();
        if (!v) {
            cl.error = a + " needs a value (see devsim --help)";
            return cl;
        }
        std::optional<long> n;
        // Each branch matches the name and checks the range together, so a known option with an
        // out-of-range value falls to the final else and is reported there.
        if (a == "--count" && (n = wholeNumber(*v, 1, 1024))) {
            count = static_cast<int>(*n);
        } else if (a == "--port" && (n = wholeNumber(*v, 1, 65535))) {
            port = *n;
        } else if (a == "--discovery-port" && (n = wholeNumber(*v, 1, 65535))) {
            cl.server.discoveryPort = static_cast<std::uint16_t>(*n);
        } else if (a == "--relay-port" && (n = wholeNumber(*v, 1, 65535))) {
            cl.server.relayPort = static_cast<std::uint16_t>(*n);
        } else if (a == "--onvif-port" && (n = wholeNumber(*v, 1, 65535))) {
            cl.server.onvif.httpPort = static_cast<std::uint16_t>(*n);
        } else if (a == "--rtsp-port" && (n = wholeNumber(*v, 1, 65535))) {
            cl.server.onvif.rtspPort = static_cast<std::uint16_t>(*n);
        } else if (a == "--ws-discovery-port" && (n = wholeNumber(*v, 1, 65535))) {
            cl.server.onvif.wsDiscoveryPort = static_cast<std::uint16_t>(*n);
        } else if (a == "--clip-seconds" && (n = wholeNumber(*v, 2, 600))) {
            cl.server.clipSeconds = static_cast<int>(*n);
        } else if (a == "--data" && !v->empty()) {
            cl.server.dataFolder = *v;
        } else if (a == "--config" && !v->empty()) {
            configFile = *v;
        } else {
            cl.error = "unknown option or bad value: " + a + " " + *v + " (see devsim --help)";
            return cl;
        }
    }
    // --config takes precedence: when it is given, --count and --port are ignored.
    if (!configFile.empty()) {
        auto devices = devicesFromFile(configFile, cl.error);
        if (!devices) {
            return cl;
        }
        cl.server.devices = std::move(*devices);
    } else if (count > 0 && port > 0) {
        // For example, --port 65530 --count 10 reaches 65539 and is refused before numberedDevices
        // narrows the ports to 16 bits.
        if (port + count - 1 > 65535) {
            cl.error = "the ports P ... P+N-1 must stay below 65536";
            return cl;
        }
        cl.server.devices = numberedDevices(count, static_cast<std::uint16_t>(port));
    } else {
        cl.error = "give --count N --port P, or --config FILE (see devsim --help)";
    }
    // Checked only once the devices are known, config-file devices included. For example,
    // --onvif-port 65530 with 10 devices is refused.
    if (cl.error.empty() && cl.server.onvif.enabled &&
        cl.server.onvif.httpPort + cl.server.devices.size() - 1 > 65535) {
        cl.error = "the ONVIF ports H ... H+N-1 must stay below 65536";
    }
    return cl;
}

} // namespace devsim
