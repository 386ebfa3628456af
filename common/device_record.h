// DeviceRecord: one device, the fixed 352-byte unit of list.dat, of the device change notices,
// of the device tree's entries and of every channel session's copy.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace vs {

// Little-endian, no padding; every text is UTF-8, NUL-terminated inside its field, and the bytes
// after the terminator are zero (writers zero the whole record first).
struct DeviceRecord {
    std::uint32_t id;   // tick count in ms when the record was created; the key between copies
    char name[48];      // display name; required
    char host[128];     // IP address or host name; required unless p2p
    std::uint16_t port; // 0 from the editor is stored as 80
    char user[64];      // login user; required
    char password[64];  // login password, in clear; may be empty
    std::uint16_t reserved;
    std::int32_t videoType; // index of the stream type; 3 also selects the player's JPEG mode
    std::int32_t p2p;       // 1: reached by did instead of host and port
    char did[32];           // device ID; required when p2p
};

static_assert(std::endian::native == std::endian::little, "records are stored little-endian");
static_assert(sizeof(DeviceRecord) == 352);
static_assert(offsetof(DeviceRecord, id) == 0);
static_assert(offsetof(DeviceRecord, name) == 4);
static_assert(offsetof(DeviceRecord, host) == 52);
static_assert(offsetof(DeviceRecord, port) == 180);
static_assert(offsetof(DeviceRecord, user) == 182);
static_assert(offsetof(DeviceRecord, password) == 246);
static_assert(offsetof(DeviceRecord, reserved) == 310);
static_assert(offsetof(DeviceRecord, videoType) == 312);
static_assert(offsetof(DeviceRecord, p2p) == 316);
static_assert(offsetof(DeviceRecord, did) == 320);

constexpr std::size_t kDeviceRecordSize = sizeof(DeviceRecord);

// A record with every byte zero.
inline DeviceRecord zeroRecord() {
    DeviceRecord r;
    std::memset(&r, 0, sizeof r);
    return r;
}

// The address shown for a record: did when p2p is 1, otherwise host.
std::string shownAddress(const DeviceRecord& r);
// The port shown beside it: empty when p2p is 1, otherwise the port in decimal.
std::string shownPort(const DeviceRecord& r);
// The device tree label: the name, followed by " (p2p)" when p2p is 1.
std::string treeLabel(const DeviceRecord& r);

} // namespace vs
