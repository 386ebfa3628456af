/*
 * Shows the devices of a DeviceTreeModel as children of one bold root row, each row holding its
 * DeviceTreeItem's address in its UserRole data. Entry changes, connection states, alarms and
 * closes arrive from outside; they are passed to model_ and then mirrored on the row by refresh.
 * Opening a device from a drop, the Enter key, the context menu or "open all" goes through openIn,
 * which asks host_ to open it in a video window and records the result in the model. A left-button
 * drag is decided once per press, shown with a floating label, and ends either with a drop on the
 * window under the cursor or without one on Escape or focus loss. Nearly every action does nothing
 * while host_ is null.
 */
#include "Vistrel/devices/CDeviceTree.h"

#include "Vistrel/shell/BCMenu.h"
#include "common/qt/art.h"
#include "platform/local_time.h"
#include "tessaly.h"

#include <QApplication>
#include <QBitmap>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace vistrel {
namespace {

// The entries of the tree's context menus.
enum TreeCommand : int {
    // Numbering starts at 1; the entries with id 0 in contextMenuEvent are separators.
    kOpen = 1,
    kClose,
    kParameters,
    kModify,
    kAcknowledge,
    kOpenAll,
    kCloseAll,
};

// An alarm outranks the link state, so an alarmed device always reads as alarm.
const char* stateKey(const DeviceTreeItem& item) {
    if (item.alarm) {
        return "IDS_TREE_ALARM";
    }
    switch (item.state) {
    case vs::LinkState::Idle:
        return "IDS_TREE_IDLE";
    case vs::LinkState::Connecting:
        return "IDS_TREE_CONNECTING";
    case vs::LinkState::Online:
        return "IDS_TREE_ONLINE";
    case vs::LinkState::Refused:
        return "IDS_TREE_REFUSED";
    case vs::LinkState::Unreachable:
        return "IDS_TREE_UNREACHABLE";
    }
    // A state outside the enum falls back to the idle words.
    return "IDS_TREE_IDLE";
}

} // namespace

CDeviceTree::CDeviceTree(QWidget* parent, const vs::CLanguage& language)
    : QTreeWidget(parent), language_(language) {
    setObjectName("182");
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setStyleSheet("QTreeWidget { background: white; }");
    QPixmap strip = vs::bitmap(312);
    if (!strip.isNull()) {
        // Magenta becomes transparent. A missing bitmap leaves the strip null, and image then
        // gives empty icons.
        strip.setMask(strip.createMaskFromColor(QColor(255, 0, 255)));
    }
    strip_ = strip;
    root_ = new QTreeWidgetItem(this,
                                QStringList{QString::fromStdString(language.lookup("IDS_STRING_DEV_LIST"))});
    QFont bold = root_->font(0);
    bold.setBold(true);
    root_->setFont(0, bold);
    root_->setIcon(0, image(kImageRoot));
    root_->setExpanded(true);
}

QIcon CDeviceTree::image(int index) const {
    // Picture i is the 16×15 cell at x = 16·i. For example, index 3 needs a strip at least 64
    // pixels wide and copies x 48 to 63. A narrower strip gives an empty icon.
    return strip_.isNull() || strip_.width() < (index + 1) * 16 ? QIcon()
                                                                : QIcon(strip_.copy(index * 16, 0, 16, 15));
}

DeviceTreeModel::CloseDevice CDeviceTree::closer() {
    return [this](DeviceTreeItem* item) {
        // With no host_, the model's request to close a device does nothing.
        if (host_ != nullptr) {
            host_->closeDevice(item);
        }
    };
}

QString CDeviceTree::text(const char* key) const {
    return QString::fromStdString(language_.lookup(key));
}

bool CDeviceTree::event(QEvent* e) {
    // Window messages are handled first; every other event goes to the tree.
    return platform::handleMessageEvent(*this, e) || QTreeWidget::event(e);
}

DeviceTreeItem* CDeviceTree::itemOf(const QTreeWidgetItem* row) {
    // The root row holds no data; its empty QVariant reads as 0, so it maps to nullptr.
    return row == nullptr ? nullptr
                          : reinterpret_cast<DeviceTreeItem*>(row->data(0, Qt::UserRole).value<quintptr>());
}

