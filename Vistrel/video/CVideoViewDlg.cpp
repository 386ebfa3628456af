/*
 * One video window: it paints its background and a frame, red while selected, holds the title
 * strip, the picture area and five bitmap buttons, and reports presses to the view by messages
 * carrying its slot. showSession and hideSession switch it between showing a device and idle, and
 * whether it shows a device is read from the title strip not being hidden. The sound, talk and
 * record states live here as flags and are mirrored onto the buttons by swapping their bitmap
 * sets. Presses select the window through the grid, a left drag that starts on the title strip
 * ends in the grid's dropWindow, and a double click toggles single-window mode.
 */
#include "Vistrel/video/CVideoViewDlg.h"

#include "Vistrel/engine/channel_engine.h"
#include "Vistrel/engine/grid_layout.h"
#include "Vistrel/shell/BCMenu.h"
#include "Vistrel/shell/CWinXPButtonST.h"
#include "Vistrel/shell/commands.h"
#include "Vistrel/video/CVideoManageDlg.h"
#include "common/qt/art.h"

#include <QBitmap>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace vistrel {
namespace {

const QColor kSelectedFrame(255, 0, 0);
const QColor kFrame(172, 172, 172);
const QColor kWindowGround(88, 88, 92);

// The four bitmap ids of a button, passed to setBitmaps in this order after -1.
struct Faces {
    int normal, pressed, hover, disabled;
};
// Off and on faces of the three toggle buttons, and the faces of close and snapshot.
constexpr Faces kCloseFaces{15008, 15008, 15006, 15008};
constexpr Faces kSnapshotFaces{15010, 15010, 15011, 15011};
// Each on set exchanges the off set's normal and pressed bitmap with its disabled one and keeps
// the hover bitmap, so flipping a state changes the button's look.
constexpr Faces kRecordOff{15016, 15016, 15015, 15014};
constexpr Faces kRecordOn{15014, 15014, 15015, 15016};
constexpr Faces kTalkOff{15022, 15022, 15021, 15020};
constexpr Faces kTalkOn{15020, 15020, 15021, 15022};
constexpr Faces kSoundOff{15019, 15019, 15018, 15017};
constexpr Faces kSoundOn{15017, 15017, 15018, 15019};

// Sized to its own size hint and hidden; showSession shows it when a device arrives.
vs::CBmpButton* makeButton(QWidget* parent, int id, const Faces& f, const QString& tip) {
    auto* b = new vs::CBmpButton(parent, id);
    b->setBitmaps(-1, f.normal, f.pressed, f.hover, f.disabled);
    b->resize(b->sizeHint());
    b->setTooltipText(tip);
    b->hide();
    return b;
}

void setFaces(vs::CBmpButton* b, const Faces& f) {
    b->setBitmaps(-1, f.normal, f.pressed, f.hover, f.disabled);
}

QString text(const vs::CLanguage& language, const char* key) {
    return QString::fromStdString(language.lookup(key));
}

} // namespace

