// The SOAP replies of devsim's ONVIF services: an envelope with every namespace the services
// use declared, filled by the caller, and a fault.
#pragma once

#include "soap.h"

#include <functional>
#include <string>

namespace devsim {

struct OnvifReply {
    int status = 200;
    std::string body;
};

std::string replyText(const std::function<void(onvif::Envelope&)>& fill);
// A reply with only the operation's (empty) response element.
OnvifReply empty(const char* element);
OnvifReply fault(int status, const char* code, const char* subcode, const char* reason);

} // namespace devsim
