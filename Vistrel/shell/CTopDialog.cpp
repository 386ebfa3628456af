/*
 * Builds the top bar and routes its commands: a title, a logo when the data folder has one, four
 * menu buttons with labels and three window buttons, placed at fixed offsets on each resize.
 * Before a menu shows, its button sends kMsgPrepareMenu here; onMessage fills the menu with
 * translated entries and checks the current split. Chosen commands come back as kMsgCommand, and
 * command() hands them to the frame or the view, or acts on the main window. frame_ stays null
 * until setFrame is called.
 */
#include "Vistrel/shell/CTopDialog.h"

#include "Vistrel/engine/grid_layout.h"
#include "Vistrel/shell/commands.h"
#include "common/qt/art.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace vistrel {
namespace {

// These four arrays share one index, the menu number minus one: button i gets menu i + 1, its
// label id and its label text key.
constexpr int kMenuButtonIds[] = {1217, 1218, 1219, 17040};
constexpr int kMenuLabelIds[] = {1249, 1250, 15026, 1251};
constexpr const char* kMenuLabelKeys[] = {"IDS_138", "IDS_139", "IDS_140", "IDS_141"};
// These ids are also command ids in command()'s switch, so they must differ from every Command
// value handled there.
constexpr int kWindowButtonMinimise = 1220;
constexpr int kWindowButtonMaximise = 1221;
constexpr int kWindowButtonClose = 1222;

} // namespace

CTopDialog::CTopDialog(QWidget* parent, QObject* view, const vs::CLanguage& language,
                       const QString& dataFolder)
    : QWidget(parent), view_(view), language_(language) {
    setObjectName("316");
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A null picture is allowed; paintEvent then fills the bar with a flat colour.
    background_ = vs::bitmap(374);
    title_ = new QLabel(QString::fromStdString(language.lookup("IDS_143")), this);
    title_->setObjectName("15025");
    title_->setStyleSheet("color: white; background: transparent; font-size: 22px; font-weight: bold;");
    logo_ = new QLabel(this);
    logo_->setObjectName("1216");
    const QString logoPath = dataFolder + "/logo.bmp";
    // Without the file the logo stays hidden, though resizeEvent still places it.
    if (QFileInfo::exists(logoPath)) {
        logo_->setPixmap(vs::logoWithSubtitle(QPixmap(logoPath), "Vistrel",
                                              QString::fromStdString(language.lookup("IDS_LOGO_TEXT"))));
    } else {
        logo_->hide();
    }
    for (int i = 0; i < 4; ++i) {
        auto* b = new CWinXPButtonST(this, kMenuButtonIds[i]);
        // Each button takes two consecutive picture ids: button 0 gets 376 and 377, button 3 gets
        // 382 and 383.
        b->setBitmaps(376 + 2 * i, 377 + 2 * i);
        // Loads menuCommands(i + 1) into the button's menu; the chosen command is posted back to
        // this widget.
        b->setMenu(i + 1, this);
        // The menu number goes as the message's second value; onMessage reads only the menu
        // pointer in the first.
        b->setMenuCallback(this, kMsgPrepareMenu, static_cast<std::uintptr_t>(i + 1));
        menus_[static_cast<std::size_t>(i)] = b;
        auto* label = new QLabel(QString::fromStdString(language.lookup(kMenuLabelKeys[i])), this);
        label->setObjectName(QString::number(kMenuLabelIds[i]));
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet("color: rgb(30, 44, 66); background: transparent; font-size: 12px;");
        labels_[static_cast<std::size_t>(i)] = label;
    }
    const auto windowButton = [this](int id, int normal, int pressed) {
        auto* b = new vs::CBmpButton(this, id);
        b->setBitmaps(-1, normal, pressed, pressed, normal);
        b->resize(b->sizeHint());
        // A click runs through command() with the button's own id.
        connect(b, &QAbstractButton::clicked, this, [this, id] { command(id); });
        return b;
    };
    minimise_ = windowButton(kWindowButtonMinimise, 387, 388);
    maximise_ = windowButton(kWindowButtonMaximise, 391, 392);
    close_ = windowButton(kWindowButtonClose, 389, 390);
}

bool CTopDialog::event(QEvent* e) {
    // The platform's message handling gets the event first; QWidget sees it only when that does
    // not take it.
    return platform::handleMessageEvent(*this, e) || QWidget::event(e);
}

