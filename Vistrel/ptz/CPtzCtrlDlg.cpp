/*
 * Builds the PTZ page and turns its button presses into command codes for the hub. It has nine
 * direction buttons drawn from bitmap files, ten toggle buttons drawn from bitmap resources, and
 * sixteen call and sixteen set preset buttons. Presses and releases arrive as window messages in
 * onMessage and go out through command. attach clears the presets and asks the device for its
 * preset table. The reply comes in on the library's thread in replyArrived and is posted back as
 * kMsgShowPresets. It is shown only if describes still matches the attached session and its open
 * count.
 */
#include "Vistrel/ptz/CPtzCtrlDlg.h"

#include "Vistrel/engine/channel_engine.h"
#include "Vistrel/ptz/ptz_commands.h"
#include "common/qt/art.h"

#include <QKeyEvent>

namespace vistrel {
namespace {

// The parameter number passed to netGetParam in attach to ask the device for its preset table.
constexpr int kPresetTable = 0x2011;
// Gold marks a set button whose preset the device keeps, and it is the hover colour of the call
// buttons; plain is the colour at rest.
const char* const kGold = "rgb(255, 214, 0)";
const char* const kPlain = "rgb(254, 254, 254)";

// id is the key in buttons_ and code is the command sent on press. picture is the stem of the
// "<stem>_up.bmp" and "<stem>_down.bmp" files in the resource folder, and x, y is the button's
// place on the page.
struct DirectionButton {
    int id;
    int code;
    const char* tip;
    const char* picture;
    int x, y;
};
// For example, pressing "up" sends 0, and releasing it sends releaseCode(0) = 1. The centre button
// sends 25, which has no release code.
constexpr DirectionButton kDirections[] = {
    {11126, 90, "IDS_PTZ_LEFTUP", "leftup", 19, 10},         {11121, 0, "IDS_PTZ_UP", "up", 74, 10},
    {11127, 91, "IDS_PTZ_RIGHTUP", "rightup", 129, 10},      {11122, 4, "IDS_PTZ_LEFT", "left", 19, 65},
    {11124, 25, "IDS_PTZ_STOP", "center", 74, 65},           {11123, 6, "IDS_PTZ_RIGHT", "right", 129, 65},
    {11128, 92, "IDS_PTZ_LEFTDOWN", "leftdown", 19, 120},    {11125, 2, "IDS_PTZ_DOWN", "down", 74, 120},
    {11129, 93, "IDS_PTZ_RIGHTDOWN", "rightdown", 129, 120},
};

// normal and active are the bitmap resources for the two looks of a toggle; showToggle swaps which
// of them is at rest.
struct BitmapButton {
    int id;
    int code;
    const char* tip;
    int normal;
    int active;
    int x, y;
};
// The infrared button sits right of the direction pad (the template left it at 0, 0, on top of
// another button).
constexpr BitmapButton kBitmapButtons[] = {
    {11000, 26, "IDS_STRING_V", 11039, 11041, 7, 188},
    {11002, 28, "IDS_STRING_H", 11027, 11029, 47, 188},
    {17036, 1001, "IDS_STRING105", 333, 334, 87, 188},
    {1198, 1005, "IDS_STRING158", 341, 342, 127, 188},
    {1199, 1006, "IDS_STRING159", 343, 344, 167, 188},
    {1009, 1003, "IDS_STRING106", 335, 339, 7, 223},
    {1010, 1004, "IDS_STRING107", 337, 338, 57, 223},
    {11004, 94, "IDS_STRING_OFF", 11036, 11038, 107, 223},
    {11005, 95, "IDS_STRING_ON", 11033, 11035, 157, 223},
    {1008, 1002, "IDS_STRING104", 331, 332, 181, 78},
};

// Maps a toggle to its button id in kBitmapButtons. An unlisted value returns 0, which matches no
// button, so showToggle then changes nothing.
int toggleId(PtzToggle t) {
    switch (t) {
    case PtzToggle::CruiseVertical:
        return 11000;
    case PtzToggle::CruiseHorizontal:
        return 11002;
    case PtzToggle::Osd:
        return 17036;
    case PtzToggle::Mirror:
        return 1009;
    case PtzToggle::Flip:
        return 1010;
    case PtzToggle::Infrared:
        return 1008;
    }
    return 0;
}

// Call buttons pass hoverGold true. Set buttons pass false, so on a set button gold always means
// "stored" and never just "hovered".
QString presetStyle(const char* ground, bool hoverGold) {
    QString style =
        QString("QPushButton { background: %1; border: 1px solid rgb(150, 156, 166); border-radius: 3px;"
                " font-size: 10px; padding: 0; }")
            .arg(ground);
    if (hoverGold) {
        style += QString(" QPushButton:hover { background: %1; }").arg(kGold);
    }
    return style;
}

} // namespace

CPtzCtrlDlg::CPtzCtrlDlg(QWidget* parent, QObject* hub, const vs::CLanguage& language)
    : QWidget(parent), hub_(hub) {
    setObjectName("11105");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("QWidget#11105 { background: white; }");
    const QString folder = vs::artDataFolder();
    for (const auto& d : kDirections) {
        auto* b = new vs::CBmpButton(this, d.id);
        b->setBitmapFiles(folder + "/resource/" + d.picture + "_up.bmp",
                          folder + "/resource/" + d.picture + "_down.bmp", "", "", d.code);
        b->setTooltipText(QString::fromStdString(language.lookup(d.tip)));
        // Each button is sized to its own bitmap's size hint at the fixed position from its table.
        b->setGeometry(d.x, d.y, b->sizeHint().width(), b->sizeHint().height());
        // buttons_ is looked up by id in button() and in showToggle.
        buttons_[d.id] = b;
    }
    for (const auto& t : kBitmapButtons) {
        auto* b = new vs::CBmpButton(this, t.id);
        // The normal bitmap is at rest and the active one shows while pressed, which is the same
        // look showToggle gives a toggle that is off.
        b->setBitmaps(t.code, t.normal, t.active, t.normal, t.normal);
        b->setTooltipText(QString::fromStdString(language.lookup(t.tip)));
        b->setGeometry(t.x, t.y, b->sizeHint().width(), b->sizeHint().height());
        buttons_[t.id] = b;
    }
    auto* callBox = new QGroupBox(QString::fromStdString(language.lookup("IDS_120")), this);
    callBox->setObjectName("1223");
    callBox->setGeometry(11, 260, 90, 104);
    auto* setBox = new QGroupBox(QString::fromStdString(language.lookup("IDS_121")), this);
    setBox->setObjectName("1224");
    setBox->setGeometry(111, 260, 90, 104);
    static constexpr int kCallX[] = {15, 37, 57, 77};
    static constexpr int kSetX[] = {115, 137, 157, 177};
    // Preset p sits at row (p-1)/4 and column (p-1)%4. For example, p = 6 gives row 1, column 1:
    // its call button at x 37, y 296, and its set button at x 137.
    for (int p = 1; p <= 16; ++p) {
        const int row = (p - 1) / 4;
        const int column = (p - 1) % 4;
        auto* call = new QPushButton(QString::number(p), this);
        // The call buttons are named 1036 to 1051 and the set buttons 1020 to 1035, in preset
        // order.
        call->setObjectName(QString::number(1036 + p - 1));
        call->setGeometry(kCallX[column], 275 + 21 * row, 19, 19);
        call->setFocusPolicy(Qt::NoFocus);
        call->setStyleSheet(presetStyle(kPlain, true));
        // Preset 6 sends callPresetCode(6) = 41. Clicks do nothing until enable() has been called.
        connect(call, &QPushButton::clicked, this, [this, p] {
            if (enabled_) {
                command(callPresetCode(p));
            }
        });
        callButtons_[static_cast<std::size_t>(p - 1)] = call;
        auto* set = new QPushButton(QString::number(p), this);
        set->setObjectName(QString::number(1020 + p - 1));
        set->setGeometry(kSetX[column], 275 + 21 * row, 19, 19);
        set->setFocusPolicy(Qt::NoFocus);
        connect(set, &QPushButton::clicked, this, [this, p] {
            // Gold says the device keeps the preset: only when the command went out.
            if (enabled_ && command(setPresetCode(p))) {
                showPreset(p, true);
            }
        });
        setButtons_[static_cast<std::size_t>(p - 1)] = set;
        // This gives each set button its first, plain style and clears its stored_ entry.
        showPreset(p, false);
    }
}

bool CPtzCtrlDlg::event(QEvent* e) {
    // An event that handleMessageEvent takes is not passed on to QWidget.
    return platform::handleMessageEvent(*this, e) || QWidget::event(e);
}

vs::CBmpButton* CPtzCtrlDlg::button(int id) const {
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

// preset counts from 1, so preset 1 is array index 0.
QPushButton* CPtzCtrlDlg::presetButton(bool set, int preset) const {
    return (set ? setButtons_ : callButtons_)[static_cast<std::size_t>(preset - 1)];
}

bool CPtzCtrlDlg::presetShownStored(int preset) const {
    return stored_[static_cast<std::size_t>(preset - 1)];
}

bool CPtzCtrlDlg::command(int code) {
    // The message is sent, not posted, so the hub's reply value decides the result: nonzero counts
    // as sent.
    return platform::sendMessage(hub_, kMsgPtzCommand, static_cast<std::uintptr_t>(code)) != 0;
}

std::intptr_t CPtzCtrlDlg::onMessage(const platform::WindowMessage& m) {
    const int code = static_cast<int>(m.first);
    switch (m.id) {
    // For both button messages, first carries the code of the button that was pressed or released.
    case vs::kMsgButtonDown:
        command(code);
        break;
    case vs::kMsgButtonUp:
        // Left (4) releases with 5. Zoom (1005) releases with 1005 again, which the dispatcher
        // treats as switching the zoom back off. Centre (25) gets -1, so nothing is sent.
        if (const int release = releaseCode(code); release >= 0) {
            command(release);
        }
        break;
    case kMsgShowPresets: {
        // first: the session, second: its open. A reply of another window's device, or of a
        // device this window showed before, changes nothing.
        const auto* s = reinterpret_cast<const ChannelSession*>(m.first);
        if (!describes(s, static_cast<std::uint32_t>(m.second))) {
            break;
        }
        // 56 bytes are filled from the session's stored reply; presetStored reads bytes 40 to 55
        // for presets 1 to 16.
        std::uint8_t table[56];
        s->replies.presets(table);
        for (int p = 1; p <= 16; ++p) {
            showPreset(p, presetStored(table, p));
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

// This keeps stored_ and the set button's colour in step, so presetShownStored reports what the
// page shows.
void CPtzCtrlDlg::showPreset(int preset, bool stored) {
    stored_[static_cast<std::size_t>(preset - 1)] = stored;
    setButtons_[static_cast<std::size_t>(preset - 1)]->setStyleSheet(
        presetStyle(stored ? kGold : kPlain, false));
}

void CPtzCtrlDlg::attach(ChannelSession* s) {
    // Clearing first means no preset of the previous session stays gold while the new reply is on
    // its way.
    clearPresets();
    // With no engine, or with a session that is null, inactive or not connected, the page is left
    // detached and its presets stay cleared.
    if (engine_ == nullptr || s == nullptr || !s->active || s->netHandle == 0) {
        attached_ = nullptr;
        return;
    }
    attached_ = s;
    // The answer arrives later through replyArrived as a Presets reply.
    engine_->libs().netGetParam(s->netHandle, kPresetTable);
}

bool CPtzCtrlDlg::describes(const ChannelSession* s, std::uint32_t open) const {
    // The open count must match too, so a reply from an earlier open of the same session, made
    // before a reconnect, is dropped.
    return s != nullptr && s == attached_ && s->active && s->openCount == open;
}

void CPtzCtrlDlg::clearPresets() {
    for (int p = 1; p <= 16; ++p) {
        showPreset(p, false);
    }
}

void CPtzCtrlDlg::showToggle(PtzToggle toggle, bool on) {
    for (const auto& t : kBitmapButtons) {
        if (t.id == toggleId(toggle)) {
            // On: the active picture is the face at rest, the normal one shows while pressed.
            const int rest = on ? t.active : t.normal;
            const int pressed = on ? t.normal : t.active;
            buttons_[t.id]->setBitmaps(t.code, rest, pressed, rest, rest);
        }
    }
}

void CPtzCtrlDlg::replyArrived(ChannelSession& session, ReplyKind kind, std::uint32_t open) {
    // The library's thread: the reply waits in the session's buffers; the windows that show it
    // are told which session and open it came from.
    const auto s = reinterpret_cast<std::uintptr_t>(&session);
    switch (kind) {
    case ReplyKind::UserName:
        platform::postMessage(hub_, kMsgUserName, s, open);
        break;
    case ReplyKind::Presets:
        // Preset replies come back to this page, while the user name and picture replies go to the
        // hub. An Ignored reply posts nothing.
        platform::postMessage(this, kMsgShowPresets, s, open);
        break;
    case ReplyKind::Picture:
        platform::postMessage(hub_, kMsgPictureParams, s, open);
        break;
    case ReplyKind::Ignored:
        break;
    }
}

void CPtzCtrlDlg::keyPressEvent(QKeyEvent* event) {
    // As on the tab panel, these three keys are kept from the parent.
    if (event->key() != Qt::Key_Escape && event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
    }
}

} // namespace vistrel
