/*
 * Joins the main window's panels to the channel engine: it builds the engine and the top and
 * bottom panels, wires the grid's swap and layout handlers to the engine, and answers the engine's
 * calls by forwarding them to the video window in a slot, to the device tree or to the control
 * pages. Every per-window call reaches its window through the grid's windowInSlot, so after a drag
 * swap the same number reaches the window now in that slot. Panels are found through the bottom
 * panel: the left panel, and the right panel with its grid and output window.
 */
#include "Vistrel/video/CVistrelView.h"

#include "Vistrel/devices/CLeftPanDlg.h"
#include "Vistrel/shell/CBottomDialog.h"
#include "Vistrel/shell/CTopDialog.h"
#include "Vistrel/video/CRightDialog.h"
#include "Vistrel/video/CVideoManageDlg.h"
#include "platform/text_convert.h"

namespace vistrel {

CVistrelView::CVistrelView(QWidget* parent, vs::LibraryApi& libs, const vs::SystemSettings& settings,
                           const platform::AppFolders& folders)
    : QWidget(parent), libs_(libs), language_(folders) {
    language_.setSection("Vistrel");
    // The play library is initialised before the engine is built; netInit runs only after the
    // panels are wired.
    libs_.playInit();
    // The engine first: the windows send it their messages from the moment they exist.
    engine_ = std::make_unique<ChannelEngine>(libs, *this, settings, folders);
    top_ = new CTopDialog(this, this, language_, QString::fromStdString(folders.data));
    // The top panel reads the split from the grid's model at each call instead of keeping a copy.
    top_->setCurrentSplit([this] { return grid()->model().split(); });
    bottom_ = new CBottomDialog(this, engine_.get(), language_);
    top_->show();
    bottom_->show();
    engine_->setPtzPanel(leftPanel()->controls()->ptzPage());
    // The left panel gets the engine and a getter that reads the selected slot at each call.
    leftPanel()->connectView(engine_.get(), [this] { return grid()->model().selected(); });
    // After a drag swap, the engine moves its sessions to follow their windows.
    grid()->setSwapHandler([this](int a, int b) { engine_->swapWindows(a, b); });
    grid()->setLayoutHandler([this] { engine_->updateViews(); });
    // An empty configuration: the library takes its settings from its own environment.
    libs_.netInit("");
    // Recordings are recovered last, once the engine exists and both libraries are initialised.
    engine_->recoverRecordings(settings.recordFolder);
}

CVistrelView::~CVistrelView() {
    grid()->setLayoutHandler(nullptr); // the grid outlives the engine
    // The engine shuts down before the play library and then the network library are
    // uninitialised.
    engine_->shutdown();
    libs_.playUninit();
    libs_.netDeInit();
}

CLeftPanDlg* CVistrelView::leftPanel() {
    return bottom_->leftPanel();
}
CRightDialog* CVistrelView::rightPanel() {
    return bottom_->rightPanel();
}
CVideoManageDlg* CVistrelView::grid() {
    return rightPanel()->grid();
}
CDeviceTree* CVistrelView::tree() {
    return leftPanel()->tree();
}
COutputDialog* CVistrelView::output() {
    return rightPanel()->output();
}

void CVistrelView::resizeEvent(QResizeEvent*) {
    // The top panel is a fixed band 110 px tall, and the bottom panel takes the rest: an 800 px
    // tall view gives it 690 px from y = 110.
    top_->setGeometry(0, 0, width(), 110);
    bottom_->setGeometry(0, 110, width(), height() - 110);
}

bool CVistrelView::event(QEvent* e) {
    return platform::handleMessageEvent(*this, e) || QWidget::event(e);
}

std::intptr_t CVistrelView::onMessage(const platform::WindowMessage& m) {
    // The command id comes in the message's first argument; the result is 1 when a split command
    // was applied, and 0 for any other command or message.
    if (m.id == kMsgCommand) {
        return splitCommand(static_cast<int>(m.first)) ? 1 : 0;
    }
    return 0;
}

bool CVistrelView::splitCommand(int command) {
    // splitOfCommand gives no value for a command that is not a split, and then nothing changes.
    const auto split = splitOfCommand(command);
    if (!split) {
        return false;
    }
    grid()->setSplit(*split);
    return true;
}

x_player_surface* CVistrelView::pictureSurface(int window) {
    return grid()->windowInSlot(window)->pictureArea()->surface();
}

void CVistrelView::selectWindow(int window) {
    grid()->selectWindow(window);
}
int CVistrelView::selectedWindow() {
    return grid()->model().selected();
}

void CVistrelView::showSession(int window, const std::string& name) {
    // The name goes through printableText before it is shown.
    grid()->windowInSlot(window)->showSession(QString::fromStdString(platform::printableText(name)));
}

void CVistrelView::hideSession(int window) {
    grid()->windowInSlot(window)->hideSession();
}

void CVistrelView::showStatusText(int window, const std::string& text) {
    grid()->windowInSlot(window)->showStatusText(QString::fromStdString(text));
}

void CVistrelView::clearStatusText(int window) {
    grid()->windowInSlot(window)->clearStatusText();
}

std::int64_t CVistrelView::lastPictureMs(int window) {
    return grid()->windowInSlot(window)->pictureArea()->lastPictureMs();
}

void CVistrelView::showHealthText(int window, const std::string& text) {
    grid()->windowInSlot(window)->pictureArea()->setHealthText(QString::fromStdString(text));
}

bool CVistrelView::showsStatusText(int window) {
    return grid()->windowInSlot(window)->showsStatusText();
}

void CVistrelView::pressRecord(int window) {
    // Sent to the window instead of calling pressRecord: its onMessage runs pressRecord, which
    // flips the state and reports the new state back to the view.
    platform::sendMessage(grid()->windowInSlot(window), kMsgRecord);
}
void CVistrelView::flipRecordButton(int window) {
    grid()->windowInSlot(window)->flipRecordButton();
}
void CVistrelView::repaintWindow(int window) {
    grid()->windowInSlot(window)->update();
}
bool CVistrelView::pictureVisible(int window) {
    const vs::PictureArea* area = grid()->windowInSlot(window)->pictureArea();
    const QWidget* top = area->window();
    // False when the picture area or an ancestor is hidden, when it has no area, or when its
    // top-level window is minimized.
    return area->isVisible() && area->width() > 0 && area->height() > 0 && !top->isMinimized();
}

bool CVistrelView::enlarged(int window) {
    // True only when the model shows this slot alone and its picture can be seen.
    return grid()->model().showsAlone(window) && pictureVisible(window);
}

bool CVistrelView::infoShown(int window) {
    return grid()->windowInSlot(window)->infoOn();
}

void CVistrelView::showInfoText(int window, const std::string& text) {
    grid()->windowInSlot(window)->pictureArea()->setInfoText(QString::fromStdString(text));
}

void CVistrelView::talkButtonOff(int window) {
    grid()->windowInSlot(window)->talkButtonOff();
}

void CVistrelView::showAlarm(int window, const std::string& text) {
    grid()->windowInSlot(window)->showAlarm(QString::fromStdString(text));
}

void CVistrelView::showNote(int window, const std::string& text) {
    grid()->windowInSlot(window)->showNote(QString::fromStdString(text));
}

void CVistrelView::showRecordMark(int window, const std::string& text) {
    grid()->windowInSlot(window)->showRecordMark(QString::fromStdString(text));
}

void CVistrelView::treeItemClosed(void* treeItem) {
    // The pointer is cast to a DeviceTreeItem without a check, so callers must pass one.
    tree()->entryClosed(static_cast<DeviceTreeItem*>(treeItem));
}

void CVistrelView::treeItemState(void* treeItem, vs::LinkState state) {
    tree()->entryState(static_cast<DeviceTreeItem*>(treeItem), state);
}

void CVistrelView::treeItemAlarm(void* treeItem, bool on) {
    tree()->entryAlarm(static_cast<DeviceTreeItem*>(treeItem), on);
}
void CVistrelView::selectTreeItem(void* treeItem) {
    tree()->selectEntry(static_cast<DeviceTreeItem*>(treeItem));
}
void CVistrelView::resetPictureSliders() {
    leftPanel()->controls()->picturePage()->resetSliders();
}

} // namespace vistrel
