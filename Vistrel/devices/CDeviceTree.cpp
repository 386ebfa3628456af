#include "Vistrel/devices/CDeviceTree.h"

#include "common/qt/art.h"
#include "platform/local_time.h"
#include "tessaly.h"

#include <QApplication>
#include <QBitmap>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace vistrel {

CDeviceTree::CDeviceTree(QWidget* parent, const vs::CLanguage& language) : QTreeWidget(parent) {
    setObjectName("182");
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setStyleSheet("QTreeWidget { background: white; }");
    QPixmap strip = vs::bitmap(312);
    if (!strip.isNull()) {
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

void CDeviceTree::connectView(Open open, Close close, std::function<int(QPoint)> slotAt,
                              std::function<bool()> autoStart) {
    open_ = std::move(open);
    close_ = std::move(close);
    slotAt_ = std::move(slotAt);
    autoStart_ = std::move(autoStart);
}

QIcon CDeviceTree::image(int index) const {
    return strip_.isNull() ? QIcon() : QIcon(strip_.copy(index * 16, 0, 16, 15));
}

bool CDeviceTree::event(QEvent* e) {
    return platform::handleMessageEvent(*this, e) || QTreeWidget::event(e);
}

DeviceTreeItem* CDeviceTree::itemOf(const QTreeWidgetItem* row) {
    return row == nullptr ? nullptr
                          : reinterpret_cast<DeviceTreeItem*>(row->data(0, Qt::UserRole).value<quintptr>());
}

QTreeWidgetItem* CDeviceTree::rowOf(const DeviceTreeItem* item) const {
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
        row->setIcon(0, image(item->image));
    }
}

void CDeviceTree::addEntry(const vs::DeviceRecord& record) {
    DeviceTreeItem* item = model_.add(record);
    auto* row = new QTreeWidgetItem(root_);
    row->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(item)));
    refresh(item);
    row->setExpanded(true);
    root_->setExpanded(true);
}

void CDeviceTree::modifyEntry(const vs::DeviceRecord& record) {
    for (DeviceTreeItem* item : model_.modify(record, close_)) {
        refresh(item);
    }
}

void CDeviceTree::removeEntry(const vs::DeviceRecord& record) {
    auto removed = model_.remove(record, close_);
    if (removed) {
        delete rowOf(removed.get());
    }
}

void CDeviceTree::entryClosed(DeviceTreeItem* item) {
    model_.closed(item);
    if (model_.owns(item)) {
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
    if (m.id == kMsgAutoOpen && autoStart_ && autoStart_() && open_ && !model_.autoOpenDone()) {
        model_.autoOpen(static_cast<int>(m.first), open_);
        for (const auto& item : model_.items()) {
            refresh(item.get());
        }
    }
    return 0;
}

void CDeviceTree::dropEntry(DeviceTreeItem* item, QPoint global) {
    if (item == nullptr || !model_.owns(item) || !open_ || !slotAt_) {
        return;
    }
    const int slot = slotAt_(global);
    if (slot < 0) {
        return; // outside every video window
    }
    item->userConfirmed = false;
    model_.opened(item, open_(item, slot, item->record));
    refresh(item);
}

void CDeviceTree::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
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
        DeviceTreeItem* item = row == nullptr || row == root_ ? nullptr : itemOf(row);
        if (model_.dragAllowed(item, clock_() - pressTick_)) {
            dragging_ = true;
            dragged_ = item;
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
            grabMouse();
        }
    }
    if (dragging_ && dragImage_) {
        dragImage_->move(event->globalPosition().toPoint() - QPoint(8, 8));
        return;
    }
    QTreeWidget::mouseMoveEvent(event);
}

void CDeviceTree::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_) {
        dragging_ = false;
        if (dragImage_) {
            dragImage_->close();
        }
        releaseMouse();
        DeviceTreeItem* item = std::exchange(dragged_, nullptr);
        dropEntry(item, event->globalPosition().toPoint());
        return;
    }
    QTreeWidget::mouseReleaseEvent(event);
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
    DeviceTreeItem* item = itemOf(row);
    if (item == nullptr || !item->userConfirmed || item->connection == 0) {
        return;
    }
    CParmaConfigDlg dialog(item->connection, nullptr);
    const int result = dialog.DoModal();
    qDebug("CDeviceTree::OnLButtonDblClk 2, pDlg=0x%llX, nRet=%d",
           static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&dialog)), result);
}

} // namespace vistrel