std::intptr_t CTopDialog::onMessage(const platform::WindowMessage& m) {
    if (m.id == kMsgPrepareMenu) {
        // The first value is the button's BCMenu, as runMenu sends it.
        auto* menu = reinterpret_cast<BCMenu*>(m.first);
        std::vector<std::pair<int, QString>> entries;
        // prepareMenu has already dropped the hidden entries; separators (command 0) get empty
        // text and are not looked up.
        for (const auto& entry : prepareMenu(menu->commands())) {
            entries.emplace_back(
                entry.command,
                QString::fromStdString(entry.command == 0 ? std::string() : language_.lookup(entry.textKey)));
        }
        // The current split's command is the checked entry; 0 is passed when setCurrentSplit was
        // never called.
        menu->setEntries(entries, currentSplit_ ? commandOfSplit(currentSplit_()) : 0);
        return 0;
    }
    if (m.id == kMsgCommand) {
        command(static_cast<int>(m.first));
    }
    return 0;
}

// Menu commands and window buttons meet here, whether they come from a click or from kMsgCommand.
void CTopDialog::command(int id) {
    switch (id) {
    case kCmdSystemSettings:
    case kCmdDeviceList:
    case kCmdRecordPlayback:
    case kCmdFullScreen:
    case kCmdAlarmWindow:
    case kCmdAlarmLog:
    case kCmdStreamInfoAll:
    case kCmdUserManagement:
        platform::sendMessage(frame_, kMsgCommand, static_cast<std::uintptr_t>(id));
        return;
    case kCmdAbout:
        // About is passed to the frame as kCmdAppAbout, not under its own id.
        platform::sendMessage(frame_, kMsgCommand, static_cast<std::uintptr_t>(kCmdAppAbout));
        return;
    case kWindowButtonMinimise:
        window()->showMinimized();
        return;
    case kWindowButtonMaximise:
        toggleMaximised();
        return;
    case kWindowButtonClose:
        window()->close();
        return;
    default:
        // Split commands go to the view, exit and about to the frame (the application's part).
        if (platform::sendMessage(view_, kMsgCommand, static_cast<std::uintptr_t>(id)) == 0) {
            platform::sendMessage(frame_, kMsgCommand, static_cast<std::uintptr_t>(id));
        }
        return;
    }
}

void CTopDialog::toggleMaximised() {
    // maximisedByUs_ is the bar's own record, not a reading of the window's state; showMaximised
    // keeps the button's pictures matched to it.
    if (!maximisedByUs_) {
        window()->showMaximized();
    } else {
        window()->showNormal();
    }
    showMaximised(!maximisedByUs_);
}

void CTopDialog::showMaximised(bool maximised) {
    maximisedByUs_ = maximised;
    if (maximised) {
        maximise_->setBitmaps(-1, 393, 394, 394, 393);
    } else {
        maximise_->setBitmaps(-1, 391, 392, 392, 391);
    }
}

void CTopDialog::resizeEvent(QResizeEvent*) {
    const int w = width();
    // Fixed places in a bar of fixed height; the logo keeps 220 pixels from the right edge.
    title_->setGeometry(24, 10, 400, 32);
    logo_->setGeometry(w - 220, 30, 214, 76);
    for (int i = 0; i < 4; ++i) {
        // Buttons sit 72 pixels apart from x = 24. For i = 2, x is 168, so the button goes to 174
        // and its label spans 162 to 230.
        const int x = 24 + i * 72;
        menus_[static_cast<std::size_t>(i)]->move(x + 6, 46);
        labels_[static_cast<std::size_t>(i)]->setGeometry(x - 6, 92, 68, 16);
    }
    // The window buttons follow the right edge: at width 1000, close sits at 982, maximise at 963
    // and minimise at 944.
    close_->move(w - 18, 1);
    maximise_->move(w - 37, 1);
    minimise_->move(w - 56, 1);
}

void CTopDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (background_.isNull()) {
        // With WA_OpaquePaintEvent the whole rectangle must be painted each time, hence the fill
        // when there is no picture.
        p.fillRect(rect(), QColor(38, 62, 96));
    } else {
        p.drawPixmap(rect(), background_);
    }
}

void CTopDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The free area of the bar moves the main window as its caption would.
        if (QWindow* handle = window()->windowHandle(); handle != nullptr && handle->startSystemMove()) {
            return;
        }
        dragOffset_ = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    }
}

void CTopDialog::mouseMoveEvent(QMouseEvent* event) {
    // The window moves only with the left button held and an offset recorded; the offset stays
    // null until a press that the system move did not take.
    if ((event->buttons() & Qt::LeftButton) && !dragOffset_.isNull()) {
        window()->move(event->globalPosition().toPoint() - dragOffset_);
    }
}

} // namespace vistrel
