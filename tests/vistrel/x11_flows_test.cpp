// The live client under a real X server, driven by xdotool: the mouse and the keys come from the
// X server itself, with its focus and its pointer grabs, as an operator's do. Run by the ctest
// entry X11Flows.UnderAnXServer (xvfb-run, QT_QPA_PLATFORM=xcb); skipped on any other platform.
#include "Vistrel/devices/CDevListDlg.h"
#include "Vistrel/video/CVideoManageDlg.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/window_input.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace vistrel;

class X11Flows : public vs::test::Frame {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb" || QStandardPaths::findExecutable("xdotool").isEmpty()) {
            GTEST_SKIP() << "needs an X server and xdotool (the X11Flows.UnderAnXServer test runs them)";
        }
        Frame::SetUp();
        frame->move(0, 0);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        vs::test::pumpFor(200ms);
    }
    // One xdotool command; then the program handles what the X server sent it.
    static void xdo(const QStringList& arguments) {
        ASSERT_EQ(QProcess::execute("xdotool", arguments), 0) << arguments.join(' ').toStdString();
        vs::test::pumpFor(60ms);
    }
    static void pointer(QWidget* widget, QPoint local) {
        const QPoint at = widget->mapToGlobal(local);
        xdo({"mousemove", QString::number(at.x()), QString::number(at.y())});
    }
    CDeviceTree* tree() { return view().tree(); }
    CVideoManageDlg* grid() { return view().grid(); }
};

TEST_F(X11Flows, ADragOpensTheDeviceAndEscLeavesFullScreenAfterAMenu) {
    tree()->addEntry(vs::test::device(1, "Gate"));
    DeviceTreeItem* gate = tree()->model().items().back().get();
    // Drag from the tree onto window 3: the pointer is the X server's own.
    pointer(tree()->viewport(), tree()->visualItemRect(tree()->rowOf(gate)).center());
    xdo({"mousedown", "1"});
    const QPoint from = QCursor::pos();
    const QPoint to = grid()->windowInSlot(3)->mapToGlobal(QPoint(60, 60));
    for (int i = 1; i <= 6; ++i) {
        const QPoint at = from + (to - from) * i / 6;
        xdo({"mousemove", QString::number(at.x()), QString::number(at.y())});
    }
    xdo({"mouseup", "1"});
    ASSERT_TRUE(vs::test::pumpUntil([&] { return view().engine().session(3).active; }, 3s)) << "opened there";
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    // The rest of the program still takes clicks: window 0 is selected by one.
    pointer(grid()->windowInSlot(0), QPoint(50, 50));
    xdo({"click", "1"});
    EXPECT_EQ(grid()->model().selected(), 0);

    // Esc in a video window: full screen. A menu on the picture, closed by Esc; then Esc leaves.
    xdo({"key", "Escape"});
    ASSERT_TRUE(vs::test::pumpUntil([&] { return grid()->isWindow(); }, 2s));
    vs::test::pumpFor(300ms);
    pointer(grid()->windowInSlot(3), QPoint(80, 80));
    // (the menu runs its own loop: its Esc is sent from there, once it is open)
    bool menuShown = false;
    QTimer closer;
    closer.setInterval(50);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QApplication::activePopupWidget() != nullptr) {
            closer.stop();
            menuShown = true;
            xdo({"key", "Escape"});
        }
    });
    closer.start();
    xdo({"click", "3"});
    ASSERT_TRUE(
        vs::test::pumpUntil([&] { return menuShown && QApplication::activePopupWidget() == nullptr; }, 3s));
    xdo({"key", "Escape"});
    EXPECT_TRUE(vs::test::pumpUntil([&] { return !grid()->isWindow(); }, 2s))
        << "the first Esc after the menu";
}

} // namespace
