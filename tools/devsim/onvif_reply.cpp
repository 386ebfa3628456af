/*
 * Builds the SOAP text of devsim's ONVIF replies. replyText declares every service namespace on a
 * fresh envelope, lets the caller fill it and serialises it; empty and fault are built on top of
 * it.
 */
#include "onvif_reply.h"

namespace devsim {

std::string replyText(const std::function<void(onvif::Envelope&)>& fill) {
    onvif::Envelope e;
    e.declare("tds", onvif::kDeviceNs);
    e.declare("trt", onvif::kMediaNs);
    e.declare("tt", onvif::kSchemaNs);
    e.declare("tptz", onvif::kPtzNs);
    e.declare("timg", onvif::kImagingNs);
    e.declare("tev", onvif::kEventsNs);
    e.declare("tse", onvif::kSearchNs);
    e.declare("trp", onvif::kReplayNs);
    e.declare("trc", onvif::kRecordingNs);
    e.declare("wsnt", onvif::kWsnNs);
    e.declare("wsa", onvif::kWsaNs);
    e.declare("tns1", "http://www.onvif.org/ver10/topics");
    fill(e);
    return e.text();
}

// Status 200 with a single empty child in the body, named exactly as the caller passes it, prefix
// included.
OnvifReply empty(const char* element) {
    return {200, replyText([&](onvif::Envelope& e) { e.body().append_child(element); })};
}

// The ter prefix is declared only in faults, and the code and subcode texts are written as given,
// so a prefixed code relies on the prefixes declared here.
OnvifReply fault(int status, const char* code, const char* subcode, const char* reason) {
    OnvifReply r;
    r.status = status;
    r.body = replyText([&](onvif::Envelope& e) {
        e.declare("ter", "http://www.onvif.org/ver10/error");
        pugi::xml_node f = e.body().append_child("s:Fault");
        pugi::xml_node c = f.append_child("s:Code");
        c.append_child("s:Value").text() = code;
        c.append_child("s:Subcode").append_child("s:Value").text() = subcode;
        pugi::xml_node text = f.append_child("s:Reason").append_child("s:Text");
        text.append_attribute("xml:lang") = "en";
        text.text() = reason;
    });
    return r;
}

} // namespace devsim
