// CTopDialog: the top bar (dialog 316, 110 pixels high): the title, the logo, the four skinned
// menu buttons with their labels, and the minimise, maximise and close buttons. Dragging its free
// area moves the main window. It prepares each menu before it shows and routes the commands.
#pragma once

#include "Vistrel/shell/CWinXPButtonST.h"
#include "common/language.h"
#include "common/qt/CBmpButton.h"
#include "platform/qt/window_messages.h"

#include <QLabel>
#include <QWidget>
#include <array>
#include <functional>

namespace vistrel {

constexpr unsigned kMsgPrepareMenu = 1145;

class CTopDialog : public QWidget, public platform::MessageHandler {
public:
    CTopDialog(QWidget* parent, QObject* view, const vs::CLanguage& language, const QString& dataFolder);

    void setFrame(QObject* frame) { frame_ = frame; }
    // The split in force, checked in the screen menu.
    void setCurrentSplit(std::function<int()> split) { currentSplit_ = std::move(split); }
    CWinXPButtonST* menuButton(int number) { return menus_[static_cast<std::size_t>(number - 1)]; }
    QLabel* logo() { return logo_; }

    std::intptr_t onMessage(const platform::WindowMessage& message) override;
    bool event(QEvent* event) override;
    // The maximise button's state and pictures (the program may start maximised).
    void showMaximised(bool maximised);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void command(int id);
    void toggleMaximised();

    QObject* view_;
    QObject* frame_ = nullptr;
    const vs::CLanguage& language_;
    std::function<int()> currentSplit_;
    QPixmap background_;
    QLabel* title_;
    QLabel* logo_;
    std::array<CWinXPButtonST*, 4> menus_{};
    std::array<QLabel*, 4> labels_{};
    vs::CBmpButton* minimise_;
    vs::CBmpButton* maximise_;
    vs::CBmpButton* close_;
    bool maximisedByUs_ = false;
    QPoint dragOffset_;
};

} // namespace vistrel
