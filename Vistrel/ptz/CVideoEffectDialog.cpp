/*
 * Builds the picture page: four sliders from 0 to 255, each under a label, with a restore button
 * below them. A finished slider move posts kMsgPictureSetting to the hub with the slider's setting
 * and position, and the restore button posts the restore-defaults values. showLevels and
 * resetSliders move the sliders with setValue, which emits neither sliderReleased nor
 * actionTriggered, so they post nothing.
 */
#include "Vistrel/ptz/CVideoEffectDialog.h"

#include "Vistrel/ptz/CPtzCtrlDlg.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <algorithm>

namespace vistrel {
namespace {

// labelId and sliderId become object names, key is the label's text key, and setting is the first
// value posted when that slider's move finishes.
struct SliderSpec {
    int labelId;
    int sliderId;
    const char* key;
    int setting;
};
// The order here is the order of sliders_, which slider() relies on to turn a setting into an
// index.
constexpr SliderSpec kSliders[] = {{1272, 1266, "IDS_VIDEO_PARAM_BRIGHTNESS", kBrightness},
                                   {1273, 1267, "IDS_VIDEO_PARAM_CONSTRAST", kContrast},
                                   {1274, 1268, "IDS_VIDEO_PARAM_SATURATION", kSaturation},
                                   {1275, 1269, "IDS_VIDEO_PARAM_HUE", kHue}};

} // namespace

CVideoEffectDialog::CVideoEffectDialog(QWidget* parent, QObject* hub, const vs::CLanguage& language)
    : QWidget(parent), hub_(hub) {
    setObjectName("329");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("QWidget#329 { background: white; } QLabel { background: transparent; }");
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(10, 14, 10, 10);
    layout->setVerticalSpacing(12);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& entry = kSliders[i];
        auto* label = new QLabel(QString::fromStdString(language.lookup(entry.key)), this);
        label->setObjectName(QString::number(entry.labelId));
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setObjectName(QString::number(entry.sliderId));
        slider->setRange(0, 255);
        slider->setPageStep(5);
        slider->setTickPosition(QSlider::NoTicks);
        // Slider i puts its label on row 2i and itself on row 2i + 1. Hue (i = 3) takes rows 6 and
        // 7, so the restore button goes on row 8 and the stretch on row 9.
        layout->addWidget(label, static_cast<int>(2 * i), 0);
        layout->addWidget(slider, static_cast<int>(2 * i + 1), 0);
        sliders_[i] = slider;
        const int setting = entry.setting;
        // One setting per finished move: the thumb released, or a key, page or wheel step done
        // (every action but the thumb's own drag). When a step is triggered the slider's position
        // already holds its outcome.
        connect(slider, &QSlider::sliderReleased, this,
                [this, setting, slider] { finished(setting, slider->value()); });
        connect(slider, &QSlider::actionTriggered, this, [this, setting, slider](int) {
            // While the thumb is held, drag steps are skipped and sliderReleased sends the final
            // value, so a drag posts only once.
            if (!slider->isSliderDown()) {
                finished(setting, slider->sliderPosition());
            }
        });
    }
    restore_ = new QPushButton(QString::fromStdString(language.lookup("IDS_VIDEO_PARAM_LOAD_DEFAULT")), this);
    restore_->setObjectName("17035");
    // This keeps the button from becoming a default button that Return would press.
    restore_->setAutoDefault(false);
    layout->addWidget(restore_, 8, 0);
    layout->setRowStretch(9, 1);
    connect(restore_, &QPushButton::clicked, this, [this] {
        // The message is posted, so the hub handles it later, after this click handler has
        // returned.
        platform::postMessage(hub_, kMsgPictureSetting, kRestoreDefaults, kRestoreDefaultsValue);
    });
}

// A linear search over the four settings; an unknown setting gives nullptr.
QSlider* CVideoEffectDialog::slider(int setting) const {
    for (std::size_t i = 0; i < 4; ++i) {
        if (kSliders[i].setting == setting) {
            return sliders_[i];
        }
    }
    return nullptr;
}

void CVideoEffectDialog::finished(int setting, int position) {
    platform::postMessage(hub_, kMsgPictureSetting, static_cast<std::uintptr_t>(setting), position);
}

// This re-enables every slider, including one that showLevels disabled, and puts all of them at 0
// without posting.
void CVideoEffectDialog::resetSliders() {
    for (auto* s : sliders_) {
        s->setEnabled(true);
        s->setValue(0);
    }
}

void CVideoEffectDialog::showLevels(const PictureLevels& levels) {
    // A level below 0: the camera has no such setting (a standard camera's hue, for one).
    const std::pair<int, int> shown[] = {{kBrightness, levels.brightness},
                                         {kContrast, levels.contrast},
                                         {kSaturation, levels.saturation},
                                         {kHue, levels.hue}};
    for (const auto& [setting, level] : shown) {
        // For example, hue -1 disables the hue slider and shows it at 0. A level above 255 is held
        // to 255 by the slider's range.
        slider(setting)->setEnabled(level >= 0);
        slider(setting)->setValue(std::max(level, 0));
    }
}

void CVideoEffectDialog::keyPressEvent(QKeyEvent* event) {
    // Same key filter as the other pages.
    if (event->key() != Qt::Key_Escape && event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
    }
}

} // namespace vistrel
