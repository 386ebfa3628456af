/*
 * Writes and reads the WS-Discovery messages of a LAN search on both sides, each built from
 * discoveryEnvelope's Action and MessageID header. The client sends probeMessage with an ID from
 * newMessageId and passes the same ID to readProbeMatches, which keeps only answers whose
 * RelatesTo is that ID. On the device side, readProbe returns a Probe's MessageID, and
 * probeMatchMessage echoes it in its RelatesTo. Scope texts are percent-encoded when written; when
 * read, they are decoded, bounded and made printable.
 */
#include "ws_discovery.h"

#include "device_address.h"
#include "onvif_text.h"
#include "platform/text_convert.h"
#include "soap.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <openssl/rand.h>

namespace onvif {

namespace {

constexpr const char* kAddressingNs = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
constexpr const char* kDiscoveryNs = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
constexpr const char* kNetworkNs = "http://www.onvif.org/ver10/network/wsdl";
constexpr const char* kProbeAction = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe";
constexpr const char* kProbeMatchesAction = "http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches";
constexpr std::string_view kNameScope = "onvif://www.onvif.org/name/";
constexpr std::string_view kHardwareScope = "onvif://www.onvif.org/hardware/";
// This bounds each endpoint, name or hardware text that is read, and an accepted Probe's message
// ID.
constexpr std::size_t kMaxText = 128;
constexpr std::size_t kMaxWords = 64; // scopes or addresses read from one match

// The white-space separated words of a list (scopes, addresses, types), at most kMaxWords.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> list;
    std::size_t at = 0;
    while (list.size() < kMaxWords) {
        // Runs of spaces, tabs and line ends separate words, and no word is returned empty: " a
        // b\n" gives "a" and "b". The views point into text, which must outlive them.
        at = text.find_first_not_of(" \t\r\n", at);
        if (at == std::string_view::npos) {
            break;
        }
        const auto end = text.find_first_of(" \t\r\n", at);
        list.push_back(text.substr(at, end == std::string_view::npos ? text.size() - at : end - at));
        at = end;
    }
    return list;
}

// A scope's text: only URL's unreserved characters stay as they are.
std::string scopeText(std::string_view text) {
    return percentEncoded(text, [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~';
    });
}

Envelope discoveryEnvelope(const char* action, const std::string& messageId) {
    Envelope e;
    e.declare("a", kAddressingNs);
    e.declare("d", kDiscoveryNs);
    e.declare("dn", kNetworkNs);
    pugi::xml_node h = e.header();
    pugi::xml_node a = h.append_child("a:Action");
    a.append_attribute("s:mustUnderstand") = "1";
    a.text() = action;
    h.append_child("a:MessageID").text() = messageId.c_str();
    return e;
}

} // namespace

