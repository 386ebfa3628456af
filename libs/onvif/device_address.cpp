#include "device_address.h"

#include "onvif_text.h"
#include "platform/text_convert.h"

#include <algorithm>
#include <cctype>

namespace onvif {

// Each problem maps to one sentence for the user; None gives an empty text.
const char* addressProblemText(AddressProblem problem) {
    switch (problem) {
    case AddressProblem::UserInAddress:
        return "Write the user name and password in their own fields, not in the address.";
    case AddressProblem::Ipv6Unclosed:
        return "The IPv6 address in the device address has no closing bracket.";
    case AddressProblem::Ipv6Invalid:
        return "The IPv6 address in the device address is not valid.";
    case AddressProblem::NoHost:
        return "The device address names no host.";
    case AddressProblem::HostCharacters:
        return "The host in the device address has characters no host name has.";
    case AddressProblem::TextAfterHost:
        return "The device address has text after its host where a port belongs.";
    case AddressProblem::PortRange:
        return "The port in the device address must be a number from 1 to 65535.";
    case AddressProblem::RecordPortRange:
        return "The port must be a number from 1 to 65535.";
    case AddressProblem::Scheme:
        return "Only onvif:// and rtsp:// addresses (or a plain host) are understood.";
    case AddressProblem::PathCharacters:
        return "The path in the device address has spaces or characters a URL does not carry.";
    case AddressProblem::TooLong:
        return "The device address is longer than 63 bytes.";
    case AddressProblem::None:
        break;
    }
    return "";
}

namespace {

// The problem's sentence in *error and the problem in *problem (each when asked for); false.
bool fail(AddressError error, AddressProblem problem) {
    if (error.text != nullptr) {
        *error.text = addressProblemText(problem);
    }
    if (error.problem != nullptr) {
        *error.problem = problem;
    }
    // Returning false lets a parser end with return fail(...) in one step.
    return false;
}

constexpr std::string_view kSeparator = "://";

bool hostNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_';
}

bool ipv6Character(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
}

// "host[:port]" or "[v6]:port" into the address; false with the reason otherwise.
bool parseAuthority(std::string_view authority, DeviceAddress& address, AddressError error) {
    // An '@' anywhere means credentials in the address; it is refused before splitting, so they
    // are never taken as a host.
    if (authority.find('@') != std::string_view::npos) {
        return fail(error, AddressProblem::UserInAddress);
    }
    std::string_view host;
    std::string_view rest;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return fail(error, AddressProblem::Ipv6Unclosed);
        }
        // For example, "[fe80::1]:8080" gives host "fe80::1" and rest ":8080". Bracketed text with
        // no ':' in it fails as IPv6.
        host = authority.substr(1, close - 1);
        rest = authority.substr(close + 1);
        if (host.empty() || !std::all_of(host.begin(), host.end(), ipv6Character) ||
            host.find(':') == std::string_view::npos) {
            return fail(error, AddressProblem::Ipv6Invalid);
        }
    } else {
        // The first ':' ends the host, so "cam.local:554" gives host "cam.local" and rest ":554".
        const auto colon = authority.find(':');
        host = authority.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon);
        if (host.empty()) {
            return fail(error, AddressProblem::NoHost);
        }
        // A host may not begin with '-' or '.'; no other position is checked further.
        if (!std::all_of(host.begin(), host.end(), hostNameCharacter) || host.front() == '-' ||
            host.front() == '.') {
            return fail(error, AddressProblem::HostCharacters);
        }
    }
    if (!rest.empty()) {
        if (rest.front() != ':') {
            return fail(error, AddressProblem::TextAfterHost);
        }
        // With no port given, the scheme's default set by parseAddress stays.
        const auto port = platform::wholeNumber(rest.substr(1), 1, 65535);
        if (!port) {
            return fail(error, AddressProblem::PortRange);
        }
        address.port = static_cast<std::uint16_t>(*port);
    }
    // Nothing is written to address unless every check passed; the port is set right after the
    // last check.
    address.host = std::string(host);
    return true;
}

bool pathCharacter(char c) {
    // This allows printable ASCII except space and '#', so control bytes, non-ASCII bytes and a
    // fragment are refused.
    return c > 0x20 && c < 0x7f && c != '#';
}

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

} // namespace

bool isUrlHost(std::string_view hostText) {
    // Any "://" marks the URL form, even with an unknown scheme, which parseAddress then refuses.
    return hostText.find(kSeparator) != std::string_view::npos;
}

