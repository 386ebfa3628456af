/*
 * Keeps the device list as raw fixed-size records. The file's bytes are cut into whole records and
 * copied in, and a save writes the records' memory back byte for byte. Loading creates an empty
 * file when none can be read. uniqueRecordId picks an unused nonzero id, starting from a tick.
 */
#include "common/device_list_file.h"

#include "platform/file_system.h"
#include "platform/text_convert.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vs {

std::vector<DeviceRecord> parseDeviceList(std::string_view bytes) {
    std::vector<DeviceRecord> records;
    records.reserve(bytes.size() / kDeviceRecordSize);
    // pos plus one record must fit, so only whole records are taken: 700 bytes give one record
    // (352) and the trailing 348 are dropped.
    for (std::size_t pos = 0; pos + kDeviceRecordSize <= bytes.size(); pos += kDeviceRecordSize) {
        DeviceRecord r;
        std::memcpy(&r, bytes.data() + pos, kDeviceRecordSize);
        records.push_back(r);
    }
    return records;
}

std::vector<DeviceRecord> readDeviceListFile(const std::string& path) {
    const auto bytes = platform::readWholeFile(path);
    return bytes ? parseDeviceList(*bytes) : std::vector<DeviceRecord>();
}

bool loadDeviceListFile(const std::string& path, std::vector<DeviceRecord>& records) {
    records.clear();
    // The path is measured in UTF-16 code units against the platform limit, not in UTF-8 bytes.
    if (platform::utf8ToUtf16(path).size() >= platform::kMaxPath) {
        return false;
    }
    if (const auto bytes = platform::readWholeFile(path)) {
        records = parseDeviceList(*bytes);
        return true;
    }
    // O_EXCL never truncates an existing file. If the file exists but could not be read, or
    // appeared since the read, open fails and false is returned. An empty file just created leaves
    // records empty.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

bool saveDeviceListFile(const std::string& path, std::span<const DeviceRecord> records) {
    std::string bytes(records.size() * kDeviceRecordSize, '\0');
    // An empty list gives an empty byte string, so the file is replaced by a zero-length one;
    // memcpy is skipped then.
    if (!records.empty()) {
        std::memcpy(bytes.data(), records.data(), bytes.size());
    }
    return platform::replaceFileAtomically(path, bytes, 0600, true);
}

std::uint32_t uniqueRecordId(std::span<const DeviceRecord> records, std::uint32_t tick) {
    std::uint32_t id = tick;
    // At most records.size() + 1 candidates can be taken, so this ends.
    for (;;) {
        // Zero counts as taken: tick 0 yields 1 unless a record already has 1. An id that wraps
        // past 0xFFFFFFFF lands on 0 and moves on.
        bool taken = id == 0;
        for (const auto& r : records) {
            if (r.id == id) {
                taken = true;
                break;
            }
        }
        if (!taken) {
            return id;
        }
        ++id;
    }
}

} // namespace vs
