// The operator's mouse and keys as the window system delivers them: every event enters at the
// top-level window under it and Qt routes it from there (to the widget under the point, an item
// view's viewport, a mouse grab, an open popup menu), exactly as a real click is routed. A test
// that sends its events straight to a widget skips that routing and cannot see a grab that
// swallows the release, a viewport that never gets the press, or a menu that never opens.
#pragma once

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vs::test {

// The window (as the window system knows it) of a widget, and a widget's point in it.
inline QWindow* windowOf(QWidget* widget) {
    QWidget* top = widget->window();
    return top->windowHandle();
}
inline QPoint inWindow(QWidget* widget, QPoint local) {
    return widget->mapTo(widget->window(), local);
}
inline QPoint centreOf(QWidget* widget) {
    return widget->rect().center();
}

// Lets the events just sent be handled, with the time a hand takes between two of them.
inline void settle(std::chrono::milliseconds pause = std::chrono::milliseconds(15)) {
    QElapsedTimer t;
    t.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (t.elapsed() < pause.count());
}

inline void press(QWidget* widget, QPoint local, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers modifiers = {}) {
    QTest::mousePress(windowOf(widget), button, modifiers, inWindow(widget, local));
    settle();
}
inline void release(QWidget* widget, QPoint local, Qt::MouseButton button = Qt::LeftButton,
                    Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseRelease(windowOf(widget), button, modifiers, inWindow(widget, local));
    settle();
}
// A move with whatever buttons are held (the window system remembers them).
inline void move(QWidget* widget, QPoint local) {
    QTest::mouseMove(windowOf(widget), inWindow(widget, local));
    settle();
}
inline void click(QWidget* widget, QPoint local, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers modifiers = {}) {
    press(widget, local, button, modifiers);
    release(widget, local, button, modifiers);
}
inline void click(QWidget* widget, Qt::MouseButton button = Qt::LeftButton) {
    click(widget, centreOf(widget), button);
}
inline void doubleClick(QWidget* widget, QPoint local) {
    QTest::mouseDClick(windowOf(widget), Qt::LeftButton, {}, inWindow(widget, local));
    settle();
}

// A drag by hand: press, a pause (a drag begun within 30 ms of the press is no drag), moves in
// steps over the way, release over the target. The target may be a widget of another window.
inline void drag(QWidget* from, QPoint fromPoint, QWidget* to, QPoint toPoint, int steps = 6) {
    press(from, fromPoint);
    settle(std::chrono::milliseconds(60));
    const QPoint start = from->mapToGlobal(fromPoint);
    const QPoint end = to->mapToGlobal(toPoint);
    QWindow* window = windowOf(from);
    for (int i = 1; i <= steps; ++i) {
        const QPoint at = start + (end - start) * i / steps;
        QTest::mouseMove(window, window->mapFromGlobal(at));
        settle();
    }
    // The window system sends the release to the window the press began in, wherever the
    // button is let go.
    QTest::mouseRelease(window, Qt::LeftButton, {}, window->mapFromGlobal(end));
    settle();
}

inline void key(QWidget* widget, Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(windowOf(widget), k, modifiers);
    settle();
}

// The entries of a popup menu as the operator reads them (separators left out).
inline std::vector<QString> menuTexts(const QMenu* menu) {
    std::vector<QString> texts;
    for (const QAction* a : menu->actions()) {
        if (!a->isSeparator()) {
            texts.push_back(a->text());
        }
    }
    return texts;
}

// Chooses, with the mouse, an entry of the popup menu that the next action opens: path[0] in the
// menu, path[1] in the submenu it opens, and so on. What each menu offered is kept in *seen
// (the first menu's texts) when asked. The action that opens the menu runs after this call
// (menus run their own event loop); the choice fails the test's wait when no entry matches.
class MenuChooser : public QObject {
public:
    explicit MenuChooser(std::vector<QString> path, std::vector<QString>* seen = nullptr)
        : path_(std::move(path)), seen_(seen) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { step(); });
        timer_.start();
    }
    bool done() const { return done_; }
    bool failed() const { return failed_; }

private:
    void step() {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || !menu->isVisible() || menu == last_) {
            if (++idle_ > 250) { // 5 s without the menu
                failed_ = true;
                timer_.stop();
            }
            return;
        }
        idle_ = 0;
        if (seen_ != nullptr && level_ == 0) {
            *seen_ = menuTexts(menu);
        }
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator() && a->text() == path_[level_]) {
                chosen = a;
            }
        }
        if (chosen == nullptr || !chosen->isEnabled()) {
            failed_ = true;
            timer_.stop();
            // Every menu open goes, the way a click outside them all would close them.
            while (QWidget* popup = QApplication::activePopupWidget()) {
                popup->close();
            }
            return;
        }
        last_ = menu;
        const QPoint at = menu->actionGeometry(chosen).center();
        QTest::mouseMove(menu->windowHandle(), at);
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, at);
        if (++level_ == path_.size()) {
            done_ = true;
            timer_.stop();
        }
    }

    std::vector<QString> path_;
    std::vector<QString>* seen_;
    std::size_t level_ = 0;
    QTimer timer_;
    QPointer<QMenu> last_;
    int idle_ = 0;
    bool done_ = false;
    bool failed_ = false;
};

// Answers the next modal window that opens (a message, a question, a dialog) with what the test
// gives it, looking for it every 20 ms for up to 5 s; its object name is kept.
class ModalAnswer : public QObject {
public:
    explicit ModalAnswer(std::function<void(QWidget* modal)> answer) : answer_(std::move(answer)) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal->isVisible()) {
                timer_.stop();
                name_ = modal->objectName().isEmpty() ? QString(modal->metaObject()->className())
                                                      : modal->objectName();
                answer_(modal);
            } else if (++ticks_ > 250) {
                timer_.stop();
            }
        });
        timer_.start();
    }
    bool answered() const { return !name_.isEmpty(); }
    const QString& name() const { return name_; }

private:
    std::function<void(QWidget*)> answer_;
    QTimer timer_;
    int ticks_ = 0;
    QString name_;
};

} // namespace vs::test
