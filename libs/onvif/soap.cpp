/*
 * Builds SOAP requests and reads SOAP replies with pugixml. Envelope owns a document holding
 * Envelope and Body, adds a Header on demand and writes a WS-Security UsernameToken whose fields
 * the caller computed. request() declares every prefix, signs when given a token, and lets a
 * callback fill the operation element. parseMessage bounds, parses and splits a reply into header,
 * body and any fault. The lookup helpers match elements and attributes by local name alone, so any
 * prefix a device uses is accepted.
 */
#include "soap.h"

#include "onvif_text.h"

#include <sstream>

namespace onvif {

namespace {

constexpr const char* kDigestType =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
constexpr const char* kBase64Type =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";

} // namespace

Envelope::Envelope() {
    // envelope_ and body_ are handles into doc_, kept so that later calls append to the same
    // nodes.
    envelope_ = doc_.append_child("s:Envelope");
    envelope_.append_attribute("xmlns:s") = kSoapNs;
    body_ = envelope_.append_child("s:Body");
}

void Envelope::declare(const char* prefix, const char* ns) {
    envelope_.append_attribute((std::string("xmlns:") + prefix).c_str()) = ns;
}

pugi::xml_node Envelope::header() {
    // The Header is made on the first call and placed before Body, as SOAP orders them. Later
    // calls reuse it.
    if (!header_) {
        header_ = envelope_.insert_child_before("s:Header", body_);
    }
    return header_;
}

void Envelope::addSecurity(const UsernameToken& token) {
    pugi::xml_node security = header().append_child("wsse:Security");
    security.append_attribute("s:mustUnderstand") = "1";
    security.append_attribute("xmlns:wsse") = kWsseNs;
    security.append_attribute("xmlns:wsu") = kWsuNs;
    pugi::xml_node t = security.append_child("wsse:UsernameToken");
    // The digest, nonce and creation time are written as given; nothing is computed here.
    t.append_child("wsse:Username").text() = token.user.c_str();
    pugi::xml_node password = t.append_child("wsse:Password");
    password.append_attribute("Type") = kDigestType;
    password.text() = token.digest.c_str();
    pugi::xml_node nonce = t.append_child("wsse:Nonce");
    nonce.append_attribute("EncodingType") = kBase64Type;
    nonce.text() = token.nonceBase64.c_str();
    t.append_child("wsu:Created").text() = token.created.c_str();
}

std::string Envelope::text() const {
    std::ostringstream out;
    // The output is raw, with no indentation and no declaration, and the declaration naming UTF-8
    // is prepended by hand.
    doc_.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return R"(<?xml version="1.0" encoding="UTF-8"?>)" + out.str();
}

std::string request(const char* operation, const UsernameToken* token,
                    const std::function<void(pugi::xml_node)>& fill) {
    Envelope e;
    // Every prefix any operation may use is declared on the envelope, so the operation name and
    // fill's children can use them as they stand.
    e.declare("tds", kDeviceNs);
    e.declare("trt", kMediaNs);
    e.declare("tt", kSchemaNs);
    e.declare("tptz", kPtzNs);
    e.declare("timg", kImagingNs);
    e.declare("tev", kEventsNs);
    e.declare("tse", kSearchNs);
    e.declare("trp", kReplayNs);
    e.declare("trc", kRecordingNs);
    e.declare("wsnt", kWsnNs);
    e.declare("wsa", kWsaNs);
    if (token != nullptr) {
        e.addSecurity(*token);
    }
    pugi::xml_node op = e.body().append_child(operation);
    // When fill is empty, the operation element stays empty.
    if (fill) {
        fill(op);
    }
    return e.text();
}

pugi::xml_node replyElement(const Message& reply, std::string_view name, std::string* error) {
    // A fault is reported ahead of any looked-for element, and the result is then a null node. The
    // fault's code and reason are bounded before going into the error text.
    if (reply.fault) {
        fail(error, "the device answered with a fault: " + bounded(reply.fault->code, kMaxTextBytes) + " " +
                        bounded(reply.fault->reason, kMaxTextBytes));
        return {};
    }
    // Only a direct child of Body is matched. When it is missing, the null node returned is what
    // the caller tests.
    const pugi::xml_node element = child(reply.body, name);
    if (!element) {
        fail(error, "the reply has no " + std::string(name));
    }
    return element;
}

std::string_view localName(std::string_view qualifiedName) {
    const auto colon = qualifiedName.rfind(':');
    // The namespace itself is never checked: "s:Body" gives "Body", and a name without a colon is
    // returned whole.
    return colon == std::string_view::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

pugi::xml_node child(pugi::xml_node node, std::string_view local) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        // Text and comment nodes are skipped, and the first match is returned.
        if (c.type() == pugi::node_element && localName(c.name()) == local) {
            return c;
        }
    }
    return {};
}

