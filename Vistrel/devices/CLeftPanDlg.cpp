/*
 * Builds the left panel: the tab panel of control pages, three command buttons and the device
 * tree, each placed at a fixed position by resizeEvent. Each button sends its command to the
 * top-level window as a kMsgCommand message. Once connectView has supplied the engine and the
 * selected-slot function, the panel answers window messages. It passes a session's reported user
 * name to the tree and shows picture levels on the picture page. It also sends picture settings
 * and PTZ commands to the selected window's session.
 */
#include "Vistrel/devices/CLeftPanDlg.h"

#include "Vistrel/engine/channel_engine.h"
#include "Vistrel/ptz/ptz_commands.h"
#include "Vistrel/shell/CWinXPButtonST.h"
#include "Vistrel/shell/commands.h"
#include "common/qt/art.h"

#include <QPainter>
#include <QPushButton>

namespace vistrel {
namespace {

constexpr int kParamPictureSet = 0x2026;

// A flat, left-aligned button whose object name is its numeric id. The style sheet outlines and
// greys it on hover and dims its text when disabled.
QPushButton* panelButton(QWidget* parent, int id, int icon, const QString& text) {
    auto* b = new QPushButton(QIcon(vs::bitmap(icon)), text, parent);
    b->setObjectName(QString::number(id));
    b->setFlat(true);
    b->setStyleSheet(
        "QPushButton { text-align: left; padding-left: 4px; } QPushButton:hover { background: rgb(192, "
        "192, 192); border: 1px solid black; border-radius: 8px; } QPushButton:disabled { color: rgb(150, "
        "150, "
        "150); }");
    return b;
}

} // namespace

CLeftPanDlg::CLeftPanDlg(QWidget* parent, const vs::CLanguage& language) : QWidget(parent) {
    setObjectName("310");
    setAttribute(Qt::WA_OpaquePaintEvent);
    controls_ = new CMultiControlDialog(this, this, language);
    controls_->show();
    settingsButton_ = panelButton(this, 17035, 359, QString::fromStdString(language.lookup("IDS_117")));
    deviceListButton_ = panelButton(this, 17037, 364, QString::fromStdString(language.lookup("IDS_118")));
    playbackButton_ = panelButton(this, 17039, 361, QString::fromStdString(language.lookup("IDS_119")));
    for (auto [button, command] :
         {std::pair{settingsButton_, kCmdSystemSettings}, std::pair{deviceListButton_, kCmdDeviceList},
          std::pair{playbackButton_, kCmdRecordPlayback}}) {
        // The command is copied into the lambda, so each button keeps its own command after the
        // loop's pair is gone.
        connect(button, &QPushButton::clicked, this, [this, c = command] {
            platform::sendMessage(window(), kMsgCommand, static_cast<std::uintptr_t>(c));
        });
    }
    tree_ = new CDeviceTree(this, language);
}

void CLeftPanDlg::connectView(ChannelEngine* engine, std::function<int()> selectedSlot) {
    engine_ = engine;
    selectedSlot_ = std::move(selectedSlot);
    controls_->ptzPage()->setEngine(engine);
}

bool CLeftPanDlg::event(QEvent* e) {
    // Posted platform messages are handled first; any other event goes to QWidget.
    return platform::handleMessageEvent(*this, e) || QWidget::event(e);
}

std::intptr_t CLeftPanDlg::onMessage(const platform::WindowMessage& m) {
    // Until connectView has run, every message is ignored and answered with 0, so no engine or
    // slot is touched early.
    if (engine_ == nullptr || !selectedSlot_) {
        return 0;
    }
    switch (m.id) {
    case kMsgUserName: {
        // first: the session, second: its open. The user name confirms the entry the session was
        // opened from, as long as the session still shows that device.
        auto* s = reinterpret_cast<ChannelSession*>(m.first);
        if (s->active && s->openCount == static_cast<std::uint32_t>(m.second)) {
            tree_->userReported(static_cast<DeviceTreeItem*>(s->treeItem), s->replies.userName());
        }
        break;
    }
    case kMsgPictureParams: {
        // The picture page shows the levels of the selected window's device only.
        const auto* s = reinterpret_cast<const ChannelSession*>(m.first);
        // describes checks that this session and open count belong to the selected window. A reply
        // from a session that was closed or replaced in the meantime is dropped.
        if (controls_->ptzPage()->describes(s, static_cast<std::uint32_t>(m.second))) {
            controls_->picturePage()->showLevels(s->replies.picture());
        }
        break;
    }
    case kMsgPictureSetting: {
        ChannelSession& s = engine_->session(selectedSlot_());
        if (s.active && s.netHandle != 0) {
            // The message's two values are packed as two 32-bit ints and sent as one parameter
            // block. This only happens while the selected slot's session is active and has a
            // connection handle.
            const std::int32_t block[2] = {static_cast<std::int32_t>(m.first),
                                           static_cast<std::int32_t>(m.second)};
            engine_->libs().netSetParam(s.netHandle, kParamPictureSet, block, sizeof block);
        }
        break;
    }
    case kMsgPtzCommand:
        // Answers 1 when dispatchCommand handled the PTZ command for the selected slot's session,
        // else 0.
        return dispatchCommand(static_cast<int>(m.first), engine_->session(selectedSlot_()), *engine_,
                               controls_->ptzPage())
                   ? 1
                   : 0;
    default:
        break;
    }
    return 0;
}

void CLeftPanDlg::resizeEvent(QResizeEvent*) {
    controls_->setGeometry(2, 4, width() - 8, 400);
    settingsButton_->setGeometry(10, 390, 140, 20);
    deviceListButton_->setGeometry(10, 414, 140, 20);
    playbackButton_->setGeometry(10, 438, 140, 20);
    // The tree fills the space below the buttons but never gets shorter than 40 pixels, however
    // small the panel is.
    tree_->setGeometry(2, 470, width() - 4, std::max(height() - 500, 40));
}

void CLeftPanDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the 1-pixel border on pixel centres, so the rounded outline is
    // drawn entirely inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15, 25);
}

} // namespace vistrel
