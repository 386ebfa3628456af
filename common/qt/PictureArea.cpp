/*
 * A widget that takes pictures from a player through the callbacks in surface_ and draws them with
 * the window's texts on top. The player borrows the back one of two buffers with lend and holds
 * lendMutex_ until presentLent. presentLent swaps the buffers under mutex_ and points picture_ at
 * the new front without copying; present wraps the same pair for a player with its own memory. A
 * new picture only sets newPicture_ and wakes the shared RepaintClock, whose tick calls
 * showNewPicture, so repaints follow the clock's pace rather than each picture. The texts are
 * plain fields without a lock, and most setters repaint only when the text changes.
 */
#include "common/qt/PictureArea.h"

#include "common/qt/repaint_clock.h"
#include "platform/local_time.h"

#include <QMouseEvent>
#include <QPainter>
#include <cstring>

namespace vs {
namespace {

// A text in a rounded box: the box fits the text (wrapped to the area), centred on a point or
// placed by a corner.
QRect textBox(const QFontMetrics& metrics, const QRect& area, const QString& text, int flags) {
    // The text's bounds are padded by 8 px across and 4 px up and down, then clipped to the area;
    // drawBox insets the text by the same amounts. A 100 × 14 text gives a 116 × 22 box.
    return metrics.boundingRect(area, flags | Qt::TextWordWrap, text)
        .adjusted(-8, -4, 8, 4)
        .intersected(area);
}

void drawBox(QPainter& p, const QRect& box, const QString& text, const QColor& ground, const QColor& ink) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(box, 4, 4);
    p.setPen(ink);
    p.drawText(box.adjusted(8, 4, -8, -4), Qt::AlignCenter | Qt::TextWordWrap, text);
    p.restore();
}

} // namespace

PictureArea::PictureArea(QWidget* parent) : QWidget(parent), clock_(RepaintClock::instance()) {
    // The clock keeps a raw pointer to each area, so the destructor must remove it again.
    clock_->add(this);
    setObjectName("15026");
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Each static callback casts ctx back to this area, so the area must outlive the player's use
    // of the surface.
    surface_.ctx = this;
    surface_.target_size = &PictureArea::targetSize;
    surface_.present = &PictureArea::present;
    surface_.lend = &PictureArea::lend;
    surface_.present_lent = &PictureArea::presentLent;
    noteTimer_.setSingleShot(true);
    // The note clears itself kNoteMs after the last showNote, because a new note restarts the
    // single-shot timer.
    connect(&noteTimer_, &QTimer::timeout, this, [this] {
        note_.clear();
        update();
    });
}

PictureArea::~PictureArea() {
    // The clock is a child of the application object and may be gone already at exit; the QPointer
    // is then null.
    if (!clock_.isNull()) {
        clock_->remove(this);
    }
}

void PictureArea::targetSize(void* ctx, int* width, int* height) {
    auto* self = static_cast<PictureArea*>(ctx);
    *width = self->width_.load();
    *height = self->height_.load();
}

unsigned char* PictureArea::lend(void* ctx, int width, int height, int* stride) {
    auto* self = static_cast<PictureArea*>(ctx);
    self->lendMutex_.lock(); // (until present_lent, on this thread)
    int back = 0;
    {
        std::lock_guard lock(self->mutex_);
        // Only front_ needs mutex_. No other presenter can hold the back buffer while lendMutex_
        // is held, and the painter reads only the front.
        back = 1 - self->front_;
    }
    Buffer& b = self->buffers_[back];
    // The buffer is reallocated and zero-filled only when the size changes, with
    // OMBRELL_LEND_SLACK spare bytes after the last row. At an unchanged size the bytes from two
    // pictures ago are reused.
    if (b.width != width || b.height != height) {
        b.width = width;
        b.height = height;
        b.stride = OMBRELL_LEND_STRIDE(width);
        b.bytes.assign(
            static_cast<std::size_t>(b.stride) * static_cast<std::size_t>(height) + OMBRELL_LEND_SLACK, 0);
    }
    *stride = b.stride;
    return b.bytes.data();
}

