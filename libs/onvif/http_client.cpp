/*
 * Sends SOAP over HTTP with libcurl. postSoap fixes one deadline for the whole call and runs
 * perform once without HTTP authentication, then again with digest when the camera answers 401 and
 * a user is set. Each perform uses a fresh easy handle, collects the body through onData into a
 * Transfer capped at kMaxMessageBytes, and polls the cancel flag from onProgress. initCurl runs
 * the library's global setup once before any handle is made.
 */
#include "http_client.h"

#include "soap.h"

#include <algorithm>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace onvif {

namespace {

// Shared by both callbacks through libcurl's user pointers; it lives on perform's stack for the
// whole of curl_easy_perform.
struct Transfer {
    std::string body;
    bool tooLarge = false;
    const std::atomic<bool>* cancel = nullptr;
};

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // Returning fewer bytes than given makes libcurl end the transfer with an error; tooLarge lets
    // perform tell that apart from other failures.
    if (t->body.size() + bytes > kMaxMessageBytes) {
        t->tooLarge = true;
        return 0; // ends the transfer
    }
    t->body.append(data, bytes);
    return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* t = static_cast<const Transfer*>(user);
    // A nonzero return aborts with CURLE_ABORTED_BY_CALLBACK, which perform reports as
    // "cancelled"; the flag takes effect at the next progress call.
    return t->cancel != nullptr && t->cancel->load() ? 1 : 0;
}

void initCurl() {
    static std::once_flag once;
    // call_once keeps curl_global_init to a single run even when first calls come from several
    // threads at once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One exchange; with digest, answering the camera's challenge.
HttpResult perform(const std::string& url, const std::string& message, const HttpOptions& options,
                   bool digest, std::chrono::steady_clock::time_point deadline) {
    HttpResult result;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The time left is truncated to whole milliseconds; with none left, no request is made and
    // status stays 0.
    if (left <= std::chrono::milliseconds(0)) {
        result.error = "no time left";
        return result;
    }
    // The handles free the easy handle and header list on every return path, after the transfer
    // that uses them.
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, "Content-Type: application/soap+xml; charset=utf-8"), curl_slist_free_all);
    if (!curl || !headers) {
        result.error = "out of memory";
        return result;
    }
    Transfer transfer;
    transfer.cancel = options.cancel;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    // Only http is allowed, and a redirect is not followed: its reply comes back as is, with its
    // 3xx status.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L); // a cancelled call does not wait for a name server
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");   // a camera on the LAN is never behind the user's proxy
    // The connect limit never exceeds the time left, and the whole transfer is limited to that
    // time.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::min(options.connectTimeout, left).count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl reads the body from message without copying, which is fine because message outlives
    // curl_easy_perform; the explicit size lets any bytes through.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, message.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(message.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    // Progress reporting must be on for onProgress, and so cancellation, to be called at all.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    if (digest) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_DIGEST);
        curl_easy_setopt(c, CURLOPT_USERNAME, options.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, options.password.c_str());
    }
    const CURLcode code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
    // An oversize reply is checked first because its abort also shows as a libcurl error code; the
    // partial body is kept either way.
    if (transfer.tooLarge) {
        result.error = "the reply is larger than 1 MiB";
    } else if (code != CURLE_OK) {
        result.error = code == CURLE_ABORTED_BY_CALLBACK ? "cancelled" : curl_easy_strerror(code);
    }
    result.body = std::move(transfer.body);
    return result;
}

} // namespace

HttpResult postSoap(const std::string& url, const std::string& message, const HttpOptions& options) {
    initCurl();
    // First without HTTP authentication: most cameras take the message's own token, and libcurl
    // sends no body in a request that only opens a digest exchange. A camera that asks for
    // digest gets it in a second exchange.
    auto deadline = std::chrono::steady_clock::now() + options.timeout;
    // A default-constructed time_point means no shared deadline; otherwise the earlier limit wins.
    if (options.deadline != std::chrono::steady_clock::time_point{}) {
        deadline = std::min(deadline, options.deadline);
    }
    HttpResult result = perform(url, message, options, false, deadline);
    // The digest exchange runs only after a real 401 reply and shares the deadline, so it gets
    // just the time the first exchange left.
    if (result.ok() && result.status == 401 && !options.user.empty()) {
        result = perform(url, message, options, true, deadline);
    }
    return result;
}

} // namespace onvif
