/*
 * Lays out the video windows in the split the GridModel holds, frames the selected one, and lets
 * windows trade slots by dragging. Every window is reached through its slot: windowInSlot maps a
 * slot to the window object the model puts there, so after a swap the same slot names another
 * object. Each change (split, selection, swap, single-window mode, resize, full screen) ends in
 * layOut, which places or hides every window and then calls the layout handler. Full screen
 * reparents the whole grid as a frameless top-level window, and leaving it restores the saved
 * parent and geometry.
 */
#include "Vistrel/video/CVideoManageDlg.h"

#include "Vistrel/engine/channel_engine.h"
#include "Vistrel/video/CFullScreenDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace vistrel {

CVideoManageDlg::CVideoManageDlg(QWidget* parent, QObject* view, const vs::CLanguage& language)
    : QWidget(parent), view_(view) {
    setObjectName("15023");
    for (int i = 0; i < kWindowCount; ++i) {
        windows_[static_cast<std::size_t>(i)] = new CVideoViewDlg(this, i, view, language);
    }
    floating_ = new CFullScreenDialog(this, language);
    // Slot 0 is framed before any layout; each layOut then frames whichever slot the model holds
    // as selected.
    windowInSlot(0)->setSelected(true);

    emptyHint_ = new QFrame(this);
    emptyHint_->setObjectName("emptyHint");
    emptyHint_->setStyleSheet(
        "QFrame#emptyHint { background: rgba(250, 250, 252, 235); border: 1px solid rgb(120, 134, 160);"
        " border-radius: 8px; } QLabel { background: transparent; color: rgb(30, 44, 66); }"
        " QPushButton { color: rgb(20, 90, 200); text-decoration: underline; border: none;"
        " background: transparent; text-align: left; padding: 2px; }");
    auto* layout = new QVBoxLayout(emptyHint_);
    auto* note = new QLabel(QString::fromStdString(language.lookup("IDS_EMPTY_HINT")), emptyHint_);
    note->setWordWrap(true);
    QFont bold = note->font();
    bold.setBold(true);
    note->setFont(bold);
    layout->addWidget(note);
    const char* const keys[] = {"IDS_EMPTY_HINT_LIST", "IDS_EMPTY_HINT_SEARCH"};
    for (int i = 0; i < 2; ++i) {
        hintButtons_[i] = new QPushButton(QString::fromStdString(language.lookup(keys[i])), emptyHint_);
        hintButtons_[i]->setObjectName(i == 0 ? "hintDeviceList" : "hintSearch");
        hintButtons_[i]->setCursor(Qt::PointingHandCursor);
        // i is captured by value, so each button calls its own action; until setEmptyHintActions
        // runs, the actions are empty and a click does nothing.
        connect(hintButtons_[i], &QPushButton::clicked, this, [this, i] {
            if (hintActions_[i]) {
                hintActions_[i]();
            }
        });
        layout->addWidget(hintButtons_[i]);
    }
    emptyHint_->hide();

    // Disabled outside full screen; toggleFullScreen enables it only while the model reports full
    // screen.
    leaveFullScreen_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    leaveFullScreen_->setContext(Qt::WindowShortcut);
    leaveFullScreen_->setEnabled(false); // (in the main window, Esc is the video windows' own)
    connect(leaveFullScreen_, &QShortcut::activated, this, [this] {
        if (model_.fullScreen()) {
            toggleFullScreen();
        }
    });
}

void CVideoManageDlg::setIdleMenu(const CVideoViewDlg::IdleMenu& menu) {
    for (auto* window : windows_) {
        window->setIdleMenu(menu);
    }
}

void CVideoManageDlg::showEmptyHint(bool on) {
    emptyHint_->setVisible(on);
    if (on) {
        emptyHint_->raise();
        layOut();
    }
}

QWidget* CVideoManageDlg::emptyHint() const {
    return emptyHint_;
}

QPushButton* CVideoManageDlg::emptyHintButton(int which) const {
    // Any index other than 0 or 1 gives null rather than reading past the two-element array.
    return which == 0 || which == 1 ? hintButtons_[which] : nullptr;
}

void CVideoManageDlg::setEmptyHintActions(std::function<void()> deviceList, std::function<void()> search) {
    hintActions_[0] = std::move(deviceList);
    hintActions_[1] = std::move(search);
}

CVideoManageDlg::~CVideoManageDlg() {
    delete floating_;
}

// The message handler sees the event first, and only events it does not take go on to QWidget.
bool CVideoManageDlg::event(QEvent* e) {
    return platform::handleMessageEvent(*this, e) || QWidget::event(e);
}

std::intptr_t CVideoManageDlg::onMessage(const platform::WindowMessage& m) {
    // Posted by a video window's Esc key; other message ids are ignored, and every message returns
    // 0.
    if (m.id == kMsgToggleFullScreen) {
        toggleFullScreen();
    }
    return 0;
}

void CVideoManageDlg::setSplit(int n) {
    // A relayout happens only when the model's setSplit returns true.
    if (model_.setSplit(n)) {
        layOut();
    }
}

