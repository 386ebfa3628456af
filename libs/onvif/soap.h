// SOAP 1.2 envelopes of the ONVIF services: building a request (with a UsernameToken in its
// security header) and reading a reply or a request. Elements are found by their local names, so
// whatever prefixes a peer chose for its namespaces do not matter. A text that is too large, not
// XML or not an envelope is refused; no DTD is read and no entity but XML's own is expanded.
#pragma once

#include "username_token.h"

#include <functional>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace onvif {

// Namespaces of the messages.
inline constexpr const char* kSoapNs = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr const char* kDeviceNs = "http://www.onvif.org/ver10/device/wsdl";
inline constexpr const char* kMediaNs = "http://www.onvif.org/ver10/media/wsdl";
inline constexpr const char* kSchemaNs = "http://www.onvif.org/ver10/schema";
inline constexpr const char* kPtzNs = "http://www.onvif.org/ver20/ptz/wsdl";
inline constexpr const char* kImagingNs = "http://www.onvif.org/ver20/imaging/wsdl";
inline constexpr const char* kEventsNs = "http://www.onvif.org/ver10/events/wsdl";
inline constexpr const char* kSearchNs = "http://www.onvif.org/ver10/search/wsdl";
inline constexpr const char* kReplayNs = "http://www.onvif.org/ver10/replay/wsdl";
inline constexpr const char* kRecordingNs = "http://www.onvif.org/ver10/recording/wsdl";
inline constexpr const char* kWsseNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr const char* kWsuNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";

inline constexpr const char* kWsnNs = "http://docs.oasis-open.org/wsn/b-2";
inline constexpr const char* kWsaNs = "http://www.w3.org/2005/08/addressing";

// Texts read from a message are cut to this many bytes (at a character boundary).
constexpr std::size_t kMaxTextBytes = 256;

// The largest reply or request read (a camera's profiles take a few tens of kilobytes).
constexpr std::size_t kMaxMessageBytes = 1u << 20;

// A request being built: add the operation's element to body() (prefixes as declared by
// declare()), then text().
class Envelope {
public:
    Envelope();
    // Declares xmlns:prefix on the envelope.
    void declare(const char* prefix, const char* ns);
    pugi::xml_node header();
    pugi::xml_node body() { return body_; }
    void addSecurity(const UsernameToken& token);
    std::string text() const;

private:
    pugi::xml_document doc_;
    pugi::xml_node envelope_;
    pugi::xml_node header_;
    pugi::xml_node body_;
};

struct Fault {
    std::string
        code; // the Subcode's value when there is one (for example "ter:NotAuthorized"), else the Code's
    std::string reason;
};

// A request of the client's: the operation's element (a prefixed name: tds, trt, tt, tptz, timg,
// tev, tse, trp, trc, wsnt and wsa are declared) filled by `fill`, with the token's security header when
// given.
std::string request(const char* operation, const UsernameToken* token,
                    const std::function<void(pugi::xml_node)>& fill = {});

// A message read: its header and body, and the fault when the body holds one.
struct Message {
    std::unique_ptr<pugi::xml_document> doc;
    pugi::xml_node header; // may be empty
    pugi::xml_node body;
    std::optional<Fault> fault;
};

// The message in a text, or nothing with the reason in *error.
std::optional<Message> parseMessage(std::string_view text, std::string* error = nullptr);

// The reply's element of that local name in the body; empty, with the reason, for a fault or a
// body without it.
pugi::xml_node replyElement(const Message& reply, std::string_view name, std::string* error);

// The local part of an element's or a value's name ("tt:Profiles" -> "Profiles").
std::string_view localName(std::string_view qualifiedName);
// The first child element with that local name; an empty node when none.
pugi::xml_node child(pugi::xml_node node, std::string_view local);
// The first element with that local name at any depth below node; empty when none.
pugi::xml_node descendant(pugi::xml_node node, std::string_view local);
// The first child's text along a path of local names, or "" ("Capabilities/Media/XAddr").
std::string textAt(pugi::xml_node node, std::initializer_list<std::string_view> path);
// An attribute by its local name ("token"); empty when none.
pugi::xml_attribute attribute(pugi::xml_node node, std::string_view local);

// The token of a request's security header (device side), or nothing when it has none.
std::optional<UsernameToken> securityToken(const Message& message);

} // namespace onvif
