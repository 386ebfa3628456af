// CDeviceTree: the device tree (control 182) under one root entry. A device is dragged onto a
// video window to open it there; its context menu, Enter and the root's "open all" open it
// without a drag; devices open by themselves at start when the settings ask for it; entries
// follow the device list's changes. Each entry's picture says whether the device is shown and how
// its connection stands (connecting, online, refused, unreachable), and marks an alarm that waits
// to be acknowledged.
#pragma once

#include "Vistrel/devices/device_tree_model.h"
#include "common/language.h"
#include "platform/local_time.h"
#include "platform/qt/window_messages.h"

#include <QPointer>
#include <QTreeWidget>
#include <cstdint>
#include <functional>

class QLabel;

namespace vistrel {

constexpr unsigned kMsgAutoOpen = 1226;

// What the tree asks of the live client around it (the main frame answers).
class DeviceTreeHost {
public:
    // Opens the device in a window (closing what it showed): the connection handle, 0 on failure.
    virtual std::uint32_t openDevice(DeviceTreeItem* item, int window, const vs::DeviceRecord& record) = 0;
    // Closes every window that shows the device.
    virtual void closeDevice(DeviceTreeItem* item) = 0;
    // The slot of the visible video window under a point of the screen, -1 when none is there.
    virtual int slotAt(QPoint global) = 0;
    virtual bool autoStartVideo() = 0;
    // The slot that shows the device, -1 when none does.
    virtual int slotShowing(const DeviceTreeItem* item) = 0;
    // Where a device opened without a place goes (the selected window when it is shown and free,
    // else the first free window shown, else a window the grid grows to show).
    virtual int slotForOpen() = 0;
    // Free slots for count devices in slot order, the grid grown to show them when it must (at
    // most 64 windows): fewer when the grid is full.
    virtual std::vector<int> makeRoom(int count) = 0;
    virtual void selectSlot(int slot) = 0;
    // The device list's Modify for the device with this record id.
    virtual void modifyDevice(std::uint32_t id) = 0;
    // The device's alarms are acknowledged (by record id).
    virtual void acknowledgeAlarms(std::uint32_t id) = 0;

protected:
    ~DeviceTreeHost() = default;
};

class CDeviceTree : public QTreeWidget, public platform::MessageHandler {
public:
    CDeviceTree(QWidget* parent, const vs::CLanguage& language);

    void setHost(DeviceTreeHost* host) { host_ = host; }
    // Told of the number of devices whenever an entry comes or goes.
    void setCountChanged(std::function<void(std::size_t)> changed) { countChanged_ = std::move(changed); }

    QTreeWidgetItem* root() { return root_; }
    DeviceTreeModel& model() { return model_; }
    void addEntry(const vs::DeviceRecord& record);
    void modifyEntry(const vs::DeviceRecord& record);
    void removeEntry(const vs::DeviceRecord& record);
    void entryClosed(DeviceTreeItem* item);
    void entryState(DeviceTreeItem* item, vs::LinkState state);
    void entryAlarm(DeviceTreeItem* item, bool on);
    void selectEntry(DeviceTreeItem* item);
    void userReported(DeviceTreeItem* item, const std::string& userName);
    QTreeWidgetItem* rowOf(const DeviceTreeItem* item) const;
    DeviceTreeItem* itemOfRow(const QTreeWidgetItem* row) const { return itemOf(row); }

    // Opens a device in a window (the result is the tree's), or where devices open without a
    // place; shown already: its window is selected instead.
    void openIn(DeviceTreeItem* item, int slot);
    void open(DeviceTreeItem* item);
    // The devices not shown yet, each in a free window (the grid grows to take them); every
    // device shown is closed.
    void openAll();
    void closeAll();
    // The device's parameter dialog (once its connection confirmed the user).
    void showParameters(DeviceTreeItem* item);
    bool dragging() const { return dragging_; }
    // The millisecond clock of the drag's 30 ms rule (tests set their own).
    void setClock(std::function<std::uint32_t()> clock) { clock_ = std::move(clock); }

    std::intptr_t onMessage(const platform::WindowMessage& message) override;
    bool event(QEvent* event) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void refresh(DeviceTreeItem* item);
    static DeviceTreeItem* itemOf(const QTreeWidgetItem* row);
    QIcon image(int index) const;
    QString text(const char* key) const;
    DeviceTreeModel::CloseDevice closer();
    // The drag ends: the drop at a point of the screen, or nothing (Esc, the focus lost).
    void endDrag(const QPoint* dropAt);

    const vs::CLanguage& language_;
    DeviceTreeModel model_;
    QTreeWidgetItem* root_;
    QPixmap strip_;
    DeviceTreeHost* host_ = nullptr;
    std::function<void(std::size_t)> countChanged_;
    std::function<std::uint32_t()> clock_ = &platform::tickCountMs;
    std::uint32_t pressTick_ = 0;
    QPoint pressPoint_;
    DeviceTreeItem* dragged_ = nullptr;
    bool dragging_ = false;
    bool dragDecided_ = false; // a press gives one chance to drag: its first move far enough

    QPointer<QLabel> dragImage_;
};

} // namespace vistrel
