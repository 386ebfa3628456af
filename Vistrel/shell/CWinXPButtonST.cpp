/*
 * A skinned push button that paints itself: a hover frame, the inside or outside picture, and any
 * text. A click runs the attached menu, but only after setMenu has been called. runMenu first
 * gives the callback window the menu to fill, then shows it below the button and posts the chosen
 * command to the receiver.
 */
#include "Vistrel/shell/CWinXPButtonST.h"

#include "Vistrel/shell/commands.h"
#include "common/qt/art.h"
#include "platform/qt/window_messages.h"

#include <QPainter>

namespace vistrel {

CWinXPButtonST::CWinXPButtonST(QWidget* parent, int id) : QPushButton(parent) {
    setObjectName(QString::number(id));
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, [this] {
        if (menu_ != nullptr) {
            runMenu();
        }
    });
}

void CWinXPButtonST::setBitmaps(int outId, int inId) {
    out_ = vs::bitmap(outId);
    in_ = vs::bitmap(inId);
    if (!out_.isNull()) {
        // The button takes the size of its outside picture; without one it keeps its size.
        resize(out_.size());
    }
    update();
}

void CWinXPButtonST::setMenu(int button, QObject* receiver) {
    // The menu is made once and reused; later calls only reload its commands and change the
    // receiver.
    if (menu_ == nullptr) {
        menu_ = new BCMenu(this);
    }
    menu_->load(menuCommands(button));
    receiver_ = receiver;
}

void CWinXPButtonST::setMenuCallback(QObject* window, unsigned message, std::uintptr_t second) {
    callbackWindow_ = window;
    callbackMessage_ = message;
    callbackSecond_ = second;
}

int CWinXPButtonST::runMenu() {
    // The button is held down while the menu is open, so it paints as pressed.
    setDown(true);
    if (callbackWindow_ != nullptr) {
        // The callback gets the menu before choose(), so it can set the entries to be shown.
        platform::sendMessage(callbackWindow_, callbackMessage_, reinterpret_cast<std::uintptr_t>(menu_),
                              static_cast<std::intptr_t>(callbackSecond_));
    }
    // The menu opens at the button's bottom left corner; 0 means nothing was chosen, and then
    // nothing is posted.
    const int command = menu_->choose(mapToGlobal(QPoint(0, height())));
    setDown(false);
    update();
    if (command != 0 && receiver_ != nullptr) {
        platform::postMessage(receiver_, kMsgCommand, static_cast<std::uintptr_t>(command));
    }
    return command;
}

void CWinXPButtonST::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (inside_ || isDown()) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(hover_);
        if (rounded_) {
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        } else {
            p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
    // The inside picture is used only when it exists; otherwise the outside one serves in every
    // state.
    const QPixmap& face = (inside_ || isDown()) && !in_.isNull() ? in_ : out_;
    int x = 2;
    if (!face.isNull()) {
        // With no text the picture is centred; otherwise it sits at x = 3 and the text starts 4
        // pixels after it, at x = 31 for a 24-pixel picture.
        const int fx = text().isEmpty() ? (width() - face.width()) / 2 : 3;
        p.drawPixmap(fx, (height() - face.height()) / 2, face);
        x = fx + face.width() + 4;
    }
    if (!text().isEmpty()) {
        p.setPen(palette().buttonText().color());
        p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

void CWinXPButtonST::enterEvent(QEnterEvent* event) {
    inside_ = true;
    update();
    QPushButton::enterEvent(event);
}

void CWinXPButtonST::leaveEvent(QEvent* event) {
    inside_ = false;
    update();
    QPushButton::leaveEvent(event);
}

} // namespace vistrel