CVideoViewDlg::CVideoViewDlg(CVideoManageDlg* grid, int slot, QObject* view, const vs::CLanguage& language)
    : QWidget(grid), grid_(grid), slot_(slot), view_(view) {
    setObjectName("15024");
    setFocusPolicy(Qt::ClickFocus);
    setAutoFillBackground(false);
    title_ = new QLabel(this);
    title_->setObjectName(QString::number(kIdTitle));
    title_->setStyleSheet("color: rgb(255, 255, 0); background: transparent;");
    // Presses pass through the title to the window itself, where mousePressEvent arms a drag when
    // the press falls inside the title's rectangle.
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    title_->hide();
    picture_ = new vs::PictureArea(this);
    close_ = makeButton(this, kIdClose, kCloseFaces, text(language, "IDS_STRING1"));
    snapshot_ = makeButton(this, kIdSnapshot, kSnapshotFaces, text(language, "IDS_STRING2"));
    record_ = makeButton(this, kIdRecord, kRecordOff, text(language, "IDS_STRING5"));
    talk_ = makeButton(this, kIdTalk, kTalkOff, text(language, "IDS_STRING4"));
    sound_ = makeButton(this, kIdSound, kSoundOff, text(language, "IDS_STRING3"));
    connect(close_, &QAbstractButton::clicked, this, [this] { pressClose(); });
    connect(snapshot_, &QAbstractButton::clicked, this, [this] { pressSnapshot(); });
    connect(record_, &QAbstractButton::clicked, this, [this] { pressRecord(); });
    connect(talk_, &QAbstractButton::clicked, this, [this] { pressTalk(); });
    connect(sound_, &QAbstractButton::clicked, this, [this] { pressSound(); });
    infoText_ = text(language, "IDS_STREAM_INFO");
    acknowledgeText_ = text(language, "IDS_ACKNOWLEDGE_ALARM");
    closeText_ = text(language, "IDS_STRING1");
    playbackText_ = text(language, "IDS_WINDOW_PLAYBACK");
    idleHint_ = text(language, "IDS_WINDOW_IDLE_HINT");
    // Idle at start: the picture area shows the idle hint until showSession clears it.
    picture_->setIdleHint(idleHint_);
    // slot_ is read at click time, so the acknowledge names the window's current slot even after a
    // swap.
    picture_->setAlarmClicked(
        [this] { platform::sendMessage(view_, kMsgAcknowledge, static_cast<std::uintptr_t>(slot_)); });
}

bool CVideoViewDlg::event(QEvent* e) {
    return platform::handleMessageEvent(*this, e) || QWidget::event(e);
}

std::intptr_t CVideoViewDlg::onMessage(const platform::WindowMessage& m) {
    // Both go through the same press methods as a click, so the flag flips, the bitmaps change and
    // the view is told the new state.
    if (m.id == kMsgSound) {
        pressSound();
    } else if (m.id == kMsgRecord) {
        pressRecord();
    }
    return 0;
}

void CVideoViewDlg::setSelected(bool selected) {
    selected_ = selected;
    update();
}

void CVideoViewDlg::showSession(const QString& name) {
    title_->setText(name);
    // An empty idle hint removes the hint while a device is shown.
    picture_->setIdleHint(QString());
    for (QWidget* w :
         {static_cast<QWidget*>(title_), static_cast<QWidget*>(close_), static_cast<QWidget*>(snapshot_),
          static_cast<QWidget*>(record_), static_cast<QWidget*>(talk_), static_cast<QWidget*>(sound_)}) {
        w->show();
    }
    layOut();
}

void CVideoViewDlg::hideSession() {
    for (QWidget* w :
         {static_cast<QWidget*>(title_), static_cast<QWidget*>(close_), static_cast<QWidget*>(snapshot_),
          static_cast<QWidget*>(record_), static_cast<QWidget*>(talk_), static_cast<QWidget*>(sound_)}) {
        w->hide();
    }
    // Everything the device put on the picture is removed, and the idle hint comes back.
    picture_->clearStatusText();
    picture_->clearPicture();
    picture_->setInfoText(QString());
    picture_->setAlarmText(QString());
    picture_->setRecordMark(QString());
    picture_->setIdleHint(idleHint_);
    // The flags are reset before showButtonStates, so every button shows its off bitmaps.
    soundOn_ = talkOn_ = recordOn_ = infoOn_ = false;
    showButtonStates();
    layOut();
}

void CVideoViewDlg::clearStatusText() {
    picture_->clearStatusText();
    layOut();
}

void CVideoViewDlg::showStatusText(const QString& text) {
    picture_->setStatusText(text);
    layOut();
}

void CVideoViewDlg::flipRecordButton() {
    // Flips only the flag and the bitmaps, without telling the view, unlike pressRecord.
    recordOn_ = !recordOn_;
    showButtonStates();
}

void CVideoViewDlg::talkButtonOff() {
    talkOn_ = false;
    showButtonStates();
}

void CVideoViewDlg::showAlarm(const QString& text) {
    picture_->setAlarmText(text);
}

void CVideoViewDlg::showNote(const QString& text) {
    picture_->showNote(text);
}

void CVideoViewDlg::showRecordMark(const QString& text) {
    picture_->setRecordMark(text);
}

