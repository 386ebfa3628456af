/*
 * Frames and checks RTSP traffic strictly, then helps rewrite it. wholeLength cuts a byte stream
 * into interleaved packets or whole messages and rejects any head that another reader could split
 * differently; parse then splits a message it accepted into first line, headers and body, and
 * relies on that check having passed. answerStatus and requestLine accept only exact first lines,
 * and serverOf gives a lowercased host:port to compare servers. withFirstTracks trims a session
 * description, and clockRange and clockRangeStart write and read the clock ranges of a replay.
 */
#include "rtsp_message.h"

#include "device_address.h"
#include "onvif_text.h"
#include "platform/local_time.h"
#include "recording_span.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace hl::rtsp {

namespace {

bool digit(char c) {
    return c >= '0' && c <= '9';
}

bool tokenCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || digit(c) || c == '_' || c == '-';
}

bool version(std::string_view text) {
    return text.size() == 8 && text.substr(0, 7) == "RTSP/1." && digit(text[7]);
}

std::string_view withoutLeadingBlanks(std::string_view line) {
    const auto first = line.find_first_not_of(" \t\r\v\f");
    return first == std::string_view::npos ? std::string_view{} : line.substr(first);
}

} // namespace

// Zero means too few bytes to tell yet, nullopt means the bytes can never be a message, and any
// other value is the full length. An interleaved packet is '$', a channel byte and a big-endian
// 16-bit length, so a length of 0x01 0x02 gives 4 + 258 = 262.
std::optional<std::size_t> wholeLength(std::string_view in) {
    if (in.empty()) {
        return 0;
    }
    if (in[0] == '$') {
        if (in.size() < 4) {
            return 0;
        }
        return 4 + (static_cast<std::size_t>(static_cast<unsigned char>(in[2])) << 8 |
                    static_cast<unsigned char>(in[3]));
    }
    const std::size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos) {
        // Without a blank line yet, more than kMaxHead bytes can never become an acceptable head,
        // so waiting for more is pointless.
        return in.size() > kMaxHead ? std::nullopt : std::optional<std::size_t>(0);
    }
    if (end > kMaxHead) {
        return std::nullopt;
    }
    // Lines end with CR LF and nothing else: a lone CR or LF would be a line break to one reader
    // and part of a value to another.
    for (std::size_t i = 0; i < end + 4; ++i) {
        if ((in[i] == '\r' && in[i + 1] != '\n') || (in[i] == '\n' && (i == 0 || in[i - 1] != '\r'))) {
            return std::nullopt;
        }
    }
    std::size_t body = 0;
    bool lengthSeen = false;
    // Starts after the first line, which is checked later by answerStatus or requestLine, and
    // walks each header line up to the blank line.
    for (std::size_t at = in.find("\r\n") + 2; at < end;) {
        const std::size_t next = in.find("\r\n", at);
        const std::string_view line(in.data() + at, next - at);
        const std::size_t colon = line.find(':');
        // A header's name is a token right before its colon: a line that is anything else (one
        // that begins with '$', a name with a space before the colon) reads differently elsewhere.
        if (colon == 0 || colon == std::string_view::npos ||
            !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                         [](char c) { return tokenCharacter(c) || c == '.'; })) {
            return std::nullopt;
        }
        if (platform::equalsIgnoreCase(line.substr(0, colon), "Content-Length")) {
            const std::string value = onvif::trimmed(std::string(line.substr(colon + 1)));
            // At most six digits, so stoul cannot overflow and the kMaxBody check below sees the
            // real value; a second Content-Length is refused, not chosen between.
            if (lengthSeen || value.empty() || value.size() > 6 ||
                value.find_first_not_of("0123456789") != std::string::npos) {
                return std::nullopt;
            }
            body = std::stoul(value);
            lengthSeen = true;
            if (body > kMaxBody) {
                return std::nullopt;
            }
        }
        at = next + 2;
    }
    // A head whose blank line starts at 100 with Content-Length 20 gives 100 + 4 + 20 = 124.
    return end + 4 + body; // (more than in.size() while the body is still coming)
}

// Expects text that wholeLength accepted, so the blank line exists; header values are trimmed and
// the body is everything after the blank line.
Message parse(const std::string& whole) {
    Message m;
    const std::size_t end = whole.find("\r\n\r\n");
    std::size_t at = whole.find("\r\n");
    m.firstLine = whole.substr(0, at);
    at += 2;
    // The last header line ends at `end`, whose CR LF is the first half of the blank line, so the
    // loop stops at end + 2.
    while (at < end + 2) {
        const std::size_t next = whole.find("\r\n", at);
        const std::string line = whole.substr(at, next - at);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            m.headers.emplace_back(line.substr(0, colon), onvif::trimmed(line.substr(colon + 1)));
        }
        at = next + 2;
    }
    m.body = whole.substr(end + 4);
    return m;
}

// Accepts "RTSP/1.x" and a three-digit code, optionally followed by a space and any reason:
// "RTSP/1.0 401 Unauthorized" gives 401, while "RTSP/1.0 4011" is refused.
std::optional<int> answerStatus(std::string_view firstLine) {
    if (firstLine.size() < 12 || !version(firstLine.substr(0, 8)) || firstLine[8] != ' ' ||
        !digit(firstLine[9]) || !digit(firstLine[10]) || !digit(firstLine[11]) ||
        (firstLine.size() > 12 && firstLine[12] != ' ')) {
        return std::nullopt;
    }
    return (firstLine[9] - '0') * 100 + (firstLine[10] - '0') * 10 + (firstLine[11] - '0');
}

