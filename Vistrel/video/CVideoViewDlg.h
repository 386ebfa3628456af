// CVideoViewDlg: one video window of the grid (dialog 15024): a title strip with the device name,
// the picture area, and the close, snapshot, record, talk and sound buttons. It keeps the states
// of its sound, talk and record buttons and tells the view of every press.
#pragma once

#include "common/language.h"
#include "common/qt/CBmpButton.h"
#include "common/qt/PictureArea.h"
#include "platform/qt/window_messages.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace vistrel {

class CVideoManageDlg;
struct ChannelSession;

enum VideoWindowControl : int {
    kIdClose = 15000,
    kIdSnapshot = 15001,
    kIdRecord = 15002,
    kIdTalk = 15003,
    kIdSound = 15005,
    kIdTitle = 15025,
    kIdStreamInfo = 15030,  // the context menu's entries: the information line on or off,
    kIdAcknowledge = 15031, // the alarm acknowledged,
    kIdCloseDevice = 15032, // the device closed,
    kIdPlayback = 15033,    // the device's recordings in the playback program
};

class CVideoViewDlg : public QWidget, public platform::MessageHandler {
public:
    CVideoViewDlg(CVideoManageDlg* grid, int slot, QObject* view, const vs::CLanguage& language);

    int slot() const { return slot_; }
    void setSlot(int slot) { slot_ = slot; }
    void setSession(ChannelSession* session) { session_ = session; }
    ChannelSession* session() const { return session_; }
    vs::PictureArea* pictureArea() { return picture_; }

    void setSelected(bool selected);
    bool selected() const { return selected_; }
    void showSession(const QString& name);
    // The window lost its device (closed, replaced, expired, changed or removed): strip, buttons
    // and status text go, and the sound, talk and record buttons are off for the next device.
    void hideSession();
    void showStatusText(const QString& text);
    void clearStatusText();
    bool showsStatusText() const { return picture_->showsStatusText(); }
    void flipRecordButton();
    void talkButtonOff();
    // The alarm mark (empty: none), a short note, the recording mark (Part of the picture area).
    void showAlarm(const QString& text);
    void showNote(const QString& text);
    void showRecordMark(const QString& text);
    // What a right click on the window offers while it shows no device (the grid sets it).
    using IdleMenu = std::function<void(int slot, QPoint global)>;
    void setIdleMenu(IdleMenu menu) { idleMenu_ = std::move(menu); }
    // The stream's information line over the picture (off by default; the I key or the context
    // menu); the engine gives its text every second while it is on.
    void toggleInfo();
    bool infoOn() const { return infoOn_; }
    bool showsDevice() const;
    void setInfo(bool on);
    bool soundOn() const { return soundOn_; }
    bool talkOn() const { return talkOn_; }
    bool recordOn() const { return recordOn_; }

    // Button presses (also what the view asks for by messages 1825 and 1827).
    void pressClose();
    void pressSnapshot();
    void pressRecord();
    void pressTalk();
    void pressSound();

    std::intptr_t onMessage(const platform::WindowMessage& message) override;
    bool event(QEvent* event) override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void showButtonStates();
    void layOut();

    CVideoManageDlg* grid_;
    int slot_;
    QObject* view_;
    ChannelSession* session_ = nullptr;
    QLabel* title_;
    vs::PictureArea* picture_;
    vs::CBmpButton* close_;
    vs::CBmpButton* snapshot_;
    vs::CBmpButton* record_;
    vs::CBmpButton* talk_;
    vs::CBmpButton* sound_;
    bool selected_ = false;
    bool soundOn_ = false;
    bool talkOn_ = false;
    bool recordOn_ = false;
    bool infoOn_ = false;
    QString infoText_; // the menu entries' texts
    QString acknowledgeText_, closeText_, playbackText_;
    QString idleHint_; // what an idle window says
    IdleMenu idleMenu_;
    bool dragArmed_ = false;
    bool dragging_ = false;
    QPointer<QLabel> dragImage_;
};

} // namespace vistrel