void CVideoViewDlg::toggleInfo() {
    setInfo(!infoOn_);
}

bool CVideoViewDlg::showsDevice() const {
    // isHidden is true only after an explicit hide, so a window hidden by the split still counts
    // as showing its device.
    return !title_->isHidden();
}

void CVideoViewDlg::setInfo(bool on) {
    // The old line is cleared at once; new text comes from the engine while infoOn_ is set.
    infoOn_ = on && showsDevice(); // only while the window shows a device
    picture_->setInfoText(QString());
}

void CVideoViewDlg::showButtonStates() {
    setFaces(record_, recordOn_ ? kRecordOn : kRecordOff);
    setFaces(talk_, talkOn_ ? kTalkOn : kTalkOff);
    setFaces(sound_, soundOn_ ? kSoundOn : kSoundOff);
}

void CVideoViewDlg::pressClose() {
    // Selecting first means the view handles the close with this window selected.
    grid_->selectWindow(slot_);
    // The view closes the session, which hides the strip and buttons and sets the buttons off.
    platform::sendMessage(view_, kMsgCloseWindow, static_cast<std::uintptr_t>(slot_));
    title_->clear();
}

void CVideoViewDlg::pressSnapshot() {
    grid_->selectWindow(slot_);
    platform::sendMessage(view_, kMsgSnapshot, static_cast<std::uintptr_t>(slot_));
}

void CVideoViewDlg::pressRecord() {
    // Record and talk flip their flag before telling the view, which gets the new state as 1 or 0;
    // unlike sound, they do not select the window.
    recordOn_ = !recordOn_;
    platform::sendMessage(view_, kMsgRecord, static_cast<std::uintptr_t>(slot_), recordOn_ ? 1 : 0);
    showButtonStates();
}

void CVideoViewDlg::pressTalk() {
    talkOn_ = !talkOn_;
    platform::sendMessage(view_, kMsgTalk, static_cast<std::uintptr_t>(slot_), talkOn_ ? 1 : 0);
    showButtonStates();
}

void CVideoViewDlg::pressSound() {
    grid_->selectWindow(slot_);
    soundOn_ = !soundOn_;
    platform::sendMessage(view_, kMsgSound, static_cast<std::uintptr_t>(slot_), soundOn_ ? 1 : 0);
    showButtonStates();
}

void CVideoViewDlg::layOut() {
    const int w = width();
    const int h = height();
    // Nothing is placed while the window has no width, as with a window the grid has shrunk to
    // zero.
    if (w <= 0) {
        return;
    }
    const Rect pic = vistrel::pictureArea(w, h);
    // Sizes are clamped at zero, since the computed area can be negative for a very small window.
    picture_->setGeometry(pic.x, pic.y, std::max(pic.width, 0), std::max(pic.height, 0));
    const Rect strip = titleStrip(w, h);
    title_->setGeometry(strip.x, strip.y, std::max(strip.width, 0), strip.height);
    // buttonX gives one x per button, in the order of the array below; each button sits 1 px from
    // the top.
    const auto x = buttonX(w);
    vs::CBmpButton* buttons[] = {sound_, talk_, record_, snapshot_, close_};
    for (std::size_t i = 0; i < 5; ++i) {
        buttons[i]->move(x[i], 1);
    }
}

void CVideoViewDlg::resizeEvent(QResizeEvent*) {
    layOut();
}

void CVideoViewDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kWindowGround);
    p.setPen(selected_ ? kSelectedFrame : kFrame);
    // Shrunk by one on the right and bottom so that the frame's lines fall inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CVideoViewDlg::mousePressEvent(QMouseEvent* event) {
    // Left and right presses both select, so a context menu always opens on the selected window.
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        grid_->selectWindow(slot_);
    }
    // Only a left press on a shown title arms a drag; a press on the picture does not.
    if (event->button() == Qt::LeftButton && title_->isVisible() &&
        title_->geometry().contains(event->pos())) {
        dragArmed_ = true;
    }
    QWidget::mousePressEvent(event);
}

