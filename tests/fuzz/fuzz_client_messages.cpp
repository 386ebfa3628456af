// The client's message decoder: any byte stream is taken message by message until the first bad
// header; every decoded message keeps its pointers inside the received bytes.
#include "discovery.h"
#include "protocol.h"

#include <cstdint>
#include <cstdlib>
#include <variant>

namespace proto = hl::proto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t pos = 0;
    while (size - pos >= proto::kHeaderSize) {
        proto::Header header;
        if (proto::decodeHeader(data + pos, header) != proto::HeaderError::None) {
            break;
        }
        pos += proto::kHeaderSize;
        if (header.length > size - pos) {
            break;
        }
        const std::uint8_t* payload = data + pos;
        const auto message = proto::decodeClientMessage(header, payload);
        const auto inside = [&](const std::uint8_t* p, std::size_t n) {
            if (p < payload || p + n > payload + header.length) {
                std::abort();
            }
        };
        if (const auto* m = std::get_if<proto::MsgMedia>(&message)) {
            inside(m->frame, m->length);
            if (!proto::frameIsWellFormed(m->frame, m->length)) {
                std::abort();
            }
        } else if (const auto* r = std::get_if<proto::MsgRecordData>(&message)) {
            inside(r->frame, r->length);
        } else if (const auto* p = std::get_if<proto::MsgParamReply>(&message)) {
            inside(p->data, p->length);
        }
        pos += header.length;
    }
    // The same bytes as a discovery datagram.
    if (const auto answer = hl::parseAnswer(data, size, 0)) {
        const SearchResult r = hl::toSearchResult(*answer, "127.0.0.1");
        if (r.ip[sizeof r.ip - 1] != '\0' || r.name[sizeof r.name - 1] != '\0') {
            std::abort();
        }
    }
    return 0;
}
