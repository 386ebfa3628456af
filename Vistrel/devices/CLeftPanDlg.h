// CLeftPanDlg: the left panel (dialog 310): the tab panel with the PTZ and picture pages, the
// buttons of the settings, device list and playback windows, and the device tree. It is the hub
// between the control pages and the live view.
#pragma once

#include "Vistrel/devices/CDeviceTree.h"
#include "Vistrel/ptz/CMultiControlDialog.h"
#include "common/language.h"
#include "platform/qt/window_messages.h"

#include <QWidget>
#include <functional>

class QPushButton;

namespace vistrel {

class ChannelEngine;

class CLeftPanDlg : public QWidget, public platform::MessageHandler {
public:
    CLeftPanDlg(QWidget* parent, const vs::CLanguage& language);

    // The view's engine and the selected window's slot.
    void connectView(ChannelEngine* engine, std::function<int()> selectedSlot);
    CDeviceTree* tree() { return tree_; }
    CMultiControlDialog* controls() { return controls_; }

    std::intptr_t onMessage(const platform::WindowMessage& message) override;
    bool event(QEvent* event) override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    ChannelEngine* engine_ = nullptr;
    std::function<int()> selectedSlot_;
    CMultiControlDialog* controls_;
    QPushButton* settingsButton_;
    QPushButton* deviceListButton_;
    QPushButton* playbackButton_;
    CDeviceTree* tree_;
};

} // namespace vistrel