pugi::xml_node descendant(pugi::xml_node node, std::string_view local) {
    // Unlike child, this searches depth-first through the whole subtree below node.
    return node.find_node(
        [&](pugi::xml_node n) { return n.type() == pugi::node_element && localName(n.name()) == local; });
}

// A missing step gives an empty string, which cannot be told apart from an empty element.
std::string textAt(pugi::xml_node node, std::initializer_list<std::string_view> path) {
    for (std::string_view step : path) {
        node = child(node, step);
        if (!node) {
            return {};
        }
    }
    return node.text().get();
}

pugi::xml_attribute attribute(pugi::xml_node node, std::string_view local) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        if (localName(a.name()) == local) {
            return a;
        }
    }
    return {};
}

std::optional<Message> parseMessage(std::string_view text, std::string* error) {
    if (text.size() > kMaxMessageBytes) {
        fail(error, "the message is larger than 1 MiB");
        return std::nullopt;
    }
    Message m;
    // The document is held through a pointer so the node handles kept in the Message stay valid
    // when the Message is moved.
    m.doc = std::make_unique<pugi::xml_document>();
    // The default options read no DOCTYPE and expand only XML's own entities.
    const pugi::xml_parse_result parsed =
        m.doc->load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        fail(error, std::string("not XML: ") + parsed.description());
        return std::nullopt;
    }
    const pugi::xml_node envelope = m.doc->document_element();
    if (localName(envelope.name()) != "Envelope") {
        fail(error, "not a SOAP envelope");
        return std::nullopt;
    }
    m.header = child(envelope, "Header");
    m.body = child(envelope, "Body");
    if (!m.body) {
        fail(error, "the envelope has no body");
        return std::nullopt;
    }
    if (const pugi::xml_node fault = child(m.body, "Fault")) {
        Fault f;
        const pugi::xml_node code = child(fault, "Code");
        std::string value = textAt(code, {"Value"});
        // The most specific subcode names the fault.
        for (pugi::xml_node sub = child(code, "Subcode"); sub; sub = child(sub, "Subcode")) {
            if (const std::string v = textAt(sub, {"Value"}); !v.empty()) {
                value = v;
            }
        }
        // Without a SOAP 1.2 Code Value, the SOAP 1.1 faultcode is used, and likewise faultstring
        // stands in for Reason/Text.
        f.code = value.empty() ? textAt(fault, {"faultcode"}) : value; // (SOAP 1.1 too)
        f.reason = textAt(fault, {"Reason", "Text"});
        if (f.reason.empty()) {
            f.reason = textAt(fault, {"faultstring"});
        }
        m.fault = std::move(f);
    }
    return m;
}

std::optional<UsernameToken> securityToken(const Message& message) {
    // child on a null node yields a null node, so a reply without a Header or Security block
    // simply gives nothing.
    const pugi::xml_node token = child(child(message.header, "Security"), "UsernameToken");
    if (!token) {
        return std::nullopt;
    }
    UsernameToken t;
    // Missing fields come out empty, and nothing is verified here.
    t.user = textAt(token, {"Username"});
    t.digest = textAt(token, {"Password"});
    t.nonceBase64 = textAt(token, {"Nonce"});
    t.created = textAt(token, {"Created"});
    return t;
}

} // namespace onvif