std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Gives the value of the hex digit at that index, or -1 past the end or for any other
        // character, so a '%' near the end never reads beyond text.
        const auto hex = [&](std::size_t at) {
            const char c = at < text.size() ? text[at] : '\0';
            return std::isdigit(static_cast<unsigned char>(c)) != 0 ? c - '0'
                   : std::isxdigit(static_cast<unsigned char>(c)) != 0
                       ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                       : -1;
        };
        // "a%20b" becomes "a b"; "%zz" and a trailing "%4" are copied unchanged.
        if (text[i] == '%' && hex(i + 1) >= 0 && hex(i + 2) >= 0) {
            out += static_cast<char>(hex(i + 1) * 16 + hex(i + 2));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string newMessageId() {
    unsigned char b[16] = {};
    if (RAND_bytes(b, sizeof b) != 1) {
        // No randomness: the time and a counter still tell this probe from the others.
        static std::atomic<std::uint64_t> count{0};
        // When RAND_bytes fails, the clock's tick count and a process-wide counter fill the 16
        // bytes, so two calls in one tick still differ.
        const std::uint64_t parts[2] = {
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()), ++count};
        std::memcpy(b, parts, sizeof b);
    }
    // Overwriting these bits makes the text a well-formed random UUID whatever the source of b.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40); // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80); // RFC 4122 variant
    char text[64];
    std::snprintf(text, sizeof text,
                  "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

std::string probeMessage(const std::string& messageId) {
    Envelope e = discoveryEnvelope(kProbeAction, messageId);
    pugi::xml_node h = e.header();
    h.append_child("a:ReplyTo").append_child("a:Address").text() =
        "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous";
    pugi::xml_node to = h.append_child("a:To");
    to.append_attribute("s:mustUnderstand") = "1";
    to.text() = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
    // Only NetworkVideoTransmitter devices are asked for; dn is the prefix discoveryEnvelope
    // declares for the network namespace.
    e.body().append_child("d:Probe").append_child("d:Types").text() = "dn:NetworkVideoTransmitter";
    return e.text();
}

std::vector<DiscoveredCamera> readProbeMatches(std::string_view datagram, const std::string& messageId,
                                               std::string_view sender) {
    std::vector<DiscoveredCamera> cameras;
    const auto message = parseMessage(datagram);
    // With no parsed message, an empty node is searched, so relatesTo comes out empty and the
    // check below refuses it.
    const std::string relatesTo = textAt(message ? message->header : pugi::xml_node(), {"RelatesTo"});
    const std::vector<std::string_view> relation = words(relatesTo); // (without white space around it)
    // An answer counts only when its RelatesTo holds exactly one word equal to our probe's ID;
    // faults and unrelated answers give no cameras.
    if (!message || message->fault || relation.size() != 1 || relation.front() != messageId) {
        return cameras;
    }
    const pugi::xml_node matches = child(message->body, "ProbeMatches");
    // Children other than ProbeMatch are skipped, and reading stops at kMaxMatches cameras however
    // many matches follow.
    for (pugi::xml_node m = matches.first_child(); m && cameras.size() < kMaxMatches; m = m.next_sibling()) {
        if (localName(m.name()) != "ProbeMatch") {
            continue;
        }
        DiscoveredCamera camera;
        std::optional<DeviceAddress> service;
        const std::string xaddrs = textAt(m, {"XAddrs"}); // (the words below point into it)
        for (std::string_view xaddr : words(xaddrs)) {
            auto parsed = parseServiceUrl(xaddr);
            if (parsed && (sender.empty() || parsed->host == sender)) {
                service = std::move(parsed);
                break;
            }
            if (parsed && !service) {
                service = std::move(parsed);
                service->host = std::string(sender);
            }
        }
        if (!service) {
            continue; // no address we can reach it at
        }
        camera.host = service->host;
        camera.port = service->port;
        camera.path = service->path;
        camera.endpoint = shownText(textAt(m, {"EndpointReference", "Address"}), kMaxText);
        const std::string scopes = textAt(m, {"Scopes"});
        for (std::string_view scope : words(scopes)) {
            // Scopes are matched by their exact prefix, and other scopes are ignored; when several
            // name scopes appear, the last one is kept.
            if (scope.substr(0, kNameScope.size()) == kNameScope) {
                // (decoded, a name may hold anything: what is shown and logged is printable)
                camera.name = shownText(percentDecoded(scope.substr(kNameScope.size())), kMaxText);
            } else if (scope.substr(0, kHardwareScope.size()) == kHardwareScope) {
                camera.hardware = shownText(percentDecoded(scope.substr(kHardwareScope.size())), kMaxText);
            }
        }
        cameras.push_back(std::move(camera));
    }
    return cameras;
}

// Only an Action equal to the probe action is accepted. A datagram that does not parse gives an
// empty action and is refused here, before message is dereferenced.
std::optional<std::string> readProbe(std::string_view datagram) {
    const auto message = parseMessage(datagram);
    const std::string action = message ? textAt(message->header, {"Action"}) : std::string();
    if (action != kProbeAction) {
        return std::nullopt;
    }
    const pugi::xml_node probe = child(message->body, "Probe");
    if (!probe) {
        return std::nullopt;
    }
    const std::string typeList = textAt(probe, {"Types"});
    const std::vector<std::string_view> types = words(typeList);
    // An empty Types list asks for any device; otherwise one type whose local name is
    // NetworkVideoTransmitter is enough, whatever prefix it uses.
    bool wanted = types.empty();
    for (std::string_view type : types) {
        wanted = wanted || localName(type) == "NetworkVideoTransmitter";
    }
    std::string id = textAt(message->header, {"MessageID"});
    // The ID is echoed in the answer, so a probe with an empty ID, or one over kMaxText bytes,
    // gets no answer at all.
    if (!wanted || id.empty() || id.size() > kMaxText) {
        return std::nullopt;
    }
    return id;
}

std::string probeMatchMessage(const std::string& relatesTo, const std::string& endpoint,
                              const std::string& xaddr, const std::string& name,
                              const std::string& hardware) {
    // The answer gets its own fresh ID, while the probe's ID goes into RelatesTo, which
    // readProbeMatches checks.
    Envelope e = discoveryEnvelope(kProbeMatchesAction, newMessageId());
    pugi::xml_node h = e.header();
    h.append_child("a:RelatesTo").text() = relatesTo.c_str();
    h.append_child("a:To").text() = "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous";
    pugi::xml_node sequence = h.append_child("d:AppSequence");
    // InstanceId and MessageNumber are fixed at 1, so every answer carries the same sequence
    // position.
    sequence.append_attribute("InstanceId") = 1;
    sequence.append_attribute("MessageNumber") = 1;
    pugi::xml_node m = e.body().append_child("d:ProbeMatches").append_child("d:ProbeMatch");
    m.append_child("a:EndpointReference").append_child("a:Address").text() = endpoint.c_str();
    m.append_child("d:Types").text() = "dn:NetworkVideoTransmitter";
    // Name and hardware are percent-encoded so that a space in them cannot split the white-space
    // separated Scopes list; readProbeMatches decodes them again.
    const std::string scopes = "onvif://www.onvif.org/type/video_encoder " + std::string(kNameScope) +
                               scopeText(name) + " " + std::string(kHardwareScope) + scopeText(hardware);
    m.append_child("d:Scopes").text() = scopes.c_str();
    m.append_child("d:XAddrs").text() = xaddr.c_str();
    m.append_child("d:MetadataVersion").text() = "1";
    return e.text();
}

} // namespace onvif
