// The live client's device list: the records of list.dat in list order, changed by adding,
// modifying and removing devices. Every change is saved at once (atomically) and then told to
// the owner (the main window, which hands it to the device tree) with the record concerned.
#pragma once

#include "common/device_record.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vistrel {

// The notices of the list's changes, which the main window relays to the device tree.
enum DeviceNotice : unsigned { kDeviceAdded = 5424, kDeviceModified = 5425, kDeviceRemoved = 5426 };

class DeviceListModel {
public:
    using Notify = std::function<void(DeviceNotice, const vs::DeviceRecord&)>;

    // Loads list.dat (created empty when missing); false when the path or the file cannot be
    // used: the list stays empty, and later changes still try to save.
    bool open(const std::string& path);
    void setNotify(Notify notify) { notify_ = std::move(notify); }

    std::size_t size() const { return records_.size(); }
    const vs::DeviceRecord& at(std::size_t row) const { return records_[row]; }

    // The edited record as a new device at the end, with a new id made from the tick; its row.
    std::size_t add(const vs::DeviceRecord& edited, std::uint32_t tick);
    // The edited record in place of a row's, which keeps its id.
    void modify(std::size_t row, const vs::DeviceRecord& edited);
    // The rows, one after the other (the file saved and the owner told for each).
    void remove(std::vector<std::size_t> rows);

    // The last save did not reach the disk (the list in memory holds the change all the same).
    bool lastSaveFailed() const { return saveFailed_; }

    // The five texts of a row: name; device ID for a P2P device, else host; empty for a P2P
    // device, else the port; user; the video type's number.
    static std::array<std::string, 5> rowTexts(const vs::DeviceRecord& record);

private:
    void save();

    std::string path_;
    std::vector<vs::DeviceRecord> records_;
    Notify notify_;
    bool saveFailed_ = false;
};

} // namespace vistrel
