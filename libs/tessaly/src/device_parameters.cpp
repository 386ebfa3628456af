/*
 * Decodes the device's parameter replies from raw bytes and encodes the blocks that settings send.
 * Each reader checks the pointer, the length and the value ranges before returning anything, and
 * it turns text fields into printable strings cut at their first NUL. Each block builder checks
 * its values first and returns a language key instead of a block when one does not fit. outcomeKey
 * maps a request's status and result to the key shown.
 */
#include "device_parameters.h"

#include "platform/text_convert.h"

#include <cstring>

namespace tessaly {
namespace {

std::int32_t i32(const std::uint8_t* p) {
    // memcpy reads the four bytes at any alignment, in the host's byte order.
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void put32(Bytes& out, std::int32_t v) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), p, p + 4);
}

// A text field: up to its first NUL, never past its size; printable as it is shown.
std::string field(const std::uint8_t* p, std::size_t size) {
    const auto* text = reinterpret_cast<const char*>(p);
    return platform::printableText(std::string_view(text, strnlen(text, size)));
}

void putField(Bytes& out, const std::string& text, std::size_t size) {
    Bytes f(size, 0);
    // At most size - 1 bytes go into a zero-filled field, so the field always ends with a NUL, and
    // a longer text is cut.
    std::memcpy(f.data(), text.data(), std::min(text.size(), size - 1));
    out.insert(out.end(), f.begin(), f.end());
}

bool inRange(int v, int low, int high) {
    return v >= low && v <= high;
}

} // namespace

std::optional<std::map<int, int>> readOffered(const std::uint8_t* data, std::size_t length) {
    constexpr std::size_t kMaxEntries = 64;
    if (data == nullptr || length == 0 || length % 4 != 0 || length > kMaxEntries * 4) {
        return std::nullopt;
    }
    std::map<int, int> offered;
    for (std::size_t at = 0; at < length; at += 4) {
        // Code and flags are read as little-endian 16-bit values: bytes 01 20 03 00 give code
        // 0x2001 with flags 3.
        const int code = data[at] | data[at + 1] << 8;
        const int flags = data[at + 2] | data[at + 3] << 8;
        // A repeated code ORs its flags into the earlier entry, and bits other than read and write
        // are dropped.
        offered[code] |= flags & (kOfferedRead | kOfferedWrite);
    }
    return offered;
}

std::optional<DeviceInfo> readDeviceInfo(const std::uint8_t* data, std::size_t length) {
    if (data == nullptr || length < 192) {
        return std::nullopt;
    }
    // The name takes 64 bytes at offset 0; did, model, firmware and serial follow in 32 bytes each
    // at 64, 96, 128 and 160.
    return DeviceInfo{field(data, 64), field(data + 64, 32), field(data + 96, 32), field(data + 128, 32),
                      field(data + 160, 32)};
}

std::optional<DeviceTime> readDeviceTime(const std::uint8_t* data, std::size_t length) {
    if (data == nullptr || length < 28) {
        return std::nullopt;
    }
    DeviceTime t{i32(data),      i32(data + 4),  i32(data + 8), i32(data + 12),
                 i32(data + 16), i32(data + 20), i32(data + 24)};
    // One field out of range rejects the whole time; a second of 60 is read here, though timeBlock
    // refuses it.
    if (!inRange(t.year, 1970, 2200) || !inRange(t.month, 1, 12) || !inRange(t.day, 1, 31) ||
        !inRange(t.hour, 0, 23) || !inRange(t.minute, 0, 59) || !inRange(t.second, 0, 60) ||
        !inRange(t.utcOffsetMinutes, -24 * 60, 24 * 60)) {
        return std::nullopt;
    }
    return t;
}

std::optional<std::string> readUserName(const std::uint8_t* data, std::size_t length) {
    if (data == nullptr || length < 320) {
        return std::nullopt;
    }
    // The user name is the 64-byte field at offset 256, hence the 320-byte minimum.
    return field(data + 256, 64);
}

std::optional<std::vector<StreamEncoding>> readVideoEncoding(const std::uint8_t* data, std::size_t length) {
    // The reply holds 1 to 16 records of six int32 values, 24 bytes each; one bad record rejects
    // the whole reply.
    if (data == nullptr || length < 24 || length % 24 != 0 || length > 16 * 24) {
        return std::nullopt;
    }
    std::vector<StreamEncoding> streams;
    for (std::size_t at = 0; at < length; at += 24) {
        const StreamEncoding e{i32(data + at),      i32(data + at + 4),  i32(data + at + 8),
                               i32(data + at + 12), i32(data + at + 16), i32(data + at + 20)};
        if (!inRange(e.streamType, 0, 15) || !inRange(e.width, 0, 16384) || !inRange(e.height, 0, 16384) ||
            !inRange(e.fps, 0, 240) || !inRange(e.bitrateKbps, 0, 1000000) ||
            !inRange(e.keyInterval, 0, 100000)) {
            return std::nullopt;
        }
        streams.push_back(e);
    }
    return streams;
}

