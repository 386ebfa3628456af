// LAN discovery over UDP (docs/protocol.md, section 8): the probe and answer datagrams, the
// targets probes go to, and the LAN search that reports every answering device.
#pragma once

#include "config.h"
#include "haldenlink.h"
#include "protocol.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hl {

struct Ipv4Target {
    std::uint32_t address = 0; // network byte order
    std::uint16_t port = 0;
};

// The configured target, or the broadcast address of every IPv4 interface on port 9300.
std::vector<Ipv4Target> discoveryTargets(const Config& config);

// Where the WS-Discovery probe for ONVIF cameras goes, or nothing (see Config::onvifDiscovery).
std::optional<Ipv4Target> onvifDiscoveryTarget(const Config& config);

proto::DiscoveryProbe makeProbe(std::uint32_t nonce, std::string_view did);
// A valid answer to the probe with that nonce, or nothing.
std::optional<proto::DiscoveryAnswer> parseAnswer(const std::uint8_t* data, std::size_t size,
                                                  std::uint32_t nonce);
proto::DiscoveryAnswer makeAnswer(std::uint32_t nonce, std::string_view ip, std::uint16_t port,
                                  std::string_view did, std::string_view name);
// A valid probe, or nothing (device side).
std::optional<proto::DiscoveryProbe> parseProbe(const std::uint8_t* data, std::size_t size);
// The record handed to a search callback; the IP is the answer's, or the sender's when empty.
SearchResult toSearchResult(const proto::DiscoveryAnswer& answer, const std::string& senderIp);

// Sends the probe (twice, 100 ms apart), and the WS-Discovery probe for ONVIF cameras beside it,
// and calls cb once per valid answer for searchMs, from the calling thread. An ONVIF camera's
// result names it by its host text ("onvif://host[:port][/path]", which chooses the standard
// transport when the operator adds it) and has no device ID. Returns early when stop becomes
// true. Returns the number of answers.
int runLanSearch(const Config& config, HL_SEARCH_CB cb, void* user, const std::atomic<bool>& stop);

std::uint32_t randomNonce32();

} // namespace hl