// Needs exactly one space on each side of the URI; because version takes exactly eight characters,
// nothing may follow the version.
std::optional<RequestLine> requestLine(std::string_view firstLine) {
    const std::size_t space = firstLine.find(' ');
    const std::size_t second = space == std::string_view::npos ? space : firstLine.find(' ', space + 1);
    if (space == 0 || second == std::string_view::npos || second == space + 1 ||
        !version(firstLine.substr(second + 1))) {
        return std::nullopt;
    }
    RequestLine r{std::string(firstLine.substr(0, space)),
                  std::string(firstLine.substr(space + 1, second - space - 1))};
    for (const char c : r.method) {
        if (!tokenCharacter(c)) {
            return std::nullopt;
        }
    }
    for (const unsigned char c : r.uri) {
        if (c <= 0x20 || c == 0x7f) {
            return std::nullopt;
        }
    }
    return r;
}

std::string serverOf(std::string_view url) {
    const auto address = onvif::parseCameraUrl(url);
    if (!address || address->transport != onvif::Transport::Rtsp) {
        return {};
    }
    std::string host = address->host;
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return host + ":" + std::to_string(address->port);
}

// Everything before the first "m=" line is kept whole. After that, a media section is kept only if
// it is the first video, the first send-only audio (the back channel) or the first other audio.
// Any other media section is dropped.
std::string withFirstTracks(const std::string& sdp) {
    std::string out;
    std::string section;
    bool inMedia = false;
    bool video = false, sound = false, backChannel = false;
    const auto endSection = [&] {
        if (!inMedia) {
            out += section;
        } else {
            const std::string_view media = withoutLeadingBlanks(section);
            const bool isVideo = media.rfind("m=video", 0) == 0;
            const bool isAudio = media.rfind("m=audio", 0) == 0;
            const bool sendOnly = section.find("a=sendonly") != std::string::npos;
            // A send-only video still counts as video; for a section that is neither video nor
            // audio the reference goes unused, because the test below fails.
            bool& taken = isVideo ? video : sendOnly ? backChannel : sound;
            if ((isVideo || isAudio) && !taken) {
                taken = true;
                out += section;
            }
        }
        section.clear();
    };
    std::size_t at = 0;
    while (at < sdp.size()) {
        std::size_t next = sdp.find('\n', at);
        // A last line without a newline is still taken, up to the end of the text.
        next = next == std::string::npos ? sdp.size() : next + 1;
        const std::string_view line(sdp.data() + at, next - at);
        if (withoutLeadingBlanks(line).rfind("m=", 0) == 0) {
            endSection();
            inMedia = true;
        }
        section += line;
        at = next;
    }
    endSection();
    return out;
}

namespace {

// The fraction is written only when the time is not whole seconds: 1500 ms gets ".500" before the
// "Z".
std::string clockText(std::int64_t ms) {
    std::string out = platform::utcText(ms / 1000, "%Y%m%dT%H%M%S");
    if (ms % 1000 != 0) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(ms % 1000));
        out += fraction;
    }
    return out + "Z";
}

} // namespace

std::string clockRange(std::int64_t startMs, std::int64_t endMs) {
    return "clock=" + clockText(std::max<std::int64_t>(startMs, 0)) + "-" +
           clockText(std::max<std::int64_t>(endMs, 0));
}

// Reads only the start of the range: the 15 characters of the date and time, an optional fraction,
// then 'Z', then either '-' or the end. At most the first 64 characters are looked at.
std::optional<std::int64_t> clockRangeStart(std::string_view value) {
    value = value.substr(0, 64);
    while (!value.empty() && value.front() == ' ') {
        value.remove_prefix(1);
    }
    // The shortest acceptable value is "clock=" plus 15 characters of date and time plus 'Z',
    // which is 22 characters.
    if (value.size() < 6 + 16 || !platform::equalsIgnoreCase(value.substr(0, 6), "clock=")) {
        return std::nullopt;
    }
    const std::string_view t = value.substr(6);
    std::size_t at = 15;
    int millis = 0;
    if (at < t.size() && t[at] == '.') {
        int digits = 0;
        // Digits past the third are skipped, and fewer than three are scaled up below, so ".5"
        // gives 500 ms and ".1234" gives 123 ms.
        for (++at; at < t.size() && t[at] >= '0' && t[at] <= '9'; ++at, ++digits) {
            if (digits < 3) {
                millis = millis * 10 + (t[at] - '0');
            }
        }
        if (digits == 0) {
            return std::nullopt;
        }
        for (int d = digits; d < 3; ++d) {
            millis *= 10;
        }
    }
    if (at >= t.size() || t[at] != 'Z' || (at + 1 < t.size() && t[at + 1] != '-')) {
        return std::nullopt;
    }
    const auto seconds = onvif::readUtcCompactTime(std::string(t.substr(0, 15)) + "Z");
    if (!seconds) {
        return std::nullopt;
    }
    return *seconds * 1000 + millis;
}

} // namespace hl::rtsp
