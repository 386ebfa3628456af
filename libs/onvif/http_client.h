// SOAP over HTTP to a camera's services, through libcurl. A call blocks its thread until the
// reply, a failure or its time limit; the reply is read up to kMaxMessageBytes and no further.
// Only plain http:// is spoken, redirects are not followed, and credentials go only as HTTP
// digest (never in the clear as basic authentication), for cameras that ask for it beside or in
// place of the WS-Security token.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

namespace onvif {

struct HttpOptions {
    std::chrono::milliseconds connectTimeout{3000};
    std::chrono::milliseconds timeout{10000}; // the whole call (a digest exchange included)
    // When set, no call goes on beyond it either (one limit for a series of calls).
    std::chrono::steady_clock::time_point deadline{};
    std::string user; // for HTTP digest; empty: none
    std::string password;
    const std::atomic<bool>* cancel = nullptr; // set: the call ends soon after, as failed
};

struct HttpResult {
    long status = 0;   // the HTTP status; 0 when no reply came
    std::string body;  // the reply's body (a SOAP fault comes with status 400 or 500)
    std::string error; // why no reply came, or the reply was cut; empty otherwise
    bool ok() const { return error.empty() && status != 0; }
};

// POSTs a SOAP 1.2 message.
HttpResult postSoap(const std::string& url, const std::string& message, const HttpOptions& options);

} // namespace onvif