QTreeWidgetItem* CDeviceTree::rowOf(const DeviceTreeItem* item) const {
    // A linear scan of the root's children, comparing the stored addresses.
    for (int i = 0; i < root_->childCount(); ++i) {
        if (itemOf(root_->child(i)) == item) {
            return root_->child(i);
        }
    }
    return nullptr;
}

void CDeviceTree::refresh(DeviceTreeItem* item) {
    if (QTreeWidgetItem* row = rowOf(item)) {
        row->setText(0, QString::fromStdString(vs::treeLabel(item->record)));
        row->setIcon(0, image(item->image()));
        // The state in words beside the picture's colour, and an alarm in red until acknowledged.
        row->setToolTip(0, text(stateKey(*item)));
        row->setForeground(0, item->alarm ? QBrush(QColor(200, 0, 0)) : QBrush());
    }
}

void CDeviceTree::addEntry(const vs::DeviceRecord& record) {
    DeviceTreeItem* item = model_.add(record);
    auto* row = new QTreeWidgetItem(root_);
    // The address must be stored before refresh, because refresh finds the row through rowOf.
    row->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(item)));
    refresh(item);
    row->setExpanded(true);
    root_->setExpanded(true);
    // countChanged_ hears the new number of devices after each add and each actual removal.
    if (countChanged_) {
        countChanged_(model_.items().size());
    }
}

void CDeviceTree::modifyEntry(const vs::DeviceRecord& record) {
    for (DeviceTreeItem* item : model_.modify(record, closer())) {
        refresh(item);
    }
}

void CDeviceTree::removeEntry(const vs::DeviceRecord& record) {
    auto removed = model_.remove(record, closer());
    if (removed) {
        // rowOf compares addresses, so it must run while removed still holds the item. Deleting
        // the QTreeWidgetItem takes the row out of the tree.
        delete rowOf(removed.get());
        if (countChanged_) {
            countChanged_(model_.items().size());
        }
    }
}

void CDeviceTree::entryClosed(DeviceTreeItem* item) {
    model_.closed(item);
    // The item may have left the model before its close arrived. It is still passed to closed, but
    // it is drawn only while the model owns it.
    if (model_.owns(item)) {
        refresh(item);
    }
}

void CDeviceTree::entryState(DeviceTreeItem* item, vs::LinkState state) {
    if (model_.owns(item) && item->shown()) {
        // Ignored for devices not on screen. Idle reported for a shown device is drawn as
        // Connecting.
        item->state = state == vs::LinkState::Idle ? vs::LinkState::Connecting : state;
        refresh(item);
    }
}

void CDeviceTree::entryAlarm(DeviceTreeItem* item, bool on) {
    if (model_.owns(item)) {
        // An alarm can be set only on a shown device; turning it off always clears it.
        item->alarm = on && item->shown();
        refresh(item);
    }
}

void CDeviceTree::selectEntry(DeviceTreeItem* item) {
    if (QTreeWidgetItem* row = rowOf(item)) {
        setCurrentItem(row);
    }
}

void CDeviceTree::userReported(DeviceTreeItem* item, const std::string& userName) {
    model_.userReported(item, userName);
}

std::intptr_t CDeviceTree::onMessage(const platform::WindowMessage& m) {
    // Runs once: only with a host that auto-starts video, and only until the model says auto-open
    // is done. m.first is passed on to autoOpen, and every row is then redrawn.
    if (m.id == kMsgAutoOpen && host_ != nullptr && host_->autoStartVideo() && !model_.autoOpenDone()) {
        model_.autoOpen(static_cast<int>(m.first),
                        [this](DeviceTreeItem* item, int window, const vs::DeviceRecord& record) {
                            return host_->openDevice(item, window, record);
                        });
        for (const auto& item : model_.items()) {
            refresh(item.get());
        }
    }
    return 0;
}

void CDeviceTree::openIn(DeviceTreeItem* item, int slot) {
    // A negative slot means the host has no window to give, and nothing opens.
    if (item == nullptr || !model_.owns(item) || host_ == nullptr || slot < 0) {
        return;
    }
    model_.opened(item, host_->openDevice(item, slot, item->record));
    refresh(item);
}

