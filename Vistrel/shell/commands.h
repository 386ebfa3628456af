// The live client's command ids and the preparation of the top bar's menus.
#pragma once

#include <string>
#include <vector>

namespace vistrel {

enum Command : int {
    kCmdSystemSettings = 32810,
    kCmdDeviceList = 32786,
    kCmdRecordPlayback = 32838,
    kCmdUserManagement = 32846,
    kCmdExit = 57665,
    kCmdSplit1 = 32781,
    kCmdSplit4 = 32782,
    kCmdSplit9 = 32783,
    kCmdSplit16 = 32784,
    kCmdSplit25 = 32820,
    kCmdSplit36 = 32821,
    kCmdSplit49 = 32822,
    kCmdSplit64 = 32823,
    kCmdFullScreen = 32785,
    kCmdAlarmWindow = 32778,
    kCmdAlarmLog = 32850,      // the alarm log's window (View menu)
    kCmdStreamInfoAll = 32851, // the stream information line on every window with a device, or on none
    kCmdAbout = 32840,
    kCmdAppAbout = 57664,
};

// The four menus of the top bar as their resources list them (0 is a separator).
std::vector<int> menuCommands(int button); // button 1 System, 2 Screen, 3 View, 4 Help

struct PreparedEntry {
    int command = 0;     // 0: separator
    std::string textKey; // "IDS_MENU_<command>", empty for a separator
};

// A menu as it is shown: 36, 49 and 64 windows and user management are left out, separators stay,
// every other entry takes its text from its key.
std::vector<PreparedEntry> prepareMenu(const std::vector<int>& commands);

} // namespace vistrel
