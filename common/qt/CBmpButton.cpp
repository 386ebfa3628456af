/*
 * A push button drawn from up to four pixmaps, picked by currentFace from the enabled, pressed and
 * hover states. The normal face stands in for any face that is missing. The faces come from
 * numbered art (setBitmaps) or picture files (setBitmapFiles), or are computed from the normal
 * face (deriveStateFaces), and each of these repaints at once. Left presses and releases go to the
 * parent as messages that carry the notify id. They are sent before the base class handles the
 * event, so the parent hears of them before the button acts on them.
 */
#include "common/qt/CBmpButton.h"

#include "common/qt/art.h"
#include "platform/qt/window_messages.h"

#include <QMouseEvent>
#include <QPainter>

namespace vs {

CBmpButton::CBmpButton(QWidget* parent, int controlId) : QAbstractButton(parent) {
    setObjectName(QString::number(controlId));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

// Without a normal face the other three are cleared too, so a face left from an earlier call is
// never drawn on an empty button.
bool CBmpButton::setBitmaps(int notifyId, int normal, int pressed, int hover, int disabled) {
    notifyId_ = notifyId;
    normal_ = bitmap(normal);
    if (normal_.isNull()) {
        pressed_ = hoverFace_ = disabled_ = QPixmap();
        update();
        return false;
    }
    // The other faces are kept even when one of them fails to load; currentFace then shows the
    // normal face in that state.
    pressed_ = bitmap(pressed);
    hoverFace_ = bitmap(hover);
    disabled_ = bitmap(disabled);
    update();
    return !pressed_.isNull() && !hoverFace_.isNull() && !disabled_.isNull();
}

bool CBmpButton::setBitmapFiles(const QString& normal, const QString& pressed, const QString& hover,
                                const QString& disabled, int notifyId) {
    notifyId_ = notifyId;
    normal_ = pictureFile(normal);
    // All three are reset first, so an empty path here does not keep a face given by an earlier
    // call.
    pressed_ = hoverFace_ = disabled_ = QPixmap();
    if (normal_.isNull()) {
        update();
        return false;
    }
    bool ok = true;
    const auto load = [&ok](const QString& path, QPixmap& into) {
        if (!path.isEmpty()) {
            into = pictureFile(path);
            ok = ok && !into.isNull();
        }
    };
    load(pressed, pressed_);
    load(hover, hoverFace_);
    load(disabled, disabled_);
    update();
    return ok;
}

void CBmpButton::setTooltipText(const QString& text) {
    // A null string leaves the tooltip as it is; an empty but non-null one clears it.
    if (!text.isNull()) {
        setToolTip(text);
    }
}

QSize CBmpButton::sizeHint() const {
    return normal_.isNull() ? QSize(16, 16) : normal_.size();
}

const QPixmap& CBmpButton::currentFace() const {
    // Disabled wins over pressed, and pressed wins over hover; each falls back to the normal face
    // when its own pixmap is null.
    if (!isEnabled()) {
        return disabled_.isNull() ? normal_ : disabled_;
    }
    if (isDown() && !pressed_.isNull()) {
        return pressed_;
    }
    if (hover_ && !hoverFace_.isNull()) {
        return hoverFace_;
    }
    return normal_;
}

void CBmpButton::deriveStateFaces() {
    if (normal_.isNull()) {
        return;
    }
    // Every pixel is read as ARGB32, so the colour maths and the alpha work the same for any
    // source format.
    const QImage face = normal_.toImage().convertToFormat(QImage::Format_ARGB32);
    QImage pressed(face.size(), QImage::Format_ARGB32);
    pressed.fill(Qt::transparent);
    QImage hover = face;
    QImage disabled = face;
    for (int y = 0; y < face.height(); ++y) {
        for (int x = 0; x < face.width(); ++x) {
            const QColor c = face.pixelColor(x, y);
            // The pressed face is shifted one pixel down: row y goes to row y+1, the top row stays
            // transparent and the last source row is dropped.
            if (y + 1 < face.height()) {
                pressed.setPixelColor(x, y + 1, c.darker(140));
            }
            hover.setPixelColor(x, y, c.lighter(120));
            const int grey = qGray(c.rgb());
            // The colour is made grey with qGray and the alpha cut to two fifths, e.g. 255 becomes
            // 102.
            disabled.setPixelColor(x, y, QColor(grey, grey, grey, c.alpha() * 2 / 5));
        }
    }
    pressed_ = QPixmap::fromImage(pressed);
    hoverFace_ = QPixmap::fromImage(hover);
    disabled_ = QPixmap::fromImage(disabled);
    update();
}

void CBmpButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, currentFace());
}

void CBmpButton::tellParent(unsigned message) {
    // Any negative id silences the button, not just -1; the id travels as the message's first
    // parameter.
    if (notifyId_ >= 0 && parent() != nullptr) {
        platform::sendMessage(parent(), message, static_cast<std::uintptr_t>(notifyId_), 0);
    }
}

void CBmpButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        tellParent(kMsgButtonDown);
    }
    QAbstractButton::mousePressEvent(event);
}

void CBmpButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        tellParent(kMsgButtonUp);
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void CBmpButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // A second press, not a double click.
    mousePressEvent(event);
}

void CBmpButton::enterEvent(QEnterEvent* event) {
    // Nothing else repaints on enter or leave, so update() is needed for the hover face to appear
    // or go.
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CBmpButton::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace vs
