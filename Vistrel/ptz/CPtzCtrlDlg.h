// CPtzCtrlDlg: the PTZ page (dialog 11105). Its bitmap buttons send their command codes on press
// and release to the left panel, which hands them to the view's dispatcher; its sixteen set and
// call preset buttons show which presets the device keeps. It receives the device's parameter
// replies of the connection it is attached to.
#pragma once

#include "Vistrel/engine/ptz_panel.h"
#include "Vistrel/ptz/param_replies.h"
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
    const ParamReplies& replies() const { return replies_; }
    bool presetShownStored(int preset) const;
    bool enabled() const { return enabled_; }
    vs::CBmpButton* button(int id) const;
    QPushButton* presetButton(bool set, int preset) const;

    // PtzPanel
    void enable() override { enabled_ = true; }
    void attach(ChannelSession& session) override;
    void clearPresets() override;
    void showToggle(PtzToggle toggle, bool on) override;
    void replyArrived(ChannelSession& session, unsigned short code, const unsigned char* data,
                      unsigned short length) override;

    std::intptr_t onMessage(const platform::WindowMessage& message) override;
    bool event(QEvent* event) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showPreset(int preset, bool stored);
    void command(int code);

    QObject* hub_;
    ChannelEngine* engine_ = nullptr;
    bool enabled_ = false;
    ParamReplies replies_;
    std::map<int, vs::CBmpButton*> buttons_;
    std::array<QPushButton*, 16> setButtons_{};
    std::array<QPushButton*, 16> callButtons_{};
    std::array<bool, 16> stored_{};
};

} // namespace vistrel
