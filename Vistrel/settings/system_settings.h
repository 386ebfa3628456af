// SystemSettings: the live client's settings, kept in sys.ini (section PATH) in the settings folder.
// The main frame loads them once and saves them after the settings dialog; every other window
// reads them from the main frame.
#pragma once

#include "Vistrel/settings/record_plan.h"
#include "platform/app_folders.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vs {

struct SystemSettings {
    std::string recordFolder;           // RECORD
    std::string pictureFolder;          // PICTURE
    std::string fileLength;             // FILELEN, MB, text as held
    std::string timeLength;             // TIMELEN, minutes, text as held
    std::string reserveSpace;           // RESVSPACE, MB, text as held
    std::int32_t keepProportions = 0;   // VIDEOMODE; any value but 0 keeps the picture's proportions
    bool overwrite = false;             // RECCOVER
    bool timedRecording = false;        // RECSCHEME
    bool selectAllHours = false;        // RECSELALL
    std::int32_t initialSplitCount = 4; // INIT_SPLIT_SCRN
    bool autoStartVideo = false;        // AUTO_START_VIDEO
    bool openOsdOnStart = false;        // OPEN_OSD_WHEN_START_VIDEO
    bool autoStartRecord = false;       // AUTO_START_RECORD
    // SHARP_SINGLE_VIEW: an enlarged window shows its device's main stream (on when absent).
    bool sharpSingleView = true;
    // ALARM_SOUND: a device's alarm sounds a short chime (off when absent).
    bool alarmSound = false;
    RecordPlan plan;

    // The three limits as integers (empty or non-numeric text gives 0).
    int fileLengthMb() const;
    int timeLengthMinutes() const;
    int reserveSpaceMb() const;

    bool operator==(const SystemSettings&) const = default;
};

// The section that holds every key of the settings file.
inline constexpr std::string_view kSettingsSection = "PATH";

// Flag rule: set unless the text is exactly "0".
inline bool flagFromText(std::string_view text) {
    return text != "0";
}
inline const char* flagText(bool on) {
    return on ? "1" : "0";
}

// Fills settings from the file (absent keys take their defaults), writes the default folders
// of the folders (<program folder>/Picture and /Record in a portable folder) to the file when they
// are empty, and creates both folders when nothing of their name exists.
void loadSystemSettings(const platform::AppFolders& folders, SystemSettings& settings);

// Writes every key in the file's order (existing keys in place, new keys appended to the
// section), then creates the two folders when nothing of their name exists. The file is replaced
// atomically; false when it could not be written (the settings in memory stay as they are).
bool saveSystemSettings(const platform::AppFolders& folders, const SystemSettings& settings);

} // namespace vs
