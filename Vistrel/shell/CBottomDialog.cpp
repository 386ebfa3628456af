/*
 * Lays out and paints the area beneath the top bar: the constructor creates the left and right
 * panels, resizeEvent places them side by side within a margin, and paintEvent draws the
 * background, then a black rounded panel with a white one drawn over it.
 */
#include "Vistrel/shell/CBottomDialog.h"

#include "common/qt/art.h"

#include <QPainter>

namespace vistrel {

CBottomDialog::CBottomDialog(QWidget* parent, ChannelEngine* engine, const vs::CLanguage& language)
    : QWidget(parent) {
    setObjectName("317");
    setAttribute(Qt::WA_OpaquePaintEvent);
    background_ = vs::bitmap(374);
    left_ = new CLeftPanDlg(this, language);
    left_->show();
    right_ = new CRightDialog(this, engine, language);
    right_->show();
}

void CBottomDialog::resizeEvent(QResizeEvent*) {
    // The left panel spans x 15 to 230 and the right starts 5 px later and ends 25 px short of the
    // edge; at a width of 1000, the right one spans 235 to 975.
    left_->setGeometry(15, 10, 215, height() - 30);
    right_->setGeometry(235, 10, width() - 260, height() - 30);
}

void CBottomDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (background_.isNull()) {
        p.fillRect(rect(), QColor(232, 236, 242));
    } else {
        p.drawPixmap(rect(), background_);
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(15, 10, width() - 20, height() - 15), 15, 15);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(5, 0, width() - 20, height() - 10), 15, 15);
}

} // namespace vistrel
