// The device parameters the dialog edits, as the device protocol carries them (docs/protocol.md,
// section 7): what a reply holds, read with every length and text bounded, and the blocks a
// setting sends, refused in words when a value does not fit.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

enum ParameterCode : int {
    kDeviceInfo = 0x2001,
    kDeviceTime = 0x2002,
    kUserInfo = 0x2003,
    kUserPassword = 0x2004,
    kReboot = 0x2005,
    kOffered = 0x2006,
    kVideoEncoding = 0x2010,
    kMotionDetection = 0x2020,
};

using Bytes = std::vector<std::uint8_t>;

struct DeviceInfo {
    std::string name, did, model, firmware, serial;
};
struct DeviceTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int utcOffsetMinutes = 0;
};
struct StreamEncoding {
    int streamType = 0, width = 0, height = 0, fps = 0, bitrateKbps = 0, keyInterval = 0;
};
struct MotionDetection {
    bool enabled = false;
    int sensitivity = 0;
};

// What the device says it offers (kOffered): code → flags (kOfferedRead, kOfferedWrite). Nothing
// when it does not say (an empty reply: every parameter) or the reply cannot be read.
constexpr int kOfferedRead = 1, kOfferedWrite = 2;
std::optional<std::map<int, int>> readOffered(const std::uint8_t* data, std::size_t length);

// Replies; nothing when a reply is too short or its values are out of range.
std::optional<DeviceInfo> readDeviceInfo(const std::uint8_t* data, std::size_t length);
std::optional<DeviceTime> readDeviceTime(const std::uint8_t* data, std::size_t length);
std::optional<std::string> readUserName(const std::uint8_t* data, std::size_t length);
std::optional<std::vector<StreamEncoding>> readVideoEncoding(const std::uint8_t* data, std::size_t length);
std::optional<MotionDetection> readMotionDetection(const std::uint8_t* data, std::size_t length);

// The bounds of the values a setting sends.
constexpr std::size_t kMaxNameBytes = 47;     // UTF-8, in a field of 48 (the device's own bound)
constexpr std::size_t kMaxPasswordBytes = 63; // UTF-8, in a field of 64
constexpr int kMinBitrate = 100, kMaxBitrate = 8000;
constexpr int kMinKeyInterval = 1, kMaxKeyInterval = 250;

// Settings: the block, or the language key of why the value is refused.
struct Setting {
    Bytes block;
    std::string refusal; // empty when the block is good
};
Setting renameBlock(const std::string& utf8Name);
Setting timeBlock(const DeviceTime& time);
Setting passwordBlock(const std::string& user, const std::string& oldPassword, const std::string& newPassword,
                      const std::string& repeated);
Setting encodingBlock(const StreamEncoding& encoding);
Setting motionBlock(const MotionDetection& motion);

// The language key of a request's outcome: status 0 answered (result of a setting), -1 no answer
// in time, -2 connection lost; `passwordChange` words a refused setting as a wrong old password.
std::string outcomeKey(int status, int result, bool passwordChange = false);

} // namespace tessaly
