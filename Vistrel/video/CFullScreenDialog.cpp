/*
 * A frameless tool window that stays on top, with a label and a button; the button posts
 * kMsgToggleFullScreen to the grid. Pressing and dragging its body moves it, and Esc and Enter are
 * handled in keyPressEvent.
 */
#include "Vistrel/video/CFullScreenDialog.h"

#include "Vistrel/video/CVideoManageDlg.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>

namespace vistrel {

CFullScreenDialog::CFullScreenDialog(CVideoManageDlg* grid, const vs::CLanguage& language)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), grid_(grid) {
    setObjectName("321");
    setStyleSheet("QWidget#321 { background: rgb(40, 56, 82); border: 1px solid rgb(120, 140, 170); }"
                  "QLabel { color: white; }");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 6, 6);
    auto* label = new QLabel(QString::fromStdString(language.lookup("IDS_115")), this);
    button_ = new QPushButton(QString::fromStdString(language.lookup("IDS_116")), this);
    button_->setObjectName("17035");
    button_->setAutoDefault(false);
    layout->addWidget(label);
    layout->addWidget(button_);
    connect(button_, &QPushButton::clicked, this,
            [this] { platform::postMessage(grid_, kMsgToggleFullScreen); });
    // Sized to its contents, then placed at (40, 40) in screen coordinates, since it is a
    // top-level window.
    adjustSize();
    move(40, 40);
}

void CFullScreenDialog::mousePressEvent(QMouseEvent* event) {
    // The offset is recorded for any button, but only a left-button drag moves the window.
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CFullScreenDialog::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        move(event->globalPosition().toPoint() - dragOffset_);
    }
}

void CFullScreenDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Esc goes through click(), so it posts the same message as the button.
        button_->click();
    } else if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
    }
}

} // namespace vistrel
