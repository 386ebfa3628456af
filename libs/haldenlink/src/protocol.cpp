/*
 * Checks the 12-byte message header against a per-type table of payload length bounds, names
 * message types, converts device wall-clock times to and from UTC, and turns each message a device
 * may send into one alternative of ClientMessage. decodeHeader must accept a header before
 * decodeClientMessage runs on its payload. The fixed-size payload reads there rely on the bounds
 * in kRules and do not check lengths again.
 */
#include "protocol.h"

#include <cstring>

namespace hl::proto {
namespace {

// Inclusive bounds on a type's payload length. Equal bounds fix the size, and 0 to 0 means the
// message carries no payload.
struct TypeRule {
    std::uint16_t type;
    const char* name;
    std::uint32_t minLength;
    std::uint32_t maxLength;
};

// Every type the protocol knows, sent or received; a type missing here fails decodeHeader as
// UnknownType. MEDIA allows the frame bound plus a FrameHeader and 4 more bytes, and RECORD_DATA
// needs at least the 4-byte epoch and a FrameHeader.
constexpr TypeRule kRules[] = {
    {kHello, "HELLO", sizeof(HelloPayload), sizeof(HelloPayload)},
    {kLogin, "LOGIN", sizeof(LoginPayload), sizeof(LoginPayload)},
    {kLoginResult, "LOGIN_RESULT", sizeof(LoginResultPayload), sizeof(LoginResultPayload)},
    {kPing, "PING", 0, 0},
    {kPong, "PONG", 0, 0},
    {kSecure, "SECURE", sizeof(SecurePayload), sizeof(SecurePayload)},
    {kEvent, "EVENT", 0, 0},
    {kStreamStart, "STREAM_START", 0, 0},
    {kStreamStop, "STREAM_STOP", 0, 0},
    {kStreamResult, "STREAM_RESULT", 4, 4},
    {kAudioStart, "AUDIO_START", 0, 0},
    {kAudioStop, "AUDIO_STOP", 0, 0},
    {kMedia, "MEDIA", sizeof(FrameHeader), kMaxMediaMessage},
    {kTalkStart, "TALK_START", 0, 0},
    {kTalkStop, "TALK_STOP", 0, 0},
    {kTalkData, "TALK_DATA", 0, kMaxTalkData},
    {kPtz, "PTZ", 0, 0},
    {kParamGet, "PARAM_GET", 0, 0},
    {kParamSet, "PARAM_SET", 0, kMaxParamValue},
    {kParamReply, "PARAM_REPLY", 0, kMaxParamValue},
    {kParamSetResult, "PARAM_SET_RESULT", 4, 4},
    {kRecordSearch, "RECORD_SEARCH", sizeof(RecordQuery), sizeof(RecordQuery)},
    {kRecordItem, "RECORD_ITEM", sizeof(RecordItemPayload), sizeof(RecordItemPayload)},
    {kRecordSearchEnd, "RECORD_SEARCH_END", 4, 4},
    {kRecordStart, "RECORD_START", sizeof(RecordStartPayload), sizeof(RecordStartPayload)},
    {kRecordData, "RECORD_DATA", 4 + sizeof(FrameHeader), kMaxMediaMessage},
    {kRecordSeek, "RECORD_SEEK", sizeof(RecordSeekPayload), sizeof(RecordSeekPayload)},
    {kRecordCredit, "RECORD_CREDIT", 4, 4},
    {kRecordStop, "RECORD_STOP", 0, 0},
    {kRecordEnd, "RECORD_END", 4, 4},
    {kRelayConnect, "RELAY_CONNECT", sizeof(RelayConnectPayload), sizeof(RelayConnectPayload)},
    {kRelayResult, "RELAY_RESULT", 4, 4},
    {kControl, "CONTROL", 0, kMaxControlText},
    {kControlResult, "CONTROL_RESULT", 4, 4 + kMaxControlText},
};

// Linear search of kRules; nullptr for a type not listed.
const TypeRule* ruleOf(std::uint16_t type) {
    for (const auto& r : kRules) {
        if (r.type == type) {
            return &r;
        }
    }
    return nullptr;
}

// Reads 4 bytes at any alignment, in host byte order.
std::uint32_t u32(const std::uint8_t* p) {
    return readStruct<std::uint32_t>(p);
}

} // namespace

// out needs kHeaderSize (12) bytes: the magic "HL", then type, length and tag copied in host byte
// order at offsets 2, 4 and 8.
void encodeHeader(std::uint8_t* out, std::uint16_t type, std::uint32_t length, std::uint32_t tag) {
    out[0] = 'H';
    out[1] = 'L';
    std::memcpy(out + 2, &type, 2);
    std::memcpy(out + 4, &length, 4);
    std::memcpy(out + 8, &tag, 4);
}

HeaderError decodeHeader(const std::uint8_t* in, Header& out) {
    if (in[0] != 'H' || in[1] != 'L') {
        return HeaderError::BadMagic;
    }
    std::memcpy(&out.type, in + 2, 2);
    std::memcpy(&out.length, in + 4, 4);
    std::memcpy(&out.tag, in + 8, 4);
    // The length is compared only once the type is known, so an unlisted type reports UnknownType
    // whatever its length.
    const TypeRule* rule = ruleOf(out.type);
    if (rule == nullptr) {
        return HeaderError::UnknownType;
    }
    // A LOGIN_RESULT with length 103 or 105, for example, is BadLength, since its rule allows only
    // sizeof(LoginResultPayload), 104.
    if (out.length < rule->minLength || out.length > rule->maxLength) {
        return HeaderError::BadLength;
    }
    return HeaderError::None;
}

const char* typeName(std::uint16_t type) {
    const TypeRule* rule = ruleOf(type);
    return rule ? rule->name : "UNKNOWN";
}

std::optional<std::time_t> utcOfDeviceTime(const DeviceTimePayload& t, int maxYear) {
    // Zone offsets from -840 to +840 minutes are accepted.
    if (t.year < 1970 || t.year > maxYear || t.utcOffsetMinutes < -14 * 60 || t.utcOffsetMinutes > 14 * 60) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // timegm normalizes tm in place, so this copy keeps the fields as they were asked for.
    const std::tm asked = tm;
    const std::time_t wall = timegm(&tm);
    // (a date that does not exist comes back from timegm as another one)
    if (tm.tm_year != asked.tm_year || tm.tm_mon != asked.tm_mon || tm.tm_mday != asked.tm_mday ||
        tm.tm_hour != asked.tm_hour || tm.tm_min != asked.tm_min || tm.tm_sec != asked.tm_sec) {
        // Day 30 of month 2, for instance, comes back as a day of month 3, so tm_mon differs and
        // the time is refused.
        return std::nullopt;
    }
    // The wall clock is ahead of UTC by the offset: with utcOffsetMinutes 120, 7200 seconds are
    // taken off.
    return wall - static_cast<std::time_t>(t.utcOffsetMinutes) * 60;
}

DeviceTimePayload deviceTimeOf(std::time_t utc, int zoneMinutes) {
    // The inverse of utcOfDeviceTime: the zone is added and the sum broken down as if it were UTC,
    // so the fields read as the device's wall clock.
    const std::time_t wall = utc + static_cast<std::time_t>(zoneMinutes) * 60;
    std::tm tm{};
    gmtime_r(&wall, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, zoneMinutes};
}

bool frameIsWellFormed(const std::uint8_t* frame, std::size_t length) {
    // Checked first so that the subtraction below cannot wrap.
    if (length < sizeof(FrameHeader)) {
        return false;
    }
    const auto h = readStruct<FrameHeader>(frame);
    return h.payloadLength <= kMaxFramePayload && h.payloadLength == length - sizeof(FrameHeader);
}

// Each fixed-size read below stays within header.length because decodeHeader enforced the type's
// bounds. Pointer fields of the result point into payload, which must outlive them.
ClientMessage decodeClientMessage(const Header& header, const std::uint8_t* payload) {
    const std::size_t n = header.length;
    switch (header.type) {
    case kSecure:
        return MsgSecure{readStruct<SecurePayload>(payload)};
    case kHello: {
        MsgHello m{readStruct<HelloPayload>(payload)};
        return m;
    }
    case kLoginResult:
        return MsgLoginResult{readStruct<LoginResultPayload>(payload)};
    case kPong:
        return MsgPong{};
    case kEvent:
        // The event code travels in the tag and must fit in 16 bits.
        if (header.tag > 0xFFFF) {
            return MsgInvalid{"event code out of range"};
        }
        return MsgEvent{static_cast<std::uint16_t>(header.tag)};
    case kStreamResult:
        return MsgStreamResult{header.tag, u32(payload)};
    case kMedia:
        // Tag 1 sets audio and 0 leaves it false; a larger tag is refused.
        if (header.tag > 1) {
            return MsgInvalid{"media kind out of range"};
        }
        if (!frameIsWellFormed(payload, n)) {
            return MsgInvalid{"media frame length does not match its header"};
        }
        return MsgMedia{header.tag == 1, payload, n};
    case kParamReply:
        // The tag splits as paramTag built it, code from the lower 16 bits and request number from
        // the upper. Tag 0x00032002 gives code 0x2002 and number 3.
        return MsgParamReply{static_cast<std::uint16_t>(header.tag & 0xFFFF),
                             static_cast<std::uint16_t>(header.tag >> 16), payload, n};
    case kParamSetResult:
        return MsgParamSetResult{static_cast<std::uint16_t>(header.tag & 0xFFFF),
                                 static_cast<std::uint16_t>(header.tag >> 16),
                                 readStruct<std::int32_t>(payload)};
    case kRecordItem:
        return MsgRecordItem{header.tag, readStruct<RecordItemPayload>(payload)};
    case kRecordSearchEnd:
        return MsgRecordSearchEnd{header.tag, u32(payload)};
    case kRecordData:
        // The first 4 bytes are the epoch and the frame follows. The rule's minimum of 4 +
        // sizeof(FrameHeader) keeps n - 4 from wrapping.
        if (!frameIsWellFormed(payload + 4, n - 4)) {
            return MsgInvalid{"record frame length does not match its header"};
        }
        return MsgRecordData{header.tag, u32(payload), payload + 4, n - 4};
    case kRecordEnd:
        return MsgRecordEnd{header.tag, u32(payload)};
    case kRelayResult:
        return MsgRelayResult{u32(payload)};
    case kControlResult:
        // The 4-byte result is followed by at most kMaxControlText bytes of text, copied as they
        // are.
        return MsgControlResult{u32(payload), std::string(reinterpret_cast<const char*>(payload) + 4, n - 4)};
    // Types in kRules that only clients send, such as LOGIN or PING, end up here.
    default:
        return MsgInvalid{"message a device does not send"};
    }
}

} // namespace hl::proto
