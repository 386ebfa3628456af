#include "Vistrel/settings/settings_form.h"

#include "platform/file_system.h"
#include "platform/ini_profile.h"
#include "platform/text_convert.h"

#include <algorithm>

namespace vs {
namespace {

// The dialog's reading of a flag: set when the text ends in "1".
bool endsInOne(const std::string& text) {
    return !text.empty() && text.back() == '1';
}

// A limit as OK reads it: the text cut to 64 bytes of UTF-8, then its leading integer.
int limitValue(const std::string& text) {
    return platform::leadingInt(std::string_view(text).substr(0, 64));
}

} // namespace

int splitIndexOf(int splitCount) {
    const auto it = std::find(kSplitCounts.begin(), kSplitCounts.end(), splitCount);
    return it == kSplitCounts.end() ? 1 : static_cast<int>(it - kSplitCounts.begin());
}

int splitCountOf(int index) {
    return index >= 0 && index < static_cast<int>(kSplitCounts.size())
               ? kSplitCounts[static_cast<std::size_t>(index)]
               : 4;
}

SettingsForm SettingsForm::open(const SystemSettings& s, const platform::AppFolders& folders) {
    SettingsForm f;
    f.pictureFolder = s.pictureFolder;
    f.recordFolder = s.recordFolder;
    f.displayMode = s.keepProportions;
    // An empty limit (a new settings file) shows its default: OK takes it as it stands.
    const auto orDefault = [](const std::string& text, int value) {
        return text.find_first_not_of(" \t") == std::string::npos ? std::to_string(value) : text;
    };
    f.fileLength = orDefault(s.fileLength, kDefaultFileLengthMb);
    f.timeLength = orDefault(s.timeLength, kDefaultTimeLengthMinutes);
    f.reserveSpace = orDefault(s.reserveSpace, kDefaultReserveSpaceMb);
    f.alarmSound = s.alarmSound;
    f.splitCount = s.initialSplitCount;
    f.autoStartVideo = s.autoStartVideo;
    f.openOsdOnStart = s.openOsdOnStart;
    f.sharpSingleView = s.sharpSingleView;
    f.autoStartRecord = s.autoStartRecord;

    const platform::IniDocument file = platform::IniDocument::load(folders.settingsFile());
    const auto text = [&](const std::string& key) { return file.read(kSettingsSection, key, "0"); };
    f.overwrite = platform::leadingInt(text("RECCOVER")) == 1;
    f.timedRecording = endsInOne(text("RECSCHEME"));
    f.selectAllHours = endsInOne(text("RECSELALL"));
    if (f.selectAllHours) {
        f.plan.selectAll();
    } else {
        for (int i = 0; i < kPlanHours; ++i) {
            f.plan.hours[static_cast<std::size_t>(i)] = endsInOne(text(RecordPlan::keyName(i)));
        }
    }
    return f;
}

void SettingsForm::applyTo(SystemSettings& s) const {
    s.pictureFolder = pictureFolder;
    s.recordFolder = recordFolder;
    s.keepProportions = displayMode != 0 ? 1 : 0;
    s.fileLength = fileLength;
    s.timeLength = timeLength;
    s.reserveSpace = reserveSpace;
    s.initialSplitCount = splitCount;
    s.autoStartVideo = autoStartVideo;
    s.openOsdOnStart = openOsdOnStart;
    s.sharpSingleView = sharpSingleView;
    s.alarmSound = alarmSound;
    s.autoStartRecord = autoStartRecord;
    s.overwrite = overwrite;
    s.timedRecording = timedRecording;
    s.selectAllHours = selectAllHours;
    s.plan = plan;
}

LimitProblem checkLimits(const SettingsForm& f) {
    const int file = limitValue(f.fileLength);
    if (file < kMinFileLengthMb || file > kMaxFileLengthMb) {
        return LimitProblem::FileLength;
    }
    const int time = limitValue(f.timeLength);
    if (time < kMinTimeLengthMinutes || time > kMaxTimeLengthMinutes) {
        return LimitProblem::TimeLength;
    }
    if (limitValue(f.reserveSpace) < kMinReserveSpaceMb) {
        return LimitProblem::ReserveSpace;
    }
    return LimitProblem::None;
}

std::optional<FolderProblem> unusableFolder(const SettingsForm& f) {
    // Names first: a folder must come back from the settings file exactly as it was written
    // (spaces at its ends, quotes around it, line breaks or more than a read returns would change
    // it), and the record folder must fit the recorder's field.
    for (const std::string* folder : {&f.pictureFolder, &f.recordFolder}) {
        platform::IniDocument probe;
        if (folder->empty() || !probe.set(kSettingsSection, "FOLDER", *folder) ||
            platform::IniDocument::parse(probe.serialize()).read(kSettingsSection, "FOLDER", "") != *folder) {
            return FolderProblem{FolderProblem::Name, *folder};
        }
    }
    if (f.recordFolder.size() > kMaxRecordFolderBytes) {
        return FolderProblem{FolderProblem::RecordFolderTooLong, f.recordFolder};
    }
    // Then the folders themselves; what was created for a folder that is refused afterwards is
    // taken away again (only folders that are still empty).
    std::vector<std::string> created;
    for (const std::string* folder : {&f.pictureFolder, &f.recordFolder}) {
        if (!platform::createFolders(*folder, created) || !platform::canWriteInFolder(*folder)) {
            platform::removeEmptyFolders(created);
            return FolderProblem{FolderProblem::NotWritable, *folder};
        }
    }
    return std::nullopt;
}

} // namespace vs
