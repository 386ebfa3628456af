/*
 * Keeps the device records in memory, in the order of the list file. After each change the whole
 * list is rewritten to the file, and then the notify callback gets the record concerned. Ids come
 * from vs::uniqueRecordId using the caller's tick.
 */
#include "Vistrel/devices/device_list_model.h"

#include "common/device_list_file.h"
#include "platform/text_convert.h"

#include <algorithm>

namespace vistrel {

bool DeviceListModel::open(const std::string& path) {
    records_.clear();
    path_ = path;
    // The old records and the old path are dropped even when loading fails, so later saves go to
    // the new path.
    return vs::loadDeviceListFile(path, records_);
}

std::size_t DeviceListModel::add(const vs::DeviceRecord& edited, std::uint32_t tick) {
    vs::DeviceRecord record = edited;
    record.id = vs::uniqueRecordId(records_, tick);
    records_.push_back(record);
    save();
    if (notify_) {
        notify_(kDeviceAdded, records_.back());
    }
    // The new record always goes last, so its row is size minus one.
    return records_.size() - 1;
}

void DeviceListModel::modify(std::size_t row, const vs::DeviceRecord& edited) {
    if (row >= records_.size()) {
        return;
    }
    const std::uint32_t id = records_[row].id;
    records_[row] = edited;
    // The edited record's own id is overwritten so the row's identity stays the same across edits.
    records_[row].id = id;
    save();
    if (notify_) {
        notify_(kDeviceModified, records_[row]);
    }
}

void DeviceListModel::remove(std::vector<std::size_t> rows) {
    // Rows are sorted and duplicates removed, so each device is removed once. Going in ascending
    // order, each later row is shifted down by the removals before it.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::size_t removed = 0;
    for (const std::size_t row : rows) {
        const std::size_t now = row - removed; // the rows before it are gone already
        if (now >= records_.size()) {
            break;
        }
        const vs::DeviceRecord record = records_[now];
        records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(now));
        ++removed;
        // The file is saved and the owner told once per removed record, with a copy made before
        // the erase.
        save();
        if (notify_) {
            notify_(kDeviceRemoved, record);
        }
    }
}

void DeviceListModel::save() {
    saveFailed_ = !vs::saveDeviceListFile(path_, records_);
}

std::array<std::string, 5> DeviceListModel::rowTexts(const vs::DeviceRecord& r) {
    return {platform::fieldText(r.name), vs::shownAddress(r), vs::shownPort(r), platform::fieldText(r.user),
            std::to_string(r.videoType)};
}

} // namespace vistrel
