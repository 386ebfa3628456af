// CVideoEffectDialog: the picture page (dialog 329): brightness, contrast, saturation and hue of
// the selected window's device, and the button that restores the device's defaults. Each finished
// slider move sends one setting to the left panel, which applies it to the selected connection.
#pragma once

#include "Vistrel/ptz/param_replies.h"
#include "common/language.h"
#include "platform/qt/window_messages.h"

#include <QPushButton>
#include <QSlider>
#include <QWidget>
#include <array>

namespace vistrel {

class CVideoEffectDialog : public QWidget, public platform::MessageHandler {
public:
    CVideoEffectDialog(QWidget* parent, QObject* hub, const vs::CLanguage& language);

    // The replies the page shows (the PTZ page keeps them).
    void setReplies(const ParamReplies* replies) { replies_ = replies; }
    void resetSliders();
    QSlider* slider(int setting) const;
    QPushButton* restoreButton() { return restore_; }

    std::intptr_t onMessage(const platform::WindowMessage& message) override;
    bool event(QEvent* event) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finished(int setting, int position);

    QObject* hub_;
    const ParamReplies* replies_ = nullptr;
    std::array<QSlider*, 4> sliders_{}; // brightness, contrast, saturation, hue
    QPushButton* restore_;
};

} // namespace vistrel
