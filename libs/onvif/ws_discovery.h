// WS-Discovery for the LAN search: the Probe a client sends (to the standard multicast group
// 239.255.255.250:3702, or a configured target) and the cameras found in the ProbeMatches that
// answer it. An answer that does not relate to our probe, or is not one, gives nothing; at most
// kMaxMatches cameras are read from one answer, with bounded texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace onvif {

inline constexpr const char* kDiscoveryGroup = "239.255.255.250";
constexpr std::uint16_t kDiscoveryPort = 3702;
constexpr std::size_t kMaxMatches = 16;

struct DiscoveredCamera {
    std::string endpoint; // the camera's endpoint reference ("urn:uuid:…"), bounded
    std::string host;     // from the first http:// XAddr
    std::uint16_t port = 80;
    std::string path;     // of the device service
    std::string name;     // from the onvif://www.onvif.org/name/ scope, decoded; may be empty
    std::string hardware; // from the …/hardware/ scope
};

// A new message ID ("urn:uuid:" and a random UUID).
std::string newMessageId();
// The Probe for network video transmitters with that message ID.
std::string probeMessage(const std::string& messageId);
// The cameras of a ProbeMatches that relates to messageId, sent from the IPv4 address `sender`:
// each at the XAddr that names the sender, or else at its first http:// XAddr with the sender's
// address in place of the host it names (an answer cannot send the client to another machine,
// and a camera that names an IPv6 link-local address first is still reached). An empty sender
// takes the XAddr as it is.
std::vector<DiscoveredCamera> readProbeMatches(std::string_view datagram, const std::string& messageId,
                                               std::string_view sender = {});

// The device side (devsim): the message ID of a Probe that asks for video transmitters (or for
// any type), and the ProbeMatch answering it.
std::optional<std::string> readProbe(std::string_view datagram);
std::string probeMatchMessage(const std::string& relatesTo, const std::string& endpoint,
                              const std::string& xaddr, const std::string& name, const std::string& hardware);

// "%20" and the like decoded; a bad escape stays as it is.
std::string percentDecoded(std::string_view text);

} // namespace onvif
