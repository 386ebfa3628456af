// CPtzCtrlDlg: the PTZ page (dialog 11105). Its bitmap buttons send their command codes on press
// and release to the left panel, which hands them to the view's dispatcher; its sixteen set and
// call preset buttons show which presets the device of the selected window keeps. It is told of
// every connection's parameter replies and shows those of the session it is attached to.
#pragma once

#include "Vistrel/engine/param_replies.h"
#include "Vistrel/engine/ptz_panel.h"
#include "common/language.h"
#include "common/qt/CBmpButton.h"
#include "platform/qt/window_messages.h"

#include <QGroupBox>
#include <QPushButton>
#include <QWidget>
#include <array>
#include <map>

namespace vistrel {

class ChannelEngine;

enum PtzMessage : unsigned {
    kMsgShowPresets = 1254,
    kMsgUserName = 1326,
    kMsgPictureParams = 1327,
    kMsgPictureSetting = 1328,
    kMsgPtzCommand = 1724
};

class CPtzCtrlDlg : public QWidget, public PtzPanel, public platform::MessageHandler {
public:
    CPtzCtrlDlg(QWidget* parent, QObject* hub, const vs::CLanguage& language);

    void setEngine(ChannelEngine* engine) { engine_ = engine; }
    bool presetShownStored(int preset) const;
    bool enabled() const { return enabled_; }
    vs::CBmpButton* button(int id) const;
    QPushButton* presetButton(bool set, int preset) const;

    // PtzPanel
    void enable() override { enabled_ = true; }
    void attach(ChannelSession* session) override;
    ChannelSession* attached() const override { return attached_; }
    void clearPresets() override;
    void showToggle(PtzToggle toggle, bool on) override;
    void replyArrived(ChannelSession& session, ReplyKind kind, std::uint32_t open) override;
    // A reply of the session's open still describes what the page shows.
    bool describes(const ChannelSession* session, std::uint32_t open) const;

    std::intptr_t onMessage(const platform::WindowMessage& message) override;
    bool event(QEvent* event) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showPreset(int preset, bool stored);
    // True when the dispatcher sent something to the device.
    bool command(int code);

    QObject* hub_;
    ChannelEngine* engine_ = nullptr;
    bool enabled_ = false;
    ChannelSession* attached_ = nullptr;
    std::map<int, vs::CBmpButton*> buttons_;
    std::array<QPushButton*, 16> setButtons_{};
    std::array<QPushButton*, 16> callButtons_{};
    std::array<bool, 16> stored_{};
};

} // namespace vistrel
