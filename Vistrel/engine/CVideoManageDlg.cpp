/*
 * Holds the grid's fixed set of video windows and places them by slot, asking the model for the
 * split, the slot-to-window mapping, the selection and the full-screen state; the widget side only
 * applies what the model computes. Slot and window differ once a drag has swapped two slots, so
 * every slot lookup goes through the model's mapping. Selection changes are sent to the view
 * object as kMsgSelected, and layOut ends by calling laidOut_ when one is set.
 */
#include "Vistrel/engine/CVideoManageDlg.h"

#include "Vistrel/engine/CFullScreenDialog.h"
#include "Vistrel/engine/channel_engine.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>

namespace vistrel {

CVideoManageDlg::CVideoManageDlg(QWidget* parent, QObject* view, const vs::CLanguage& language)
    : QWidget(parent), view_(view) {
    setObjectName("15023");
    for (int i = 0; i < kWindowCount; ++i) {
        windows_[static_cast<std::size_t>(i)] = new CVideoViewDlg(this, i, view, language);
    }
    floating_ = new CFullScreenDialog(this, language);
    windowInSlot(0)->setSelected(true);
}

CVideoManageDlg::~CVideoManageDlg() {
    delete floating_;
}

bool CVideoManageDlg::event(QEvent* e) {
    return platform::handleMessageEvent(*this, e) || QWidget::event(e);
}

std::intptr_t CVideoManageDlg::onMessage(const platform::WindowMessage& m) {
    if (m.id == kMsgToggleFullScreen) {
        toggleFullScreen();
    }
    return 0;
}

void CVideoManageDlg::setSplit(int n) {
    // Only a split the model reports as a change triggers a new layout.
    if (model_.setSplit(n)) {
        layOut();
    }
}

void CVideoManageDlg::layOut() {
    const int w = width();
    const int h = height();
    // No layout while the widget has no width; resizeEvent calls again once it has one.
    if (w <= 0) {
        return;
    }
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
            window->hide();
            window->setGeometry(window->x(), window->y(), 0, 0);
        }
    }
    // Every window was unselected above, so exactly one, the model's selected slot, ends up
    // marked.
    windowInSlot(model_.selected())->setSelected(true);
    if (laidOut_) {
        laidOut_();
    }
}

void CVideoManageDlg::resizeEvent(QResizeEvent*) {
    layOut();
}

void CVideoManageDlg::selectWindow(int slot) {
    // Out-of-range slots are ignored, so the message below always carries a slot from 0 to
    // kWindowCount - 1.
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
    // Selecting first makes the window that gets enlarged also the selected one.
    selectWindow(slot);
    model_.toggleSingleWindow(slot);
    layOut();
}

int CVideoManageDlg::visibleSlotAt(QPoint global) const {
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
    // Nothing happens for a drop outside every visible window, onto its own slot, or when the
    // model refuses the swap.
    if (toSlot < 0 || toSlot == fromSlot || !model_.swap(fromSlot, toSlot)) {
        return;
    }
    windowInSlot(fromSlot)->setSlot(fromSlot);
    windowInSlot(toSlot)->setSlot(toSlot);
    if (swapped_) {
        swapped_(fromSlot, toSlot);
    }
    // The selection follows the moved picture: with slot 2 selected, dragging 2 onto 5 selects 5,
    // and dragging 5 onto 2 selects 5 as well.
    if (model_.selected() == fromSlot) {
        model_.select(toSlot);
    } else if (model_.selected() == toSlot) {
        model_.select(fromSlot);
    }
    layOut();
}

void CVideoManageDlg::toggleFullScreen() {
    if (!model_.fullScreen()) {
        // Parent and geometry are kept so the second toggle puts the grid back into its parent
        // where it was.
        savedParent_ = parentWidget();
        savedGeometry_ = geometry();
        QScreen* screen = QApplication::primaryScreen();
        setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
        // Without a primary screen a 1024 by 768 window is used.
        setGeometry(screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768));
        model_.setFullScreen(true);
        show();
        if (mainWindow_) {
            mainWindow_->hide();
        }
        floating_->show();
        floating_->raise();
    } else {
        model_.setFullScreen(false);
        if (mainWindow_) {
            mainWindow_->show();
        }
        setParent(savedParent_, Qt::Widget);
        setGeometry(savedGeometry_);
        show();
        floating_->hide();
    }
    layOut();
}

void CVideoManageDlg::closeEvent(QCloseEvent* event) {
    // isWindow holds while the grid is top-level, as after toggleFullScreen; embedded in its
    // parent, a close is only accepted.
    if (isWindow()) {
        QApplication::exit(0); // closing the full-screen grid ends the program
    }
    event->accept();
}

} // namespace vistrel