void CDeviceTree::open(DeviceTreeItem* item) {
    if (item == nullptr || !model_.owns(item) || host_ == nullptr) {
        return;
    }
    // A device already on screen is not opened twice; its window is selected instead.
    if (const int shownIn = host_->slotShowing(item); shownIn >= 0) {
        host_->selectSlot(shownIn); // on screen already: its window is the answer
        return;
    }
    openIn(item, host_->slotForOpen());
}

void CDeviceTree::openAll() {
    if (host_ == nullptr) {
        return;
    }
    // Collects the devices not on screen and then asks the host for that many windows. For
    // example, with five waiting and room [0, 2, 3]: if the first device fails, the second tries
    // window 0 as well, and the loop stops once three devices have opened.
    std::vector<DeviceTreeItem*> waiting;
    for (const auto& item : model_.items()) {
        if (!item->shown()) {
            waiting.push_back(item.get());
        }
    }
    const std::vector<int> room = host_->makeRoom(static_cast<int>(waiting.size()));
    std::size_t next = 0;
    for (DeviceTreeItem* item : waiting) {
        if (next >= room.size()) {
            break; // every window shows a device
        }
        openIn(item, room[next]);
        if (item->connection != 0) {
            ++next; // a device that fails to open leaves its window to the next one
        }
    }
}

void CDeviceTree::closeAll() {
    if (host_ == nullptr) {
        return;
    }
    for (const auto& item : model_.items()) {
        if (item->shown()) {
            host_->closeDevice(item.get());
        }
    }
}

void CDeviceTree::showParameters(DeviceTreeItem* item) {
    // The dialog is offered once the device's connection confirmed the user.
    if (item == nullptr || !model_.owns(item) || !item->userConfirmed || item->connection == 0) {
        return;
    }
    // Modal: it returns only once the dialog is closed.
    CParmaConfigDlg dialog(item->connection, nullptr);
    const int result = dialog.DoModal();
    qDebug("CDeviceTree::OnLButtonDblClk 2, pDlg=0x%llX, nRet=%d",
           static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&dialog)), result);
}

void CDeviceTree::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The press time and point feed the drag decision, and each new press may decide again. A
        // press on empty space does not reach the tree, so the selection stays.
        pressTick_ = clock_();
        pressPoint_ = event->pos();
        dragDecided_ = false;
    }
    if (QTreeWidgetItem* row = itemAt(event->pos())) {
        setCurrentItem(row);
        QTreeWidget::mousePressEvent(event);
    }
}

void CDeviceTree::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ && !dragDecided_ && (event->buttons() & Qt::LeftButton) &&
        (event->pos() - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
        // Decided once: a drag refused (too soon after the press, the root, a device on screen)
        // does not start on a later move of the same press.
        dragDecided_ = true;
        QTreeWidgetItem* row = itemAt(pressPoint_);
        // A press on the root or on empty space gives a null item, which dragAllowed receives
        // together with how long the press has lasted.
        DeviceTreeItem* item = row == nullptr || row == root_ ? nullptr : itemOf(row);
        if (model_.dragAllowed(item, clock_() - pressTick_)) {
            dragging_ = true;
            dragged_ = item;
            // The drag picture is the row's icon, with its text from x = 20.
            QPixmap picture(visualItemRect(row).size());
            picture.fill(Qt::transparent);
            QPainter p(&picture);
            p.drawPixmap(0, 0, row->icon(0).pixmap(16, 15));
            p.drawText(QRect(20, 0, picture.width() - 20, picture.height()), Qt::AlignVCenter, row->text(0));
            p.end();
            dragImage_ = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
            dragImage_->setAttribute(Qt::WA_TransparentForMouseEvents);
            dragImage_->setAttribute(Qt::WA_DeleteOnClose);
            dragImage_->setPixmap(picture);
            dragImage_->show();
            // The mouse events of an item view reach it through its viewport: the grab is the
            // viewport's, so the release comes back here wherever the button is let go.
            viewport()->grabMouse(Qt::ClosedHandCursor);
        }
    }
    if (dragging_ && dragImage_) {
        // Moves the floating label so that it sits 8 pixels up and left of the cursor.
        dragImage_->move(event->globalPosition().toPoint() - QPoint(8, 8));
        return;
    }
    QTreeWidget::mouseMoveEvent(event);
}

