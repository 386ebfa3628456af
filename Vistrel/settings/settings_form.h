// The system settings dialog's values and their checks, apart from the widgets: what the dialog
// holds while it is open, how it is filled from the settings (some flags straight from the file),
// the checks OK makes, and what OK gives back to the settings.
#pragma once

#include "Vistrel/settings/system_settings.h"

#include <array>
#include <optional>
#include <string>

namespace vs {

// The start-up split list: list index → number of windows.
inline constexpr std::array<int, 8> kSplitCounts{1, 4, 9, 16, 25, 36, 49, 64};
// The list index of a split count; a count not in the list selects the 4-window entry.
int splitIndexOf(int splitCount);
// The split count of a list index; no entry (or one past the list) gives 4.
int splitCountOf(int index);

struct SettingsForm {
    std::string pictureFolder, recordFolder;
    std::string fileLength, timeLength, reserveSpace; // MB, minutes, MB; as typed
    int displayMode = 0;                              // 0 fills the window, any other keeps proportions
    bool overwrite = false, timedRecording = false, selectAllHours = false;
    int splitCount = 4;
    bool autoStartVideo = false, openOsdOnStart = false, autoStartRecord = false;
    bool sharpSingleView = true;
    bool alarmSound = false;
    RecordPlan plan;

    // The values as the dialog opens: folders, limits, display mode, split count and start-up
    // flags from the settings in memory (a limit the settings hold no value for shows its
    // default, kDefault…); the overwrite flag (as an integer: set when 1), the timed
    // recording and select-all flags and the plan (set when the text ends in "1") from the file
    // itself. With select-all set every hour of the plan is set.
    static SettingsForm open(const SystemSettings& settings, const platform::AppFolders& folders);
    // OK: the held values into the settings, flags as 0 or 1, the display mode as set or clear.
    void applyTo(SystemSettings& settings) const;
};

// Automatic recording can stay ticked only while automatic video is ticked.
inline bool autoRecordAllowed(bool autoStartVideo, bool autoStartRecord) {
    return autoStartVideo && autoStartRecord;
}

// The limits OK refuses, each by the number of the message that says so; the first failing one in
// the order file length, time length, reserve space.
enum class LimitProblem { None = 0, FileLength = 17016, TimeLength = 17017, ReserveSpace = 17018 };
inline constexpr int kMinFileLengthMb = 100, kMaxFileLengthMb = 1000;
inline constexpr int kMinTimeLengthMinutes = 5, kMaxTimeLengthMinutes = 120;
inline constexpr int kMinReserveSpaceMb = 200;
// What the recording limits are when the settings hold none.
inline constexpr int kDefaultFileLengthMb = 500, kDefaultTimeLengthMinutes = 30,
                     kDefaultReserveSpaceMb = 1000;
LimitProblem checkLimits(const SettingsForm& form);

// The record folder the recorder is given: at most 255 bytes of UTF-8 (and its NUL).
inline constexpr std::size_t kMaxRecordFolderBytes = 255;
// Why a folder cannot be used: its name (the settings file would not give it back unchanged:
// spaces at its ends, quotes, line breaks, too long), a record folder longer than the recorder
// takes, or the folder cannot be created or written in.
struct FolderProblem {
    enum Kind { Name, RecordFolderTooLong, NotWritable } kind = NotWritable;
    std::string folder;
};
// The first of the two folders (pictures, then recordings) that cannot be used, or nothing when
// both can. Creates the folders (with their parents) when both can be used; creates nothing when
// one cannot.
std::optional<FolderProblem> unusableFolder(const SettingsForm& form);

} // namespace vs
