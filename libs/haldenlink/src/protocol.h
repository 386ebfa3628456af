// The wire format of docs/protocol.md: message framing with its bounds, the fixed payloads, and
// the validation of every message a client receives. Pure functions, no I/O; shared by the
// library and devsim.
#pragma once

#include "frame_header.h"
#include "haldenlink.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hl::proto {

// 2: parameter messages carry a request number; 3: the connection runs in TLS 1.3 and the login
// proof is bound to its TLS session.
constexpr std::uint16_t kVersion = 3;
constexpr std::uint16_t kDiscoveryVersion = 1; // the discovery datagrams (section 8)
constexpr std::size_t kHeaderSize = 12;
constexpr std::uint32_t kMaxFramePayload = 2 * 1024 * 1024;
constexpr std::uint32_t kMaxMediaMessage = kMaxFramePayload + sizeof(FrameHeader) + 4;
constexpr std::uint32_t kMaxControlMessage = 64 * 1024;
constexpr std::uint32_t kMaxParamValue = 4096;
constexpr std::uint32_t kMaxTalkData = 4096;
constexpr std::uint32_t kMaxControlText = 256;
constexpr std::size_t kNonceSize = 32;
constexpr std::size_t kMacSize = 32;
constexpr std::size_t kBindingSize = 32; // the TLS exporter value a login proof covers

enum MsgType : std::uint16_t {
    kHello = 0x0001,
    kLogin = 0x0002,
    kLoginResult = 0x0003,
    kPing = 0x0004,
    kPong = 0x0005,
    kSecure = 0x0006, // in clear, before TLS
    kEvent = 0x0010,
    kStreamStart = 0x0020,
    kStreamStop = 0x0021,
    kStreamResult = 0x0022,
    kAudioStart = 0x0023,
    kAudioStop = 0x0024,
    kMedia = 0x0025,
    kTalkStart = 0x0030,
    kTalkStop = 0x0031,
    kTalkData = 0x0032,
    kPtz = 0x0040,
    kParamGet = 0x0050,
    kParamSet = 0x0051,
    kParamReply = 0x0052,
    kParamSetResult = 0x0053,
    kRecordSearch = 0x0060,
    kRecordItem = 0x0061,
    kRecordSearchEnd = 0x0062,
    kRecordStart = 0x0070,
    kRecordData = 0x0071,
    kRecordSeek = 0x0072,
    kRecordCredit = 0x0073,
    kRecordStop = 0x0074,
    kRecordEnd = 0x0075,
    kRelayConnect = 0x0080,
    kRelayResult = 0x0081,
    kControl = 0x00F0,
    kControlResult = 0x00F1,
};

// LOGIN_RESULT results
enum LoginResult : std::uint32_t { kLoginOk = 0, kLoginRefused = 1, kLoginFull = 2, kLoginBadVersion = 3 };
// STREAM_RESULT results
enum StreamResult : std::uint32_t { kStreamOk = 0, kStreamNotOffered = 3 };
// RECORD_END results
enum RecordEndResult : std::uint32_t { kRecordComplete = 0, kRecordNotFound = 1, kRecordReadError = 2 };
// RELAY_RESULT results
enum RelayResult : std::uint32_t { kRelayOk = 0, kRelayUnknownId = 5, kRelayOffline = 9 };
// PARAM_SET_RESULT results
enum ParamSetResult : std::int32_t { kParamDone = 0, kParamUnknown = 1, kParamBadValue = 2 };

// Parameter codes
enum ParamCode : std::uint16_t {
    kParamDeviceInfo = 0x2001,
    kParamTime = 0x2002,
    kParamUserInfo = 0x2003,
    kParamUserPassword = 0x2004,
    kParamReboot = 0x2005,
    kParamOffered = 0x2006,
    kParamVideoEncoding = 0x2010,
    kParamPresets = 0x2011,
    kParamMotion = 0x2020,
    kParamPicture = 0x2025,
    kParamPictureSet = 0x2026,
};

// Picture settings of kParamPictureSet
enum PictureSetting : std::int32_t {
    kSetBrightness = 1,
    kSetContrast = 2,
    kSetMirrorFlip = 5,
    kSetDefaults = 7,
    kSetSaturation = 8,
    kSetHue = 9,
    kSetZoom = 20,
};

