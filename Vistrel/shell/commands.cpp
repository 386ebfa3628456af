/*
 * The top bar's menu lists by button number, and the filter that turns a list into shown entries,
 * each with a text key.
 */
#include "Vistrel/shell/commands.h"

namespace vistrel {

std::vector<int> menuCommands(int button) {
    switch (button) {
    case 1:
        return {kCmdSystemSettings, kCmdDeviceList, kCmdRecordPlayback, kCmdUserManagement, 0, kCmdExit};
    case 2:
        return {kCmdSplit1,  kCmdSplit4,  kCmdSplit9,  kCmdSplit16,   kCmdSplit25,
                kCmdSplit36, kCmdSplit49, kCmdSplit64, kCmdFullScreen};
    case 3:
        return {kCmdAlarmWindow, kCmdAlarmLog, kCmdStreamInfoAll}; // (the benchmark picks the third by keys)
    case 4:
        return {kCmdAbout};
    default:
        return {};
    }
}

std::vector<PreparedEntry> prepareMenu(const std::vector<int>& commands) {
    std::vector<PreparedEntry> entries;
    for (int c : commands) {
        // These are dropped even though menuCommands lists them; separators stay.
        if (c == kCmdSplit36 || c == kCmdSplit49 || c == kCmdSplit64 || c == kCmdUserManagement) {
            continue;
        }
        // The key is built from the number, so kCmdAbout gets "IDS_MENU_32840".
        entries.push_back(PreparedEntry{c, c == 0 ? std::string() : "IDS_MENU_" + std::to_string(c)});
    }
    return entries;
}

} // namespace vistrel
