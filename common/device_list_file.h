// list.dat: the device list file, a plain sequence of 352-byte device records in list order.
#pragma once

#include "common/device_record.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vs {

// Records of a file's bytes in order: every whole 352-byte piece, nothing validated; a trailing
// piece shorter than 352 bytes is ignored.
std::vector<DeviceRecord> parseDeviceList(std::string_view bytes);

// Records of the file at path; empty when it is missing or unreadable (the playback program's read).
std::vector<DeviceRecord> readDeviceListFile(const std::string& path);

// The live client's load: refuses a path longer than the 260-character buffer (false, records
// empty); creates an empty file (mode 0600) when none exists; false when the file can be neither
// opened nor created. Otherwise fills records in file order and returns true.
bool loadDeviceListFile(const std::string& path, std::vector<DeviceRecord>& records);

// Writes the whole list, 352 bytes per record, replacing the file atomically with mode 0600 (the
// file holds passwords in clear). False when the write failed; the previous file is then intact.
bool saveDeviceListFile(const std::string& path, std::span<const DeviceRecord> records);

// The id for a record created at tick: the tick, or the next value after it that no record of
// the list uses (0 is skipped: it is the id of a record that has none yet).
std::uint32_t uniqueRecordId(std::span<const DeviceRecord> records, std::uint32_t tick);

} // namespace vs
