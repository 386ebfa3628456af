// What a camera sends on an RTSP connection, as the guard in front of our RTSP clients reads it:
// any bytes split into bounded messages and interleaved packets or are refused; a description is
// only ever cut; a challenge is answered, if at all, with a header that stays one line.
#include "rtsp_digest.h"
#include "rtsp_message.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    for (int messages = 0; messages < 64; ++messages) {
        const auto length = hl::rtsp::wholeLength(in);
        if (!length || *length == 0 || *length > in.size()) {
            break;
        }
        if (*length > 4 + hl::rtsp::kMaxHead + hl::rtsp::kMaxBody) {
            std::abort();
        }
        const std::string whole = in.substr(0, *length);
        in.erase(0, *length);
        if (whole[0] == '$') {
            continue;
        }
        const hl::rtsp::Message m = hl::rtsp::parse(whole);
        if (const auto status = hl::rtsp::answerStatus(m.firstLine);
            status && (*status < 0 || *status > 999)) {
            std::abort();
        }
        if (const auto line = hl::rtsp::requestLine(m.firstLine);
            line && (line->method.empty() || line->uri.find_first_of(" \r\n") != std::string::npos)) {
            std::abort();
        }
        if (hl::rtsp::withFirstTracks(m.body).size() > m.body.size()) {
            std::abort();
        }
        for (const auto& [name, value] : m.headers) {
            if (const auto challenge = hl::rtsp::digestChallenge(value)) {
                const std::string answer = hl::rtsp::digestAuthorization(
                    *challenge, "admin", "secret", "DESCRIBE", "rtsp://127.0.0.1/x", 1, "0a4f113b");
                // (the password itself never, unless the camera's own values hold its letters)
                const bool echoed =
                    (challenge->realm + challenge->nonce + challenge->opaque).find("secret") !=
                    std::string::npos;
                if (answer.find_first_of("\r\n") != std::string::npos ||
                    (!echoed && answer.find("secret") != std::string::npos)) {
                    std::abort();
                }
            }
            hl::rtsp::asksBasic(value);
        }
    }
    return 0;
}
