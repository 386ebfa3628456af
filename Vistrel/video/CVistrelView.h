// CVistrelView: the live view inside the main frame. It brings up both device libraries, holds the
// top bar and the container (left panel, grid, event list), owns the channel engine, and is the
// windows' side of the engine (ChannelWindows). It releases every session and both libraries when
// it goes.
#pragma once

#include "Vistrel/engine/channel_engine.h"
#include "Vistrel/settings/system_settings.h"
#include "common/language.h"
#include "platform/qt/window_messages.h"

#include <QWidget>
#include <memory>

namespace vistrel {

class CTopDialog;
class CBottomDialog;
class CVideoManageDlg;
class CDeviceTree;
class CLeftPanDlg;
class COutputDialog;
class CRightDialog;

class CVistrelView : public QWidget, public ChannelWindows, public platform::MessageHandler {
public:
    CVistrelView(QWidget* parent, vs::LibraryApi& libs, const vs::SystemSettings& settings,
                 const platform::AppFolders& folders);
    ~CVistrelView() override;

    ChannelEngine& engine() { return *engine_; }
    CTopDialog* topBar() { return top_; }
    CLeftPanDlg* leftPanel();
    CRightDialog* rightPanel();
    CVideoManageDlg* grid();
    CDeviceTree* tree();
    COutputDialog* output();
    const vs::CLanguage& language() const { return language_; }
    // The split commands (32781 …); true when the command was one.
    bool splitCommand(int command);

    // ChannelWindows
    x_player_surface* pictureSurface(int window) override;
    void selectWindow(int window) override;
    int selectedWindow() override;
    void showSession(int window, const std::string& name) override;
    void hideSession(int window) override;
    void showStatusText(int window, const std::string& text) override;
    void clearStatusText(int window) override;
    std::int64_t lastPictureMs(int window) override;
    void showHealthText(int window, const std::string& text) override;
    bool showsStatusText(int window) override;
    void pressRecord(int window) override;
    void flipRecordButton(int window) override;
    void talkButtonOff(int window) override;
    void showAlarm(int window, const std::string& text) override;
    void showNote(int window, const std::string& text) override;
    void showRecordMark(int window, const std::string& text) override;
    void repaintWindow(int window) override;
    bool pictureVisible(int window) override;
    bool enlarged(int window) override;
    bool infoShown(int window) override;
    void showInfoText(int window, const std::string& text) override;
    void treeItemClosed(void* treeItem) override;
    void treeItemState(void* treeItem, vs::LinkState state) override;
    void treeItemAlarm(void* treeItem, bool on) override;
    void selectTreeItem(void* treeItem) override;
    void resetPictureSliders() override;

    std::intptr_t onMessage(const platform::WindowMessage& message) override;
    bool event(QEvent* event) override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    vs::LibraryApi& libs_;
    vs::CLanguage language_;
    std::unique_ptr<ChannelEngine> engine_;
    CTopDialog* top_ = nullptr;
    CBottomDialog* bottom_ = nullptr;
};

} // namespace vistrel