void CDeviceTree::endDrag(const QPoint* dropAt) {
    dragging_ = false;
    if (dragImage_) {
        dragImage_->close();
    }
    viewport()->releaseMouse();
    // exchange clears dragged_, so a second endDrag can never drop again. owns skips a device
    // removed during the drag.
    DeviceTreeItem* item = std::exchange(dragged_, nullptr);
    if (dropAt != nullptr && host_ != nullptr && model_.owns(item)) {
        const int slot = host_->slotAt(*dropAt);
        // A drop outside every video window does nothing.
        if (slot >= 0) { // (outside every video window: nothing)
            openIn(item, slot);
        }
    }
}

void CDeviceTree::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_) {
        // The global position is what host_->slotAt maps to a window.
        const QPoint at = event->globalPosition().toPoint();
        endDrag(&at);
        return;
    }
    QTreeWidget::mouseReleaseEvent(event);
}

void CDeviceTree::focusOutEvent(QFocusEvent* event) {
    // A window that takes the keyboard away (a message, a dialog) ends the drag without a drop.
    if (dragging_) {
        endDrag(nullptr);
    }
    QTreeWidget::focusOutEvent(event);
}

void CDeviceTree::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidgetItem* row = itemAt(event->pos());
    if (row == nullptr) {
        return;
    }
    setCurrentItem(row);
    if (row == root_) {
        QTreeWidget::mouseDoubleClickEvent(event); // expands or collapses
        return;
    }
    // A device never expands; its parameter dialog opens once its connection confirmed the user.
    showParameters(itemOf(row));
}

void CDeviceTree::keyPressEvent(QKeyEvent* event) {
    // Escape cancels the drag without a drop.
    if (dragging_ && event->key() == Qt::Key_Escape) {
        endDrag(nullptr);
        return;
    }
    QTreeWidgetItem* row = currentItem();
    // Enter on the root is left to the tree.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && row != nullptr && row != root_) {
        open(itemOf(row)); // the keyboard's way to open the selected device
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void CDeviceTree::contextMenuEvent(QContextMenuEvent* event) {
    // The position is given globally and mapped into viewport coordinates, which is where itemAt
    // works.
    QTreeWidgetItem* row = itemAt(viewport()->mapFromGlobal(event->globalPos()));
    if (row == nullptr || host_ == nullptr) {
        return;
    }
    setCurrentItem(row);
    BCMenu menu(this);
    if (row == root_) {
        menu.setEntries({{kOpenAll, text("IDS_TREE_OPEN_ALL")}, {kCloseAll, text("IDS_TREE_CLOSE_ALL")}});
        switch (menu.choose(event->globalPos())) {
        case kOpenAll:
            openAll();
            break;
        case kCloseAll:
            closeAll();
            break;
        default:
            break;
        }
        return;
    }
    DeviceTreeItem* item = itemOf(row);
    if (item == nullptr) {
        return;
    }
    std::vector<std::pair<int, QString>> entries = {{kOpen, text("IDS_TREE_OPEN")},
                                                    {kClose, text("IDS_TREE_CLOSE")},
                                                    {0, {}},
                                                    {kParameters, text("IDS_TREE_PARAMETERS")},
                                                    {kModify, text("IDS_TREE_MODIFY")}};
    if (item->alarm) {
        // Acknowledge and its separator go at the top, before Open.
        entries.insert(entries.begin(), {{kAcknowledge, text("IDS_ACKNOWLEDGE_ALARM")}, {0, {}}});
    }
    menu.setEntries(entries);
    menu.enable(kClose, item->shown());
    // Parameters follows showParameters' own rule: a confirmed user on a live connection.
    menu.enable(kParameters, item->userConfirmed && item->connection != 0);
    // The id is read before the menu runs, so the actions below work from it rather than from the
    // item.
    const std::uint32_t id = item->record.id;
    switch (menu.choose(event->globalPos())) {
    case kOpen:
        open(item);
        break;
    case kClose:
        host_->closeDevice(item);
        break;
    case kParameters:
        showParameters(item);
        break;
    case kModify:
        host_->modifyDevice(id); // (by id: the dialog may remove or change the entry)
        break;
    case kAcknowledge:
        host_->acknowledgeAlarms(id);
        break;
    default:
        break;
    }
}

} // namespace vistrel
