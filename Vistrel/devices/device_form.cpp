/*
 * Turns a device record into the add/modify form's fields and back, and checks those fields. When
 * a record's host holds an ONVIF or RTSP URL, showAddress splits it into protocol, host, port and
 * path. Going back, addressUrl rebuilds a URL from the fields, and recordHost puts it through the
 * ONVIF address parser to get the text stored in the record. checkForm runs its checks in a fixed
 * order and reports only the first failure. deviceEndpoint gives a case-insensitive key for
 * spotting two records that reach the same device.
 */
#include "Vistrel/devices/device_form.h"

#include "common/connect_params.h"
#include "device_address.h"
#include "onvif_text.h"
#include "platform/text_convert.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>

namespace vistrel {

namespace {

bool isStandard(const DeviceForm& f);
std::string addressUrl(const DeviceForm& f);

// The form's address fields for a camera's URL.
void showAddress(DeviceForm& f, const onvif::DeviceAddress& a) {
    f.protocol = a.transport == onvif::Transport::Onvif ? DeviceProtocol::Onvif : DeviceProtocol::Rtsp;
    // An IPv6 host gets brackets, so "fe80::1" is shown as "[fe80::1]".
    const std::string host = a.host.find(':') != std::string::npos ? "[" + a.host + "]" : a.host;
    f.port = std::to_string(a.port);
    f.p2p = false;
    if (f.protocol == DeviceProtocol::Rtsp) {
        // An RTSP stream's path stays in the host field, with a bare "/" dropped. An ONVIF camera
        // keeps its path separately, and only when it is not the default device service path.
        f.host = host + (a.path == "/" ? std::string() : a.path);
        f.path.clear();
    } else {
        f.host = host;
        f.path = a.path == onvif::kDefaultDeviceServicePath ? std::string() : a.path;
    }
}

// Our devices' host: a host name or IPv4 address (letters, digits, '-' and '.', beginning with
// neither), or an IPv6 address; nothing else (no spaces, no port, no letters a host cannot have).
onvif::AddressProblem plainHostProblem(const std::string& host) {
    // Any colon means IPv6 here, since a port is not allowed in this field; the address must parse
    // with inet_pton.
    if (host.find(':') != std::string::npos) {
        in6_addr address{};
        return inet_pton(AF_INET6, host.c_str(), &address) == 1 ? onvif::AddressProblem::None
                                                                : onvif::AddressProblem::Ipv6Invalid;
    }
    const bool characters = std::all_of(host.begin(), host.end(), [](unsigned char c) {
        // Underscore is accepted as well. Callers pass a non-empty host, which front() relies on.
        return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_';
    });
    return characters && host.front() != '-' && host.front() != '.' ? onvif::AddressProblem::None
                                                                    : onvif::AddressProblem::HostCharacters;
}

bool isStandard(const DeviceForm& f) {
    // A device counts as the standard transport when ONVIF or RTSP is chosen, or when our
    // protocol's host field holds a URL.
    return f.protocol != DeviceProtocol::Ours || onvif::isUrlHost(onvif::trimmed(f.host));
}

// A camera's address as a URL: what was typed when it is one, else made of the fields (the
// port only when it is not the protocol's usual one).
std::string addressUrl(const DeviceForm& f) {
    const std::string host = onvif::trimmed(f.host);
    if (onvif::isUrlHost(host)) {
        return host;
    }
    // The host (an IPv6 address in brackets or not), then the path.
    const bool bracketed = !host.empty() && host.front() == '[';
    const auto hostEnd = bracketed ? host.find(']') : host.find('/');
    const auto split = bracketed && hostEnd != std::string::npos ? hostEnd + 1 : hostEnd;
    std::string name = host.substr(0, split);
    const std::string rest = split == std::string::npos ? std::string() : host.substr(split);
    if (!bracketed && name.find(':') != std::string::npos) {
        name = "[" + name + "]";
    }
    const std::string port = onvif::trimmed(f.port);
    // RTSP takes only the path typed after the host. ONVIF uses a typed path when there is one,
    // else the form's kept service path.
    const std::string path = f.protocol == DeviceProtocol::Rtsp ? rest : (rest.empty() ? f.path : rest);
    return (f.protocol == DeviceProtocol::Onvif ? "onvif://" : "rtsp://") + name +
           (port == defaultPort(f.protocol) ? std::string() : ":" + port) + path;
}

} // namespace

std::string defaultPort(DeviceProtocol protocol) {
    switch (protocol) {
    case DeviceProtocol::Onvif:
        return std::to_string(onvif::kDefaultHttpPort);
    case DeviceProtocol::Rtsp:
        return std::to_string(onvif::kDefaultRtspPort);
    case DeviceProtocol::Ours:
        break;
    }
    // Our protocol's usual port.
    return "81";
}

DeviceForm DeviceForm::ofRecord(const vs::DeviceRecord& r) {
    DeviceForm f;
    f.name = platform::fieldText(r.name);
    f.host = platform::fieldText(r.host);
    f.port = std::to_string(r.port);
    f.user = platform::fieldText(r.user);
    f.password = platform::fieldText(r.password);
    f.did = platform::fieldText(r.did);
    f.p2p = r.p2p == 1;
    f.videoType = r.videoType;
    if (onvif::isUrlHost(f.host)) {
        // The record's own port is the default for a URL that names none. A URL that does not
        // parse leaves the fields as ofRecord copied them.
        if (const auto address = onvif::parseDeviceAddress(f.host, r.port)) {
            showAddress(f, *address);
        }
        // (a URL that names no camera is shown as it stands, to be mended)
    }
    return f;
}

DeviceForm DeviceForm::ofSearchResult(const std::string& name, const std::string& host,
                                      const std::string& port, const std::string& did) {
    DeviceForm f;
    f.name = name;
    f.host = host;
    f.port = port;
    f.user = "admin";
    f.did = did;
    f.p2p = false; // its answer gives its address: that is where it is reached
    // Only a URL address is parsed, with no default port. An ONVIF answer's device ID is cleared
    // because such a camera is reached at its address.
    if (const auto address = onvif::isUrlHost(host) ? onvif::parseDeviceAddress(host, 0) : std::nullopt) {
        showAddress(f, *address); // an ONVIF camera's answer
        f.did.clear();
    }
    return f;
}

std::optional<std::string> recordHost(const DeviceForm& f, onvif::AddressProblem* problem) {
    if (!isStandard(f)) {
        // Our protocol with a plain host stores the host untrimmed, exactly as typed.
        return f.host;
    }
    const auto address = onvif::parseDeviceAddress(addressUrl(f), 0, {nullptr, problem});
    if (!address) {
        return std::nullopt;
    }
    return onvif::hostText(*address);
}

// Keeps the form's host limit in step with the connection parameters' host buffer, which has one
// byte more for the NUL.
static_assert(kHostBytes + 1 == sizeof(ConnectParams{}.host),
              "a host the form takes is one a connection carries");

FormCheck checkForm(const DeviceForm& f) {
    const struct {
        FormField field;
        const std::string& text;
        std::size_t limit;
    } fields[] = {{FormField::Name, f.name, kNameBytes},
                  {FormField::Host, f.host, kHostBytes},
                  {FormField::User, f.user, kUserBytes},
                  {FormField::Password, f.password, kPasswordBytes},
                  {FormField::Did, f.did, kDidBytes}};
    const bool standard = isStandard(f);
    for (const auto& field : fields) {
        // A standard host is exempt here because its length is checked later as a whole URL,
        // against kMaxHostText.
        if (field.text.size() > field.limit && !(standard && field.field == FormField::Host)) {
            return {FormCheck::TooLong, field.field, field.limit, {}};
        }
    }
    if (!platform::wholeNumber(f.port, kFirstPort, kLastPort)) {
        return {FormCheck::PortRange, FormField::Port, 0, {}};
    }
    // The order of checks decides which problem is reported: lengths, port, plain-host characters,
    // URL length and parse, then missing name, user, device ID and host.
    if (!standard && !f.p2p && !f.host.empty()) { // (a P2P device's host is greyed, never used)
        if (const auto problem = plainHostProblem(f.host); problem != onvif::AddressProblem::None) {
            return {FormCheck::BadAddress, FormField::Host, 0, problem};
        }
    }
    if (standard && !onvif::trimmed(f.host).empty()) {
        if (addressUrl(f).size() > onvif::kMaxHostText) {
            return {FormCheck::AddressTooLong, FormField::Host, onvif::kMaxHostText, {}};
        }
        onvif::AddressProblem problem = onvif::AddressProblem::None;
        if (!recordHost(f, &problem)) {
            return {FormCheck::BadAddress, FormField::Host, 0, problem};
        }
    }
    if (f.name.empty()) {
        return {FormCheck::Missing, FormField::Name, 0, {}};
    }
    // (a plain RTSP stream may be open to anyone)
    const std::string host = onvif::trimmed(f.host);
    const bool rtsp = f.protocol == DeviceProtocol::Rtsp ||
                      (host.size() >= 7 && platform::equalsIgnoreCase(host.substr(0, 7), "rtsp://"));
    if (f.user.empty() && !rtsp) {
        return {FormCheck::Missing, FormField::User, 0, {}};
    }
    if (!standard && f.p2p && f.did.empty()) {
        return {FormCheck::Missing, FormField::Did, 0, {}};
    }
    // The host is required for every device except a P2P device of our protocol.
    if ((standard || !f.p2p) && onvif::trimmed(f.host).empty()) {
        return {FormCheck::Missing, FormField::Host, 0, {}};
    }
    return {};
}

std::string deviceEndpoint(const vs::DeviceRecord& r) {
    if (r.p2p == 1) {
        // A P2P device is keyed by its device ID, kept as it is.
        return "did:" + platform::fieldText(r.did);
    }
    std::string host = platform::fieldText(r.host);
    std::uint32_t port = r.port;
    if (onvif::isUrlHost(host)) {
        if (const auto address = onvif::parseDeviceAddress(host, r.port)) {
            host = (address->transport == onvif::Transport::Onvif ? "onvif:" : "rtsp:") + address->host;
            port = address->port;
        }
    }
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    return host + ":" + std::to_string(port);
}

vs::DeviceRecord recordOf(const DeviceForm& f) {
    vs::DeviceRecord r = vs::zeroRecord();
    const bool standard = isStandard(f);
    // If the URL cannot be made, the typed host is stored; callers are expected to have passed
    // checkForm first.
    platform::copyUtf8ToField(r.host, recordHost(f).value_or(f.host));
    platform::copyUtf8ToField(r.name, f.name);
    // A port outside 1..65534 falls back to 80.
    r.port = static_cast<std::uint16_t>(platform::wholeNumber(f.port, kFirstPort, kLastPort).value_or(80));
    platform::copyUtf8ToField(r.user, f.user);
    platform::copyUtf8ToField(r.password, f.password);
    r.videoType = f.videoType;
    r.p2p = f.p2p && !standard ? 1 : 0; // (a camera of the standard transport is reached at its address)
    // A standard-transport device keeps no device ID and is never P2P.
    platform::copyUtf8ToField(r.did, standard ? std::string() : f.did);
    return r;
}

} // namespace vistrel
