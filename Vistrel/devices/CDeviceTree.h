// CDeviceTree: the device tree (control 182) under one root entry: a device is dragged onto a
// video window to open it there, devices open by themselves at start when the settings ask for
// it, and entries follow the device list's changes. Its pictures say which devices are shown.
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

class CDeviceTree : public QTreeWidget, public platform::MessageHandler {
public:
    using Open = DeviceTreeModel::OpenDevice;
    using Close = DeviceTreeModel::CloseDevice;

    CDeviceTree(QWidget* parent, const vs::CLanguage& language);

    // How the tree reaches the view: open a device in a window, close a device everywhere, the
    // slot of the visible video window under a point of the screen, and whether to open at start.
    void connectView(Open open, Close close, std::function<int(QPoint)> slotAt,
                     std::function<bool()> autoStart);

    QTreeWidgetItem* root() { return root_; }
    DeviceTreeModel& model() { return model_; }
    void addEntry(const vs::DeviceRecord& record);
    void modifyEntry(const vs::DeviceRecord& record);
    void removeEntry(const vs::DeviceRecord& record);
    void entryClosed(DeviceTreeItem* item);
    void selectEntry(DeviceTreeItem* item);
    void userReported(DeviceTreeItem* item, const std::string& userName);
    QTreeWidgetItem* rowOf(const DeviceTreeItem* item) const;
    // The drop of a dragged entry at a point of the screen (also what tests call).
    void dropEntry(DeviceTreeItem* item, QPoint global);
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

private:
    void refresh(DeviceTreeItem* item);
    static DeviceTreeItem* itemOf(const QTreeWidgetItem* row);
    QIcon image(int index) const;

    DeviceTreeModel model_;
    QTreeWidgetItem* root_;
    QPixmap strip_;
    Open open_;
    Close close_;
    std::function<int(QPoint)> slotAt_;
    std::function<bool()> autoStart_;
    std::function<std::uint32_t()> clock_ = &platform::tickCountMs;
    std::uint32_t pressTick_ = 0;
    QPoint pressPoint_;
    DeviceTreeItem* dragged_ = nullptr;
    bool dragging_ = false;
    bool dragDecided_ = false; // a press gives one chance to drag: its first move far enough

    QPointer<QLabel> dragImage_;
};

} // namespace vistrel
