// The messages of RTSP as the guard between our clients and a camera reads them: where one ends
// in a stream of bytes (interleaved packets too), its lines and headers, and a session
// description cut to the tracks a client sets up. Bounds: a head of 16 KiB, a body of 64 KiB.
#pragma once

#include "platform/text_convert.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hl::rtsp {

constexpr std::size_t kMaxHead = 16 * 1024;
constexpr std::size_t kMaxBody = 64 * 1024;

// A request or an answer: its first line, its headers in their order, its body.
struct Message {
    std::string firstLine;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    const std::string* header(std::string_view name) const {
        for (const auto& [n, v] : headers) {
            if (platform::equalsIgnoreCase(n, name)) {
                return &v;
            }
        }
        return nullptr;
    }
    void remove(std::string_view name) {
        std::erase_if(headers, [&](const auto& h) { return platform::equalsIgnoreCase(h.first, name); });
    }
    std::string text() const {
        std::string out = firstLine + "\r\n";
        for (const auto& [n, v] : headers) {
            out += n + ": " + v + "\r\n";
        }
        if (!body.empty() && header("Content-Length") == nullptr) {
            out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        }
        return out + "\r\n" + body;
    }
};

// The length of the whole interleaved packet or message at the front of `in` once its head is
// there (it may be longer than `in` while the rest is coming), 0 before; nullopt when it cannot be
// one within the bounds (a head with a CR or LF alone, a line that is not a header, more than one
// Content-Length).
std::optional<std::size_t> wholeLength(std::string_view in);

// The message of a whole one (as wholeLength measured it).
Message parse(const std::string& whole);

// The status of an answer's first line, "RTSP/1.x NNN reason", written exactly so; nothing else is
// an answer.
std::optional<int> answerStatus(std::string_view firstLine);

// A request's first line, "METHOD URI RTSP/1.x" with single spaces, a method of letters, digits,
// '_' or '-' and a URI without white space or controls; nothing else is a request.
struct RequestLine {
    std::string method;
    std::string uri;
};
std::optional<RequestLine> requestLine(std::string_view firstLine);

// The server an rtsp:// URL names, as "host:port" (the host in lower case, port 554 when none is
// given); empty when the text is no such URL.
std::string serverOf(std::string_view url);

// A session description with, of its media, only the first video, the first sound the camera
// sends and the first it takes (a back-channel): a camera that lists a thousand tracks gets at
// most three set up and probed.
std::string withFirstTracks(const std::string& sdp);

// A range in clock time (ONVIF's replay) from and to milliseconds since 1970:
// "clock=20261215T080000.250Z-20261215T081500Z" (whole seconds without a fraction).
std::string clockRange(std::int64_t startMs, std::int64_t endMs);
// The start of a Range header's clock range ("clock=…-…", a fraction of a second allowed) in
// milliseconds since 1970; nothing for another range or a time that is not one.
std::optional<std::int64_t> clockRangeStart(std::string_view value);

} // namespace hl::rtsp
