/*
 * Keeps the tree's entries as uniquely owned items in tree order and updates their connection
 * state as the device list changes and as windows open and close them. Windows are reached only
 * through the OpenDevice and CloseDevice callbacks: modify and remove call close before changing
 * or dropping an entry, and autoOpen passes each open's result through opened. Item pointers stay
 * valid until remove takes the item out, which is why closed and userReported check owns first.
 */
#include "Vistrel/devices/device_tree_model.h"

#include "platform/text_convert.h"

#include <algorithm>

namespace vistrel {

int DeviceTreeItem::image() const {
    // A pending alarm wins over every link state, so an online device with an unacknowledged alarm
    // shows kImageAlarm.
    if (alarm) {
        return kImageAlarm;
    }
    switch (state) {
    case vs::LinkState::Idle:
        return kImageIdle;
    case vs::LinkState::Connecting:
        return kImageConnecting;
    case vs::LinkState::Online:
        return kImageShown;
    case vs::LinkState::Refused:
        return kImageRefused;
    case vs::LinkState::Unreachable:
        return kImageUnreachable;
    }
    // Reached only for a state value outside the listed enumerators.
    return kImageIdle;
}

DeviceTreeItem* DeviceTreeModel::add(const vs::DeviceRecord& record) {
    auto item = std::make_unique<DeviceTreeItem>();
    item->record = record;
    items_.push_back(std::move(item));
    return items_.back().get();
}

std::vector<DeviceTreeItem*> DeviceTreeModel::modify(const vs::DeviceRecord& record,
                                                     const CloseDevice& close) {
    std::vector<DeviceTreeItem*> changed;
    for (auto& item : items_) {
        // Every matching entry is reset, not only the first, so entries with duplicate ids all get
        // the new record; close runs before the record is replaced, so it still sees the old one.
        if (item->record.id == record.id) {
            close(item.get());
            item->record = record;
            item->connection = 0;
            item->state = vs::LinkState::Idle;
            item->alarm = false;
            item->userConfirmed = false;
            changed.push_back(item.get());
        }
    }
    return changed;
}

std::unique_ptr<DeviceTreeItem> DeviceTreeModel::remove(const vs::DeviceRecord& record,
                                                        const CloseDevice& close) {
    // Unlike modify, this takes out only the first entry with the id.
    const auto it = std::find_if(items_.begin(), items_.end(), [&](const std::unique_ptr<DeviceTreeItem>& i) {
        return i->record.id == record.id;
    });
    if (it == items_.end()) {
        return nullptr;
    }
    close(it->get());
    auto item = std::move(*it);
    items_.erase(it);
    return item;
}

bool DeviceTreeModel::owns(const DeviceTreeItem* item) const {
    return std::any_of(items_.begin(), items_.end(),
                       [item](const std::unique_ptr<DeviceTreeItem>& i) { return i.get() == item; });
}

void DeviceTreeModel::autoOpen(int count, const OpenDevice& open) {
    if (autoOpenDone_) {
        return;
    }
    autoOpenDone_ = true;
    int k = 0;
    for (auto& item : items_) {
        // k counts successful opens and is also the window index: with count 4 and a failing first
        // device, the second device tries window 0 again; 64 caps k whatever count says.
        if (k >= count || k >= 64) {
            break;
        }
        item->userConfirmed = false;
        opened(item.get(), open(item.get(), k, item->record));
        if (item->connection != 0) {
            ++k;
        }
    }
}

void DeviceTreeModel::opened(DeviceTreeItem* item, std::uint32_t connection) {
    item->userConfirmed = false;
    item->connection = connection;
    if (connection != 0 && item->state == vs::LinkState::Idle) {
        item->state = vs::LinkState::Connecting; // (the open's events may have told more already)
    }
}

void DeviceTreeModel::closed(DeviceTreeItem* item) {
    // A pointer not held in items_, such as one already handed out by remove, changes nothing.
    if (owns(item)) {
        item->state = vs::LinkState::Idle;
        item->alarm = false;
        item->userConfirmed = false;
    }
}

DeviceTreeItem* DeviceTreeModel::find(std::uint32_t id) const {
    for (const auto& item : items_) {
        if (item->record.id == id) {
            return item.get();
        }
    }
    return nullptr;
}

void DeviceTreeModel::userReported(DeviceTreeItem* item, const std::string& userName) {
    if (owns(item)) {
        item->userConfirmed = userName == platform::fieldText(item->record.user);
    }
}

bool DeviceTreeModel::dragAllowed(const DeviceTreeItem* item, std::uint32_t msSincePress) const {
    // A null item never drags; for an idle entry a press 29 ms ago is refused and one 30 ms ago
    // allowed.
    return item != nullptr && msSincePress >= kDragDelayMs && !item->shown();
}

} // namespace vistrel
