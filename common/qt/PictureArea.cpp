#include "common/qt/PictureArea.h"

#include "common/qt/repaint_clock.h"
#include "platform/local_time.h"

#include <QPainter>
#include <cstring>

namespace vs {

PictureArea::PictureArea(QWidget* parent) : QWidget(parent), clock_(RepaintClock::instance()) {
    clock_->add(this);
    setObjectName("15026");
    setAttribute(Qt::WA_OpaquePaintEvent);
    surface_.ctx = this;
    surface_.target_size = &PictureArea::targetSize;
    surface_.present = &PictureArea::present;
}

PictureArea::~PictureArea() {
    if (!clock_.isNull()) {
        clock_->remove(this);
    }
}

void PictureArea::targetSize(void* ctx, int* width, int* height) {
    auto* self = static_cast<PictureArea*>(ctx);
    *width = self->width_.load();
    *height = self->height_.load();
}

void PictureArea::present(void* ctx, const unsigned char* bgra, int width, int height, int stride) {
    auto* self = static_cast<PictureArea*>(ctx);
    {
        std::lock_guard lock(self->mutex_);
        if (self->picture_.width() != width || self->picture_.height() != height) {
            self->picture_ = QImage(width, height, QImage::Format_RGB32);
        }
        for (int y = 0; y < height; ++y) {
            std::memcpy(self->picture_.scanLine(y), bgra + static_cast<std::ptrdiff_t>(y) * stride,
                        static_cast<std::size_t>(width) * 4);
        }
    }
    ++self->presented_;
    self->lastPictureMs_ = platform::monotonicMs();
    // The clock's next tick repaints the area; later pictures just replace the one it will show.
    self->newPicture_ = true;
    self->clock_->wake();
}

bool PictureArea::showNewPicture() {
    if (!newPicture_.exchange(false)) {
        return false;
    }
    health_.clear(); // a new picture means the window is live again
    update();
    return true;
}

void PictureArea::resizeEvent(QResizeEvent*) {
    width_ = std::max(width(), 0);
    height_ = std::max(height(), 0);
}

void PictureArea::setStatusText(const QString& text) {
    status_ = text;
    showsStatus_ = true;
    update();
}

void PictureArea::clearStatusText() {
    status_.clear();
    showsStatus_ = false;
    update();
}

void PictureArea::clearPicture() {
    {
        std::lock_guard lock(mutex_);
        picture_ = QImage();
    }
    lastPictureMs_ = 0;
    health_.clear();
    update();
}

void PictureArea::setHealthText(const QString& text) {
    if (text != health_) {
        health_ = text;
        update();
    }
}

void PictureArea::setInfoText(const QString& text) {
    if (text != info_) {
        info_ = text;
        update();
    }
}

QImage PictureArea::lastPicture() {
    std::lock_guard lock(mutex_);
    return picture_.copy();
}

void PictureArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    {
        std::lock_guard lock(mutex_);
        if (picture_.isNull()) {
            p.fillRect(rect(), Qt::black);
        } else if (picture_.size() == size()) {
            p.drawImage(0, 0, picture_); // (it covers the area: no black under it first)
        } else {
            p.drawImage(rect(), picture_); // the window changed size since this picture came
        }
    }
    if (!info_.isEmpty() && status_.isEmpty()) {
        p.save();
        QFont font = p.font();
        font.setPixelSize(11);
        p.setFont(font);
        const QRect box = p.fontMetrics().boundingRect(info_).adjusted(-4, -2, 4, 2).translated(6, 4 + 11);
        p.fillRect(box.intersected(rect()), QColor(0, 0, 0, 160));
        p.setPen(QColor(140, 255, 140));
        p.drawText(box, Qt::AlignCenter, info_);
        p.restore();
    }
    if (!status_.isEmpty()) {
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, status_);
    } else if (!health_.isEmpty()) {
        // The last picture stays, dimmed, so the operator still sees what the camera saw.
        p.fillRect(rect(), QColor(0, 0, 0, 150));
        QFont font = p.font();
        font.setBold(true);
        p.setFont(font);
        const QRect box =
            p.fontMetrics()
                .boundingRect(rect().adjusted(8, 0, -8, 0), Qt::AlignCenter | Qt::TextWordWrap, health_)
                .adjusted(-8, -4, 8, 4);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 20, 24, 210));
        p.drawRoundedRect(box, 4, 4);
        p.setPen(QColor(255, 200, 60));
        p.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignCenter | Qt::TextWordWrap, health_);
    }
}

} // namespace vs
