// The device tree's entries behind the tree control: one DeviceTreeItem per device (its record,
// the connection handle of its last open, the user-confirmed flag, the state of its connection and
// whether an alarm of it waits to be acknowledged), the change notices of the device list, the
// automatic opening at start and the drag rules.
#pragma once

#include "common/device_record.h"
#include "common/link_state.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vistrel {

// The pictures of the tree's image strip (bitmap 312, 16 × 15 each).
enum TreeImage : int {
    kImageRoot = 0,
    kImageConnecting = 1, // shown, connecting (or reconnecting)
    kImageIdle = 2,       // not shown
    kImageRefused = 3,    // shown, refused: user or password, the device's key, too many users
    kImageShown = 4,      // shown, online
    kImageUnreachable = 5,
    kImageAlarm = 6, // an alarm not acknowledged yet, over any of the others
    kTreeImageCount = 7,
};

struct DeviceTreeItem {
    std::uint32_t connection = 0;
    vs::DeviceRecord record = vs::zeroRecord();
    bool userConfirmed = false;
    vs::LinkState state = vs::LinkState::Idle; // Idle: not shown in any window
    bool alarm = false;                        // an alarm of the device waits to be acknowledged

    bool shown() const { return state != vs::LinkState::Idle; }
    int image() const;
};

class DeviceTreeModel {
public:
    // Opens a device in a window; the connection handle, 0 on failure.
    using OpenDevice =
        std::function<std::uint32_t(DeviceTreeItem* item, int window, const vs::DeviceRecord&)>;
    // Closes every window that shows an entry.
    using CloseDevice = std::function<void(DeviceTreeItem* item)>;

    DeviceTreeItem* add(const vs::DeviceRecord& record);
    // Every entry with the record's id: its windows closed, record copied, connection 0, idle.
    std::vector<DeviceTreeItem*> modify(const vs::DeviceRecord& record, const CloseDevice& close);
    // The entry with the record's id: its windows closed, then taken out (the caller deletes its
    // row). Null when no entry has that id.
    std::unique_ptr<DeviceTreeItem> remove(const vs::DeviceRecord& record, const CloseDevice& close);

    const std::vector<std::unique_ptr<DeviceTreeItem>>& items() const { return items_; }
    bool owns(const DeviceTreeItem* item) const;

    // The start-up opening: devices in tree order into windows 0, 1, … up to count windows (at
    // most 64); a device that fails does not use up its window. Only the first call opens
    // anything: showing or hiding the main window later never reopens devices.
    void autoOpen(int count, const OpenDevice& open);
    bool autoOpenDone() const { return autoOpenDone_; }

    // A drop of the entry on a window (or a start-up open): the result of the open.
    void opened(DeviceTreeItem* item, std::uint32_t connection);
    // The session of the entry closed.
    void closed(DeviceTreeItem* item);
    // The entry with a record id; null when none has it.
    DeviceTreeItem* find(std::uint32_t id) const;
    // The connected device reported its user name: confirmed when it equals the record's user.
    void userReported(DeviceTreeItem* item, const std::string& userName);

    // A drag may begin 30 ms or more after the button press, of a device not shown yet.
    static constexpr std::uint32_t kDragDelayMs = 30;
    bool dragAllowed(const DeviceTreeItem* item, std::uint32_t msSincePress) const;

private:
    std::vector<std::unique_ptr<DeviceTreeItem>> items_;
    bool autoOpenDone_ = false;
};

} // namespace vistrel