namespace {

std::optional<DeviceAddress> parseAddress(std::string_view hostText, std::uint32_t recordPort,
                                          AddressError error) {
    DeviceAddress address;
    const auto separator = hostText.find(kSeparator);
    // Without "://" the whole text is the host, its characters unchecked, and recordPort, which
    // must be 1 to 65535, is the port.
    if (separator == std::string_view::npos) {
        if (hostText.empty()) {
            fail(error, AddressProblem::NoHost);
            return std::nullopt;
        }
        if (recordPort == 0 || recordPort > 65535) {
            fail(error, AddressProblem::RecordPortRange);
            return std::nullopt;
        }
        address.host = std::string(hostText);
        address.port = static_cast<std::uint16_t>(recordPort);
        return address;
    }
    const std::string scheme = lowerCase(hostText.substr(0, separator));
    if (scheme == "onvif") {
        address.transport = Transport::Onvif;
        // The default port is set first, so a port in the authority can override it.
        address.port = kDefaultHttpPort;
    } else if (scheme == "rtsp") {
        address.transport = Transport::Rtsp;
        address.port = kDefaultRtspPort;
    } else {
        fail(error, AddressProblem::Scheme);
        return std::nullopt;
    }
    const std::string_view afterScheme = hostText.substr(separator + kSeparator.size());
    const auto slash = afterScheme.find('/');
    if (!parseAuthority(afterScheme.substr(0, slash), address, error)) {
        return std::nullopt;
    }
    const std::string_view path =
        slash == std::string_view::npos ? std::string_view{} : afterScheme.substr(slash);
    if (!std::all_of(path.begin(), path.end(), pathCharacter)) {
        fail(error, AddressProblem::PathCharacters);
        return std::nullopt;
    }
    if (path.empty() || path == "/") {
        address.path =
            address.transport == Transport::Onvif ? std::string(kDefaultDeviceServicePath) : std::string("/");
    } else {
        address.path = std::string(path);
    }
    return address;
}

} // namespace

std::optional<DeviceAddress> parseDeviceAddress(std::string_view hostText, std::uint32_t recordPort,
                                                AddressError error) {
    // The length is checked on the text as typed, before any parsing.
    if (hostText.size() > kMaxHostText) {
        fail(error, AddressProblem::TooLong);
        return std::nullopt;
    }
    return parseAddress(hostText, recordPort, error);
}

std::optional<DeviceAddress> parseCameraUrl(std::string_view url) {
    constexpr std::string_view http = "http://";
    constexpr std::string_view rtsp = "rtsp://";
    if (url.size() > 512) {
        return std::nullopt;
    }
    if (url.size() >= http.size() && platform::equalsIgnoreCase(url.substr(0, http.size()), http)) {
        return parseAddress("onvif://" + std::string(url.substr(http.size())), 0, nullptr);
    }
    if (url.size() >= rtsp.size() && platform::equalsIgnoreCase(url.substr(0, rtsp.size()), rtsp)) {
        return parseAddress(url, 0, nullptr);
    }
    return std::nullopt;
}

std::optional<DeviceAddress> parseServiceUrl(std::string_view url) {
    auto address = parseCameraUrl(url);
    // Only http URLs pass here; an rtsp one is refused.
    if (address && address->transport != Transport::Onvif) {
        return std::nullopt;
    }
    return address;
}

std::string DeviceAddress::serviceUrl() const {
    if (transport == Transport::Native) {
        return {};
    }
    const bool v6 = host.find(':') != std::string::npos;
    const std::string hostPart = v6 ? "[" + host + "]" : host;
    return std::string(transport == Transport::Onvif ? "http://" : "rtsp://") + hostPart + ":" +
           std::to_string(port) + path;
}

std::string hostText(const DeviceAddress& address) {
    if (address.transport == Transport::Native) {
        return address.host;
    }
    const bool v6 = address.host.find(':') != std::string::npos;
    std::string text = address.transport == Transport::Onvif ? "onvif://" : "rtsp://";
    text += v6 ? "[" + address.host + "]" : address.host;
    const std::uint16_t standardPort =
        address.transport == Transport::Onvif ? kDefaultHttpPort : kDefaultRtspPort;
    // The standard port and the default path are left out; parseAddress puts them back when the
    // text is parsed again.
    if (address.port != standardPort) {
        text += ":" + std::to_string(address.port);
    }
    if (!(address.transport == Transport::Onvif && address.path == kDefaultDeviceServicePath) &&
        address.path != "/") {
        text += address.path;
    }
    return text;
}

} // namespace onvif
