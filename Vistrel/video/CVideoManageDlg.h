// CVideoManageDlg: the grid of the 64 video windows (dialog 15023): split layouts, selection,
// single-window mode, swapping windows by dragging, and full screen with its floating window.
#pragma once

#include "Vistrel/engine/grid_model.h"
#include "Vistrel/video/CVideoViewDlg.h"
#include "common/language.h"
#include "platform/qt/window_messages.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

class QFrame;
class QPushButton;
class QShortcut;
#include <array>
#include <functional>

namespace vistrel {

class CFullScreenDialog;

constexpr unsigned kMsgToggleFullScreen = 1840;

class CVideoManageDlg : public QWidget, public platform::MessageHandler {
public:
    CVideoManageDlg(QWidget* parent, QObject* view, const vs::CLanguage& language);
    ~CVideoManageDlg() override;

    GridModel& model() { return model_; }
    CVideoViewDlg* windowInSlot(int slot) {
        return windows_[static_cast<std::size_t>(model_.windowInSlot(slot))];
    }
    void setSplit(int n);
    void selectWindow(int slot);
    void toggleSingleWindow(int slot);
    // The end of a window's drag: it trades places with the window under the point.
    void dropWindow(int fromSlot, QPoint global);
    // The slot of the visible window under a point of the screen, or -1.
    int visibleSlotAt(QPoint global) const;
    void toggleFullScreen();
    // The stream information line on every window that shows a device, or, when every such
    // window in sight shows it already, on none.
    void toggleInfoOnAll();
    bool fullScreen() const { return model_.fullScreen(); }
    // The main window, hidden while the grid is full screen.
    void setMainWindow(QWidget* window) { mainWindow_ = window; }
    // Called when two windows traded places (the engine's sessions follow their windows).
    void setSwapHandler(std::function<void(int, int)> handler) { swapped_ = std::move(handler); }
    // Called after every layout: which windows are seen, and how large, may have changed.
    void setLayoutHandler(std::function<void()> handler) { laidOut_ = std::move(handler); }
    CFullScreenDialog* floatingWindow() const { return floating_; }
    // What a right click on a window without a device offers (every window's).
    void setIdleMenu(const CVideoViewDlg::IdleMenu& menu);
    // The note over the grid while the device list is empty: how to add a device, with a button
    // to the device list and one to its search of the network.
    void showEmptyHint(bool on);
    QWidget* emptyHint() const;
    QPushButton* emptyHintButton(int which) const; // 0: the device list, 1: its search
    void setEmptyHintActions(std::function<void()> deviceList, std::function<void()> search);
    void layOut();

    std::intptr_t onMessage(const platform::WindowMessage& message) override;
    bool event(QEvent* event) override;

protected:
    void resizeEvent(QResizeEvent*) override;
    void closeEvent(QCloseEvent* event) override;

private:
    GridModel model_;
    QObject* view_;
    std::array<CVideoViewDlg*, kWindowCount> windows_{};
    std::function<void(int, int)> swapped_;
    std::function<void()> laidOut_;
    QPointer<QWidget> mainWindow_;
    CFullScreenDialog* floating_ = nullptr;
    QFrame* emptyHint_ = nullptr;
    // Esc anywhere in the full-screen grid leaves it (whatever has the keyboard after a menu).
    QShortcut* leaveFullScreen_ = nullptr;
    QPushButton* hintButtons_[2] = {nullptr, nullptr};
    std::function<void()> hintActions_[2];
    QWidget* savedParent_ = nullptr;
    QRect savedGeometry_;
};

} // namespace vistrel