struct Header {
    std::uint16_t type = 0;
    std::uint32_t length = 0;
    std::uint32_t tag = 0;
};

enum class HeaderError { None, BadMagic, UnknownType, BadLength };

void encodeHeader(std::uint8_t* out, std::uint16_t type, std::uint32_t length, std::uint32_t tag);
// Checks magic, type and the length bound of the type before any payload is read.
HeaderError decodeHeader(const std::uint8_t* in, Header& out);
const char* typeName(std::uint16_t type);

#pragma pack(push, 1)
struct SecurePayload {
    std::uint16_t version;
    std::uint16_t reserved;
};
struct HelloPayload {
    std::uint16_t version;
    std::uint16_t reserved;
    std::uint8_t nonce[kNonceSize];
};
struct LoginPayload {
    std::uint16_t version;
    std::uint16_t reserved;
    char user[64];
    std::uint8_t mac[kMacSize];
};
struct LoginResultPayload {
    std::uint32_t result;
    std::uint32_t streamMask;
    char name[64];
    char did[32];
};
struct RecordItemPayload {
    char fileName[64];
    char dateText[20];
    std::uint32_t fileSize;
};
struct RecordStartPayload {
    char fileName[64];
    std::uint32_t credit;
};
struct RecordSeekPayload {
    std::uint32_t epoch;
    std::uint32_t position;
};
struct RelayConnectPayload {
    char did[32];
};
struct PictureParams {
    std::uint32_t version;
    std::int32_t brightness;
    std::int32_t contrast;
    std::int32_t hue;
    std::int32_t saturation;
    std::uint32_t mirrorFlip;
    std::uint32_t zoomHundredths;
    std::uint8_t reserved[20];
};
struct PictureSet {
    std::int32_t setting;
    std::int32_t value;
};
struct DeviceInfoPayload {
    char name[64];
    char did[32];
    char model[32];
    char firmware[32];
    char serial[32];
};
struct DeviceTimePayload {
    std::int32_t year, month, day, hour, minute, second, utcOffsetMinutes;
};
struct UserPasswordPayload {
    char user[64];
    char oldPassword[64];
    char newPassword[64];
};
struct VideoEncodingEntry {
    std::uint32_t streamType, width, height, fps, bitrateKbps, keyInterval;
};
struct MotionPayload {
    std::uint32_t enabled;
    std::uint32_t sensitivity;
};
struct DiscoveryProbe {
    char magic[4];
    std::uint16_t version;
    std::uint16_t kind;
    std::uint32_t nonce;
    char did[32];
};
struct DiscoveryAnswer {
    char magic[4];
    std::uint16_t version;
    std::uint16_t kind;
    std::uint32_t nonce;
    char ip[16];
    std::uint16_t port;
    std::uint16_t reserved;
    char did[32];
    char name[64];
};
#pragma pack(pop)

static_assert(sizeof(HelloPayload) == 36);
static_assert(sizeof(LoginPayload) == 100);
static_assert(sizeof(LoginResultPayload) == 104);
static_assert(sizeof(RecordItemPayload) == 88);
static_assert(sizeof(RecordStartPayload) == 68);
static_assert(sizeof(RecordSeekPayload) == 8);
static_assert(sizeof(PictureParams) == 48);
static_assert(sizeof(PictureSet) == 8);
static_assert(sizeof(DeviceInfoPayload) == 192);
static_assert(sizeof(DeviceTimePayload) == 28);
static_assert(sizeof(UserPasswordPayload) == 192);
static_assert(sizeof(VideoEncodingEntry) == 24);
static_assert(sizeof(DiscoveryProbe) == 44);
static_assert(sizeof(DiscoveryAnswer) == 128);

// The flags of each entry of kParamOffered: the code may be read, set.
constexpr std::uint16_t kOfferedRead = 1, kOfferedWrite = 2;
constexpr std::size_t kUserInfoSize = 320;
constexpr std::size_t kUserInfoNameOffset = 256;
constexpr std::size_t kPresetTableSize = 56;
constexpr std::size_t kPresetTableFirst = 40;
constexpr std::uint16_t kDiscoveryProbeKind = 1;
constexpr std::uint16_t kDiscoveryAnswerKind = 2;
constexpr std::uint16_t kDefaultDiscoveryPort = 9300;