void PictureArea::presentLent(void* ctx, int shown) {
    auto* self = static_cast<PictureArea*>(ctx);
    const std::lock_guard lent(self->lendMutex_, std::adopt_lock); // (taken by lend)
    // A player that drew nothing just gives the lend back (the adopted guard unlocks lendMutex_),
    // and the shown picture stays.
    if (shown == 0) {
        return;
    }
    {
        std::lock_guard lock(self->mutex_);
        // The freshly drawn buffer becomes the front, and picture_ wraps its bytes without a copy.
        // Those bytes stay unchanged while shown, because the next lend takes the other buffer.
        self->front_ = 1 - self->front_;
        Buffer& b = self->buffers_[self->front_];
        self->picture_ = QImage(b.bytes.data(), b.width, b.height, b.stride, QImage::Format_RGB32);
    }
    // presented_ counts every picture since construction; clearPicture resets lastPictureMs_ but
    // not this count.
    ++self->presented_;
    self->lastPictureMs_ = platform::monotonicMs();
    // The clock's next tick repaints the area; later pictures just replace the one it will show.
    self->newPicture_ = true;
    self->clock_->wake();
}

void PictureArea::present(void* ctx, const unsigned char* bgra, int width, int height, int stride) {
    // A player that does not draw into the lent buffer: its picture is copied there.
    int lentStride = 0;
    unsigned char* buffer = lend(ctx, width, height, &lentStride);
    // Rows are copied one by one, width × 4 bytes each, because the source and lent strides may
    // differ; a width of 640 copies 2560 bytes a row.
    for (int y = 0; y < height; ++y) {
        std::memcpy(buffer + static_cast<std::ptrdiff_t>(y) * lentStride,
                    bgra + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(width) * 4);
    }
    presentLent(ctx, 1);
}

bool PictureArea::showNewPicture() {
    // exchange clears the flag, so a tick with no picture since the last one returns false, which
    // lets the clock stop.
    if (!newPicture_.exchange(false)) {
        return false;
    }
    health_.clear(); // a new picture means the window is live again
    update();
    return true;
}

