// CButtonST / CWinXPButtonST: the skinned button with a picture for the mouse outside and inside,
// drawn over its parent's background, with a hover colour and an attached popup menu (BCMenu).
// Before each showing the button sends its callback window the callback message with the menu;
// the chosen command is posted to the receiving window.
#pragma once

#include "Vistrel/shell/BCMenu.h"

#include <QPixmap>
#include <QPushButton>
#include <cstdint>

namespace vistrel {

constexpr unsigned kMsgCommand = 0x0111; // a command (first: its id), as menus and buttons send it

class CWinXPButtonST : public QPushButton {
public:
    CWinXPButtonST(QWidget* parent, int id);

    void setBitmaps(int outId, int inId);
    void setHoverColour(const QColor& colour) { hover_ = colour; }
    void setRounded(bool rounded) { rounded_ = rounded; }
    void setMenu(int button, QObject* receiver);
    void setMenuCallback(QObject* window, unsigned message, std::uintptr_t second);
    BCMenu* menu() { return menu_; }
    // Shows the menu and posts the chosen command; returns it (0 when nothing was chosen).
    int runMenu();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPixmap out_;
    QPixmap in_;
    QColor hover_ = QColor(192, 192, 192);
    bool rounded_ = true;
    bool inside_ = false;
    BCMenu* menu_ = nullptr;
    QObject* receiver_ = nullptr;
    QObject* callbackWindow_ = nullptr;
    unsigned callbackMessage_ = 0;
    std::uintptr_t callbackSecond_ = 0;
};

} // namespace vistrel