// Text of a fixed field (bounded, whatever it holds).
template <std::size_t N>
std::string text(const char (&field)[N]) {
    std::size_t n = 0;
    while (n < N && field[n] != '\0') {
        ++n;
    }
    return std::string(field, n);
}
// Zero-fills the field and copies at most N - 1 bytes of s (callers give ASCII or cut UTF-8 before).
template <std::size_t N>
void setText(char (&field)[N], std::string_view s) {
    std::size_t n = s.size() < N - 1 ? s.size() : N - 1;
    for (std::size_t i = 0; i < N; ++i) {
        field[i] = i < n ? s[i] : '\0';
    }
}

template <typename T>
T readStruct(const std::uint8_t* p) {
    T v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// The bytes of a payload struct, as a reply carries them.
template <typename T>
std::vector<std::uint8_t> bytesOf(const T& value) {
    std::vector<std::uint8_t> out(sizeof value);
    __builtin_memcpy(out.data(), &value, sizeof value);
    return out;
}

// The UTC time a device time names (its wall clock less its zone); nothing for a date that does not
// exist (31 February), a year outside 1970 to maxYear or a zone beyond 14 hours.
std::optional<std::time_t> utcOfDeviceTime(const DeviceTimePayload& time, int maxYear = 9999);
// A UTC time as a device time in a zone (minutes east of UTC).
DeviceTimePayload deviceTimeOf(std::time_t utc, int zoneMinutes);

// A frame (FrameHeader + payload) is well formed when it holds its header and exactly the payload
// the header announces, within the frame bound.
bool frameIsWellFormed(const std::uint8_t* frame, std::size_t length);

// What a client can receive, decoded and validated. The payload pointers point into the message.
struct MsgSecure {
    SecurePayload secure;
};
struct MsgHello {
    HelloPayload hello;
};
struct MsgLoginResult {
    LoginResultPayload result;
};
struct MsgPong {};
struct MsgEvent {
    std::uint16_t code;
};
struct MsgStreamResult {
    std::uint32_t streamType;
    std::uint32_t result;
};
struct MsgMedia {
    bool audio;
    const std::uint8_t* frame;
    std::size_t length;
};
// The tag of the parameter messages: the code in the lower half, in the upper half the number the
// client gave its request (the device sends it back with the answer).
constexpr std::uint32_t paramTag(std::uint16_t code, std::uint16_t number) {
    return static_cast<std::uint32_t>(number) << 16 | code;
}
struct MsgParamReply {
    std::uint16_t code;
    std::uint16_t number;
    const std::uint8_t* data;
    std::size_t length;
};
struct MsgParamSetResult {
    std::uint16_t code;
    std::uint16_t number;
    std::int32_t result;
};
struct MsgRecordItem {
    std::uint32_t searchId;
    RecordItemPayload item;
};
struct MsgRecordSearchEnd {
    std::uint32_t searchId;
    std::uint32_t count;
};
struct MsgRecordData {
    std::uint32_t playId;
    std::uint32_t epoch;
    const std::uint8_t* frame;
    std::size_t length;
};
struct MsgRecordEnd {
    std::uint32_t playId;
    std::uint32_t result;
};
struct MsgRelayResult {
    std::uint32_t result;
};
struct MsgControlResult {
    std::uint32_t result;
    std::string text;
};
struct MsgInvalid {
    const char* reason;
};

using ClientMessage =
    std::variant<MsgInvalid, MsgSecure, MsgHello, MsgLoginResult, MsgPong, MsgEvent, MsgStreamResult,
                 MsgMedia, MsgParamReply, MsgParamSetResult, MsgRecordItem, MsgRecordSearchEnd, MsgRecordData,
                 MsgRecordEnd, MsgRelayResult, MsgControlResult>;

// Decodes one message a client received (its header already checked by decodeHeader).
// Anything a device must not send, or a payload that contradicts itself, is MsgInvalid.
ClientMessage decodeClientMessage(const Header& header, const std::uint8_t* payload);

} // namespace hl::proto