void CVideoViewDlg::mouseMoveEvent(QMouseEvent* event) {
    // The first move after an armed press starts the drag, with no distance threshold.
    if (dragArmed_ && !dragging_) {
        dragging_ = true;
        // A 35 by 35 cut of a bitmap, with white made transparent when the copy is not null.
        QPixmap cell = vs::bitmap(15027).copy(0, 0, 35, 35);
        if (!cell.isNull()) {
            cell.setMask(cell.createMaskFromColor(Qt::white));
        }
        // A frameless tool-tip window with no parent floats above the other windows; mouse events
        // pass through it, and WA_DeleteOnClose frees it on close, which the QPointer then sees as
        // null.
        dragImage_ = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        dragImage_->setAttribute(Qt::WA_TransparentForMouseEvents);
        dragImage_->setAttribute(Qt::WA_DeleteOnClose);
        dragImage_->setPixmap(cell);
        dragImage_->resize(35, 35);
        dragImage_->show();
        // Grabbing the mouse sends every move and the release to this window, even over other
        // windows or outside the grid.
        grabMouse();
    }
    if (dragging_ && dragImage_) {
        // The cursor sits 8 px in from the image's top-left corner.
        dragImage_->move(event->globalPosition().toPoint() - QPoint(8, 8));
    }
    QWidget::mouseMoveEvent(event);
}

void CVideoViewDlg::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasDragging = dragging_;
    // Both flags are cleared before the drop; a release after an armed press without any move just
    // disarms.
    dragArmed_ = dragging_ = false;
    if (wasDragging) {
        if (dragImage_) {
            dragImage_->close();
        }
        releaseMouse();
        // The drop passes this window's slot and the release point in screen coordinates.
        grid_->dropWindow(slot_, event->globalPosition().toPoint());
    }
    QWidget::mouseReleaseEvent(event);
}

void CVideoViewDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    // The grid selects this slot and then toggles single-window mode.
    grid_->toggleSingleWindow(slot_);
    event->accept();
}

void CVideoViewDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Posted to the grid, whose onMessage toggles full screen, so Esc on a window both enters
        // full screen from the main window and leaves it.
        platform::postMessage(grid_, kMsgToggleFullScreen);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return and Enter are swallowed instead of going on to QWidget, which would pass them to
        // the parent.
        return;
    }
    if (event->key() == Qt::Key_I && event->modifiers() == Qt::NoModifier) {
        toggleInfo();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CVideoViewDlg::contextMenuEvent(QContextMenuEvent* event) {
    // For an idle window the grid's idle menu replaces the device menu; if none is set, nothing
    // opens.
    if (title_->isHidden()) {
        // No device: the menu offers the devices to bring here.
        if (idleMenu_) {
            idleMenu_(slot_, event->globalPos());
        }
        return;
    }
    BCMenu menu(this);
    std::vector<std::pair<int, QString>> entries = {
        {kIdStreamInfo, infoText_}, {kIdPlayback, playbackText_}, {0, {}}, {kIdCloseDevice, closeText_}};
    // While an alarm is shown, the acknowledge entry and an entry with id 0 go first.
    if (!picture_->alarmText().isEmpty()) {
        entries.insert(entries.begin(), {{kIdAcknowledge, acknowledgeText_}, {0, {}}});
    }
    // The second argument names the info entry while the line is on, and is 0 otherwise.
    menu.setEntries(entries, infoOn_ ? kIdStreamInfo : 0);
    // A result that matches no entry, including no choice, does nothing.
    switch (menu.choose(event->globalPos())) {
    case kIdStreamInfo:
        toggleInfo();
        break;
    case kIdAcknowledge:
        platform::sendMessage(view_, kMsgAcknowledge, static_cast<std::uintptr_t>(slot_));
        break;
    case kIdPlayback:
        // The playback program on this window's device (second: the window, counted from 1).
        platform::sendMessage(window(), kMsgCommand, static_cast<std::uintptr_t>(kCmdRecordPlayback),
                              slot_ + 1);
        break;
    case kIdCloseDevice:
        pressClose();
        break;
    default:
        break;
    }
}

} // namespace vistrel