void PictureArea::resizeEvent(QResizeEvent*) {
    // The size is clamped at 0 and kept in atomics for targetSize.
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
        // Only picture_ is dropped; both buffers stay allocated for the next lend.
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

void PictureArea::setAlarmText(const QString& text) {
    if (text != alarm_) {
        alarm_ = text;
        update();
    }
}

void PictureArea::setRecordMark(const QString& text) {
    if (text != record_) {
        record_ = text;
        update();
    }
}

void PictureArea::showNote(const QString& text) {
    note_ = text;
    noteTimer_.start(kNoteMs);
    update();
}

void PictureArea::setIdleHint(const QString& text) {
    if (text != idleHint_) {
        idleHint_ = text;
        update();
    }
}

QRect PictureArea::alarmBadge() const {
    if (alarm_.isEmpty()) {
        return {};
    }
    QFont font = this->font();
    font.setPixelSize(12);
    font.setBold(true);
    const QRect area = rect().adjusted(6, 6, -6, -6);
    // Painting and hit-testing both use this computation, so a click is judged against the badge
    // as drawn. The box is then moved so its bottom sits on the inset area's bottom: in a 200 ×
    // 100 widget it ends at y 93.
    const QRect box = textBox(QFontMetrics(font), area, alarm_, Qt::AlignLeft | Qt::AlignBottom);
    return box.translated(0, area.bottom() - box.bottom());
}

void PictureArea::mousePressEvent(QMouseEvent* event) {
    // A click on the alarm's badge acknowledges it; every click also goes on to the window
    // (which selects itself).
    if (event->button() == Qt::LeftButton && alarmClicked_ && alarmBadge().contains(event->pos())) {
        alarmClicked_();
    }
    event->ignore();
}

QImage PictureArea::lastPicture() {
    std::lock_guard lock(mutex_);
    // This is a deep copy, because picture_ shares the front buffer's bytes, and a later lend
    // writes over them once the buffers have swapped.
    return picture_.copy();
}

void PictureArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    bool hasPicture = false;
    {
        // The lock is held through the draw, so presentLent cannot repoint picture_ in the middle
        // of a paint.
        std::lock_guard lock(mutex_);
        hasPicture = !picture_.isNull();
        if (!hasPicture) {
            p.fillRect(rect(), Qt::black);
        } else if (picture_.size() == size()) {
            p.drawImage(0, 0, picture_); // (it covers the area: no black under it first)
        } else {
            p.drawImage(rect(), picture_); // the window changed size since this picture came
        }
    }
    const QFont base = p.font();
    // The state of the window: the device's failure, or why it is not live. One box, one size,
    // one place for every cause; the last picture stays, dimmed, so the operator still sees what
    // the camera saw.
    const QString& state = !status_.isEmpty() ? status_ : health_;
    // A status text outranks the health text. The status goes only with clearStatusText, the
    // health also with the next picture or clearPicture.
    if (!state.isEmpty()) {
        if (hasPicture) {
            // Black at alpha 150 of 255 leaves the picture at about two fifths of its brightness.
            p.fillRect(rect(), QColor(0, 0, 0, 150));
        }
        QFont font = base;
        font.setPixelSize(13);
        font.setBold(true);
        p.setFont(font);
        const QRect area = rect().adjusted(8, 0, -8, 0);
        drawBox(p, textBox(p.fontMetrics(), area, state, Qt::AlignCenter), state, QColor(20, 20, 24, 210),
                QColor(255, 200, 60));
    } else if (!hasPicture && !idleHint_.isEmpty() && width() >= 160 && height() >= 90) {
        // The idle hint shows only with no picture, no state text and an area of at least 160 ×
        // 90.
        QFont font = base;
        font.setPixelSize(12);
        p.setFont(font);
        p.setPen(QColor(150, 150, 160));
        p.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignCenter | Qt::TextWordWrap, idleHint_);
    }
    // The info line is hidden while a status text is set, but not while only a health text is.
    if (!info_.isEmpty() && status_.isEmpty()) {
        QFont font = base;
        font.setPixelSize(11);
        p.setFont(font);
        // The bounding rect of a lone string is relative to the baseline, so its top is negative;
        // moving it down by the 11 px font size plus 4 brings it just under the top edge, 6 px
        // from the left.
        const QRect box = p.fontMetrics().boundingRect(info_).adjusted(-4, -2, 4, 2).translated(6, 4 + 11);
        p.fillRect(box.intersected(rect()), QColor(0, 0, 0, 160));
        p.setPen(QColor(140, 255, 140));
        p.drawText(box, Qt::AlignCenter, info_);
    }
    if (!record_.isEmpty()) {
        QFont font = base;
        font.setPixelSize(12);
        font.setBold(true);
        p.setFont(font);
        const QString mark = QStringLiteral("\u25CF ") + record_;
        const QRect area = rect().adjusted(6, 6, -6, -6);
        QRect box = textBox(p.fontMetrics(), area, mark, Qt::AlignRight | Qt::AlignTop);
        // The box is moved to the area's top right after sizing, so the mark hugs that corner
        // however the text wrapped.
        box.moveTopRight(area.topRight());
        drawBox(p, box, mark, QColor(0, 0, 0, 170), QColor(255, 70, 70));
    }
    if (!alarm_.isEmpty()) {
        p.save();
        p.setPen(QPen(QColor(255, 60, 40), 4));
        p.setBrush(Qt::NoBrush);
        // A 4 px pen is centred on its line, so the inset of 2 keeps the whole frame inside the
        // widget, 4 px in from each edge.
        p.drawRect(rect().adjusted(2, 2, -2, -2));
        p.restore();
        QFont font = base;
        font.setPixelSize(12);
        font.setBold(true);
        p.setFont(font);
        drawBox(p, alarmBadge(), alarm_, QColor(200, 30, 20, 230), Qt::white);
    }
    if (!note_.isEmpty()) {
        QFont font = base;
        font.setPixelSize(12);
        p.setFont(font);
        // With an alarm, the note's area ends above the badge (its height plus 4 px higher), so
        // the two boxes do not overlap.
        const QRect area = rect().adjusted(6, 6, -6, alarm_.isEmpty() ? -6 : -6 - alarmBadge().height() - 4);
        QRect box = textBox(p.fontMetrics(), area, note_, Qt::AlignHCenter | Qt::AlignBottom);
        box.moveBottom(area.bottom());
        drawBox(p, box, note_, QColor(0, 0, 0, 190), Qt::white);
    }
}

} // namespace vs
