// What the channel engine asks of the windows around it: the video grid and its windows, the event
// list, the device tree and the picture page. The live view implements it with its widgets; tests
// implement it with a recorder.
#pragma once

#include "common/link_state.h"
#include "ombrell.h"

#include <cstdint>
#include <string>

namespace vistrel {

class ChannelWindows {
public:
    virtual ~ChannelWindows() = default;

    // The surface of a window's picture area, for its player.
    virtual x_player_surface* pictureSurface(int window) = 0;
    // Makes the window the selected one (frames), which then tells the engine (window selected).
    virtual void selectWindow(int window) = 0;
    virtual int selectedWindow() = 0;
    // Shows the device name in the window's title strip, and the strip and the five buttons.
    virtual void showSession(int window, const std::string& name) = 0;
    // Hides the strip and the buttons, clears the status text and lays the window out again.
    virtual void hideSession(int window) = 0;
    virtual void showStatusText(int window, const std::string& text) = 0;
    virtual void clearStatusText(int window) = 0;
    virtual bool showsStatusText(int window) = 0;
    // When the window's picture area last received a picture (platform::monotonicMs); 0 when it
    // has had none since its device was opened.
    virtual std::int64_t lastPictureMs(int window) = 0;
    // The last picture dimmed under the text while the window is not live; empty: live again.
    virtual void showHealthText(int window, const std::string& text) = 0;
    // The window behaves as if its record button had been pressed.
    virtual void pressRecord(int window) = 0;
    // The record button shows the other state (without a press).
    virtual void flipRecordButton(int window) = 0;
    // The talk button goes back to off (talk could not start).
    virtual void talkButtonOff(int window) = 0;
    virtual void repaintWindow(int window) = 0;
    // Whether anyone can see the window's picture now (shown in the grid, the program not
    // minimised), and whether the window is shown alone (single-window mode, or a grid of one).
    virtual bool pictureVisible(int window) = 0;
    virtual bool enlarged(int window) = 0;
    // Whether the window's information line is on, and its text.
    virtual bool infoShown(int window) = 0;
    virtual void showInfoText(int window, const std::string& text) = 0;

    // A window's alarm mark (a frame and a badge with the alarm's text) until it is
    // acknowledged; an empty text takes it away.
    virtual void showAlarm(int window, const std::string& text) = 0;
    // A short note over the window's picture that goes by itself (where a snapshot went, why talk
    // did not start).
    virtual void showNote(int window, const std::string& text) = 0;
    // The recording mark over the picture ("REC 00:01:23"); empty: none.
    virtual void showRecordMark(int window, const std::string& text) = 0;
    // The device tree: an entry whose session closed (idle picture, user not confirmed), the
    // state of an entry's connection, an entry's alarm mark, and the entry of the selected
    // window's device.
    virtual void treeItemClosed(void* treeItem) = 0;
    virtual void treeItemState(void* treeItem, vs::LinkState state) = 0;
    virtual void treeItemAlarm(void* treeItem, bool on) = 0;
    virtual void selectTreeItem(void* treeItem) = 0;
    // The picture page's four sliders go to 0.
    virtual void resetPictureSliders() = 0;
};

} // namespace vistrel
