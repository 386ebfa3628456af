// CVideoEffectDialog: the picture page (dialog 329): brightness, contrast, saturation and hue of
// the selected window's device, and the button that restores the device's defaults. Each finished
// slider move sends one setting to the left panel, which applies it to the selected connection.
#pragma once

#include "Vistrel/engine/param_replies.h"
#include "common/language.h"
#include "platform/qt/window_messages.h"

#include <QPushButton>
#include <QSlider>
#include <QWidget>
#include <array>

namespace vistrel {

class CVideoEffectDialog : public QWidget {
public:
    CVideoEffectDialog(QWidget* parent, QObject* hub, const vs::CLanguage& language);

    // The levels the selected window's device reported (the sliders move without sending).
    void showLevels(const PictureLevels& levels);
    void resetSliders();
    QSlider* slider(int setting) const;
    QPushButton* restoreButton() { return restore_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finished(int setting, int position);

    QObject* hub_;
    std::array<QSlider*, 4> sliders_{}; // brightness, contrast, saturation, hue
    QPushButton* restore_;
};

} // namespace vistrel
