#include "rtsp_message.h"

#include "onvif_text.h"

namespace hl::rtsp {

std::optional<std::size_t> wholeLength(const std::string& in) {
    if (in.empty()) {
        return 0;
    }
    if (in[0] == '$') {
        if (in.size() < 4) {
            return 0;
        }
        const std::size_t length = static_cast<unsigned char>(in[2]) << 8 | static_cast<unsigned char>(in[3]);
        return in.size() >= 4 + length ? 4 + length : 0;
    }
    const std::size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos) {
        return in.size() > kMaxHead ? std::nullopt : std::optional<std::size_t>(0);
    }
    if (end > kMaxHead) {
        return std::nullopt;
    }
    std::size_t body = 0;
    for (std::size_t at = in.find("\r\n") + 2; at < end;) {
        const std::size_t next = in.find("\r\n", at);
        const std::string_view line(in.data() + at, next - at);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos &&
            platform::equalsIgnoreCase(line.substr(0, colon), "Content-Length")) {
            const std::string value = onvif::trimmed(std::string(line.substr(colon + 1)));
            if (value.empty() || value.size() > 6 ||
                value.find_first_not_of("0123456789") != std::string::npos) {
                return std::nullopt;
            }
            body = std::stoul(value);
            if (body > kMaxBody) {
                return std::nullopt;
            }
        }
        at = next + 2;
    }
    return in.size() >= end + 4 + body ? end + 4 + body : 0;
}

Message parse(const std::string& whole) {
    Message m;
    const std::size_t end = whole.find("\r\n\r\n");
    std::size_t at = whole.find("\r\n");
    m.firstLine = whole.substr(0, at);
    at += 2;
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

std::string withFirstTracks(const std::string& sdp) {
    std::string out;
    std::string section;
    bool inMedia = false;
    bool video = false, sound = false, backChannel = false;
    const auto endSection = [&] {
        if (!inMedia) {
            out += section;
        } else {
            const bool isVideo = section.rfind("m=video", 0) == 0;
            const bool isAudio = section.rfind("m=audio", 0) == 0;
            const bool sendOnly = section.find("a=sendonly") != std::string::npos;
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
        next = next == std::string::npos ? sdp.size() : next + 1;
        const std::string_view line(sdp.data() + at, next - at);
        if (line.rfind("m=", 0) == 0) {
            endSection();
            inMedia = true;
        }
        section += line;
        at = next;
    }
    endSection();
    return out;
}

} // namespace hl::rtsp