std::optional<MotionDetection> readMotionDetection(const std::uint8_t* data, std::size_t length) {
    // The enabled word must be exactly 0 or 1, and sensitivity must be 0 to 100.
    if (data == nullptr || length < 8 || !inRange(i32(data), 0, 1) || !inRange(i32(data + 4), 0, 100)) {
        return std::nullopt;
    }
    return MotionDetection{i32(data) == 1, i32(data + 4)};
}

Setting renameBlock(const std::string& name) {
    if (name.empty()) {
        return {{}, "IDS_TESSALY_NAME_EMPTY"};
    }
    if (name.size() > kMaxNameBytes) {
        return {{}, "IDS_TESSALY_NAME_LONG"};
    }
    Bytes block;
    // The name is written into a 64-byte field; names over kMaxNameBytes were refused above.
    putField(block, name, 64);
    return {block, {}};
}

Setting timeBlock(const DeviceTime& t) {
    if (!inRange(t.year, 1970, 2200) || !inRange(t.month, 1, 12) || !inRange(t.day, 1, 31) ||
        !inRange(t.hour, 0, 23) || !inRange(t.minute, 0, 59) || !inRange(t.second, 0, 59)) {
        return {{}, "IDS_TESSALY_TIME_BAD"};
    }
    Bytes block;
    for (int v : {t.year, t.month, t.day, t.hour, t.minute, t.second, t.utcOffsetMinutes}) {
        put32(block, v);
    }
    return {block, {}};
}

Setting passwordBlock(const std::string& user, const std::string& oldPassword, const std::string& newPassword,
                      const std::string& repeated) {
    // The checks run in this order, so a mismatch is reported before an empty user or a length.
    // The block is user, old password and new password in 64 bytes each.
    if (newPassword != repeated) {
        return {{}, "IDS_TESSALY_PASSWORD_MISMATCH"};
    }
    if (user.empty()) {
        return {{}, "IDS_TESSALY_NO_USER"};
    }
    if (user.size() > kMaxPasswordBytes || oldPassword.size() > kMaxPasswordBytes ||
        newPassword.size() > kMaxPasswordBytes) {
        return {{}, "IDS_TESSALY_PASSWORD_LONG"};
    }
    Bytes block;
    putField(block, user, 64);
    putField(block, oldPassword, 64);
    putField(block, newPassword, 64);
    return {block, {}};
}

Setting encodingBlock(const StreamEncoding& e) {
    // Only bitrate and key interval are checked; stream type, size and rate are sent as given.
    if (!inRange(e.bitrateKbps, kMinBitrate, kMaxBitrate) ||
        !inRange(e.keyInterval, kMinKeyInterval, kMaxKeyInterval)) {
        return {{}, "IDS_TESSALY_ENCODING_BAD"};
    }
    Bytes block;
    for (int v : {e.streamType, e.width, e.height, e.fps, e.bitrateKbps, e.keyInterval}) {
        put32(block, v);
    }
    return {block, {}};
}

Setting motionBlock(const MotionDetection& m) {
    if (!inRange(m.sensitivity, 0, 100)) {
        return {{}, "IDS_TESSALY_MOTION_BAD"};
    }
    Bytes block;
    put32(block, m.enabled ? 1 : 0);
    put32(block, m.sensitivity);
    return {block, {}};
}

std::string outcomeKey(int status, int result, bool passwordChange) {
    // Any nonzero status other than -1, such as -2, reads as not connected. With status 0, result
    // 0 means done, 1 means unsupported, and any other value is a refusal.
    if (status == -1) {
        return "IDS_TESSALY_NO_ANSWER";
    }
    if (status != 0) {
        return "IDS_TESSALY_NOT_CONNECTED";
    }
    switch (result) {
    case 0:
        return "IDS_TESSALY_DONE";
    case 1:
        return "IDS_TESSALY_UNSUPPORTED";
    default:
        return passwordChange ? "IDS_TESSALY_WRONG_PASSWORD" : "IDS_TESSALY_REFUSED";
    }
}

} // namespace tessaly