void CVideoManageDlg::layOut() {
    const int w = width();
    const int h = height();
    // A grid with no width yet leaves its windows where they are.
    if (w <= 0) {
        return;
    }
    // All frames are cleared first, so after the relayout only the model's selected slot is
    // framed.
    for (auto* window : windows_) {
        window->setSelected(false);
    }
    const auto places = model_.layout(w, h);
    for (int slot = 0; slot < kWindowCount; ++slot) {
        CVideoViewDlg* window = windowInSlot(slot);
        const auto& place = places[static_cast<std::size_t>(slot)];
        if (place) {
            window->setGeometry(place->x, place->y, place->width, place->height);
            window->show();
        } else {
            // Windows the layout leaves out are hidden and given zero size, keeping their
            // position.
            window->hide();
            window->setGeometry(window->x(), window->y(), 0, 0);
        }
    }
    windowInSlot(model_.selected())->setSelected(true);
    if (emptyHint_ != nullptr && !emptyHint_->isHidden()) {
        // At most 440 px wide and 20 px narrower than the grid, but never under 100: a 300 px grid
        // gives 280, and a 100 px grid gives 100.
        const int hintWidth = std::max(std::min(440, w - 20), 100);
        QLayout* hintLayout = emptyHint_->layout();
        // The word-wrapping label lets the layout give a height for a given width, so a narrower
        // hint grows taller; otherwise the size hint's height is used.
        const int hintHeight = hintLayout->hasHeightForWidth() ? hintLayout->totalHeightForWidth(hintWidth)
                                                               : emptyHint_->sizeHint().height();
        emptyHint_->setGeometry((w - hintWidth) / 2, (h - hintHeight) / 2, hintWidth, hintHeight);
        emptyHint_->raise();
    }
    // Called after every layout, including those caused by a resize or by full screen.
    if (laidOut_) {
        laidOut_();
    }
}

void CVideoManageDlg::resizeEvent(QResizeEvent*) {
    layOut();
}

void CVideoManageDlg::selectWindow(int slot) {
    // Out-of-range slots are ignored, so the view gets no message for them.
    if (slot < 0 || slot >= kWindowCount) {
        return;
    }
    model_.select(slot);
    for (auto* window : windows_) {
        window->setSelected(false);
    }
    windowInSlot(slot)->setSelected(true);
    platform::sendMessage(view_, kMsgSelected, static_cast<std::uintptr_t>(slot));
}

void CVideoManageDlg::toggleSingleWindow(int slot) {
    selectWindow(slot);
    model_.toggleSingleWindow(slot);
    layOut();
}

int CVideoManageDlg::visibleSlotAt(QPoint global) const {
    // Slots are tested in order and the first visible window that contains the point wins; hidden
    // windows are skipped.
    for (int slot = 0; slot < kWindowCount; ++slot) {
        const CVideoViewDlg* window = windows_[static_cast<std::size_t>(model_.windowInSlot(slot))];
        if (!window->isVisible()) {
            continue;
        }
        const QRect screenRect(window->mapToGlobal(QPoint(0, 0)), window->size());
        if (screenRect.contains(global)) {
            return slot;
        }
    }
    return -1;
}

void CVideoManageDlg::dropWindow(int fromSlot, QPoint global) {
    const int toSlot = visibleSlotAt(global);
    // Nothing happens for a drop outside any visible window, on the window's own slot, or when the
    // model refuses the swap.
    if (toSlot < 0 || toSlot == fromSlot || !model_.swap(fromSlot, toSlot)) {
        return;
    }
    // Each slot now holds the other window, whose stored slot number is updated so that its
    // messages name its new place.
    windowInSlot(fromSlot)->setSlot(fromSlot);
    windowInSlot(toSlot)->setSlot(toSlot);
    if (swapped_) {
        swapped_(fromSlot, toSlot);
    }
    // Selection follows the moved window: with slot 2 selected, dropping 2 on 5 selects 5, and
    // dropping 5 on 2 also selects 5.
    if (model_.selected() == fromSlot) {
        model_.select(toSlot);
    } else if (model_.selected() == toSlot) {
        model_.select(fromSlot);
    }
    layOut();
}

void CVideoManageDlg::toggleInfoOnAll() {
    // What is in sight decides (windows hidden by the split or by single-window mode follow).
    const bool allOn = std::all_of(windows_.begin(), windows_.end(), [this](const CVideoViewDlg* w) {
        // A window counts as on when it is hidden, shows no device, or already shows the line. One
        // visible device window with the line off turns the line on everywhere; otherwise the line
        // goes off everywhere.
        return !w->isVisibleTo(this) || !w->showsDevice() || w->infoOn();
    });
    for (CVideoViewDlg* w : windows_) {
        w->setInfo(!allOn);
    }
}

void CVideoManageDlg::toggleFullScreen() {
    if (!model_.fullScreen()) {
        // Saved before setParent, which turns the grid into a top-level window and drops its place
        // in the right pane.
        savedParent_ = parentWidget();
        savedGeometry_ = geometry();
        QScreen* screen = QApplication::primaryScreen();
        setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
        // Without a primary screen, a 1024 by 768 rectangle is used.
        setGeometry(screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768));
        model_.setFullScreen(true);
        show();
        // mainWindow_ is a QPointer, so a main window that was never set or no longer exists is
        // skipped.
        if (mainWindow_) {
            mainWindow_->hide();
        }
        floating_->show();
        floating_->raise();
        // The keyboard goes to the picture, not to the floating window.
        activateWindow();
        windowInSlot(model_.selected())->setFocus();
    } else {
        model_.setFullScreen(false);
        if (mainWindow_) {
            mainWindow_->show();
        }
        // Qt::Widget makes the grid a child of the saved parent again, back at its saved geometry.
        setParent(savedParent_, Qt::Widget);
        setGeometry(savedGeometry_);
        show();
        floating_->hide();
    }
    leaveFullScreen_->setEnabled(model_.fullScreen());
    layOut();
}

void CVideoManageDlg::closeEvent(QCloseEvent* event) {
    // Closing ends the program only when the grid is top-level, that is, in full screen; as a
    // child, the close is simply accepted.
    if (isWindow()) {
        QApplication::exit(0); // closing the full-screen grid ends the program
    }
    event->accept();
}

} // namespace vistrel
