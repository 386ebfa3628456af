// The library's configuration: "key=value" pairs separated by ';' (docs/protocol.md, section 10).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hl {

struct Endpoint {
    std::string host; // IPv4 address text
    std::uint16_t port = 0;
};

struct Config {
    std::optional<Endpoint> discovery; // none: every interface's broadcast address, port 9300
    std::optional<Endpoint> relay;
    // Where WS-Discovery probes for ONVIF cameras go. None: the standard multicast group, unless
    // `discovery` is set. A search pinned to one of the two targets sends nothing elsewhere: with
    // only `discovery` no WS-Discovery probe goes out, with only this no probe of ours.
    std::optional<Endpoint> onvifDiscovery;
    int searchMs = 1500;
    int stallMs = 10000; // a connection without a whole message for this long is lost
    // The file of the devices' pinned keys; empty: known_devices in the settings folder
    // (platform/app_folders.h).
    std::string knownDevices;
};

// Parses the text; nothing for an unknown key or a malformed value.
std::optional<Config> parseConfig(std::string_view text);
// The text given to init, or HALDENLINK_CONFIG when it is null or empty.
std::optional<Config> configFrom(const char* text);

} // namespace hl
