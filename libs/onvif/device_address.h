// Where a device is reached and by which transport, read from the host text of its record. A
// plain host ("192.168.1.20", "cam.example") keeps our own protocol; a URL chooses the standard
// transport: "onvif://host[:port][/path]" for a camera's ONVIF device service (HTTP, port 80 and
// /onvif/device_service unless given) and "rtsp://host[:port]/path" for a plain RTSP stream (port
// 554). The record's port field is our protocol's; a URL carries its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace onvif {

enum class Transport { Native, Onvif, Rtsp };

struct DeviceAddress {
    Transport transport = Transport::Native;
    std::string host; // a name, an IPv4 address, or an IPv6 address without its brackets
    std::uint16_t port = 0;
    std::string path; // begins with '/' (a URL); empty for our protocol

    // The HTTP URL of the device service (ONVIF), or the RTSP URL (RTSP); empty for our protocol.
    std::string serviceUrl() const;
};

constexpr std::uint16_t kDefaultHttpPort = 80;
constexpr std::uint16_t kDefaultRtspPort = 554;
constexpr std::string_view kDefaultDeviceServicePath = "/onvif/device_service";
// The longest host text a device record can hand to the network library.
constexpr std::size_t kMaxHostText = 63;

// Why a host text names no address.
enum class AddressProblem {
    None,
    UserInAddress,
    Ipv6Unclosed,
    Ipv6Invalid,
    NoHost,
    HostCharacters,
    TextAfterHost,
    PortRange,
    RecordPortRange,
    Scheme,
    PathCharacters,
    TooLong
};
// The problem as an English sentence (for logs; a program's window takes its own language's text).
const char* addressProblemText(AddressProblem problem);

// Where a parse tells why it refused: the sentence, the problem, or both (each may be null).
struct AddressError {
    AddressError(std::string* text = nullptr, AddressProblem* problem = nullptr)
        : text(text), problem(problem) {}
    AddressError(std::nullptr_t) {}
    std::string* text = nullptr;
    AddressProblem* problem = nullptr;
};

// The address named by a record's host text and port, or nothing with the reason: a URL with a
// scheme other than onvif or rtsp, a user name or password in it (they belong in the record's own
// fields), a bad port, a host with characters no host name has, or a text longer than the record
// can carry.
std::optional<DeviceAddress> parseDeviceAddress(std::string_view hostText, std::uint32_t recordPort,
                                                AddressError error = {});

// An ONVIF service's HTTP URL ("http://host[:port]/path", as a camera gives them) as an ONVIF
// address; nothing for another scheme or a malformed URL.
std::optional<DeviceAddress> parseServiceUrl(std::string_view url);
// The same for an http:// (ONVIF) or rtsp:// (RTSP) URL that a camera gives.
std::optional<DeviceAddress> parseCameraUrl(std::string_view url);

// The host text that names an address (what the add dialog writes into the record).
std::string hostText(const DeviceAddress& address);

// Whether a host text is written as a URL (and so chooses the standard transport).
bool isUrlHost(std::string_view hostText);

} // namespace onvif
