/*
 * Reads and writes the PATH section of the settings file for SystemSettings, and turns the three
 * recording limits into integers with defaults. Loading fills every field from the file. It then
 * puts the default folders into empty folder fields and writes them back when the file could be
 * opened for update. Saving writes every key and then the file. Both end by creating the two
 * folders when nothing of their name exists.
 */
#include "Vistrel/settings/system_settings.h"

#include "Vistrel/settings/settings_form.h"
#include "platform/file_system.h"
#include "platform/ini_profile.h"
#include "platform/text_convert.h"

namespace vs {
namespace {

// A folder is created only when no file-system entry of that name exists; failures are ignored
// (the snapshot or recording that uses the folder fails later).
void ensureFolder(const std::string& folder) {
    if (!folder.empty() && !platform::pathExists(folder)) {
        platform::createFolders(folder);
    }
}

} // namespace

namespace {
// A limit as the settings file has it; an empty one is the default (not "no limit").
int limitOrDefault(const std::string& text, int fallback) {
    // Only spaces and tabs count as empty, so with fileLength "  " the result is 500,
    // kDefaultFileLengthMb. Any other text goes to leadingInt.
    return text.find_first_not_of(" \t") == std::string::npos ? fallback : platform::leadingInt(text);
}
} // namespace

int SystemSettings::fileLengthMb() const {
    return limitOrDefault(fileLength, kDefaultFileLengthMb);
}
int SystemSettings::timeLengthMinutes() const {
    return limitOrDefault(timeLength, kDefaultTimeLengthMinutes);
}
int SystemSettings::reserveSpaceMb() const {
    return limitOrDefault(reserveSpace, kDefaultReserveSpaceMb);
}

void loadSystemSettings(const platform::AppFolders& folders, SystemSettings& s) {
    const std::string path = folders.settingsFile();
    // When the file cannot be opened for update, reading goes on with an empty document, so every
    // key takes its absent value and nothing is written back.
    auto doc = platform::IniDocument::loadForUpdate(path);
    const platform::IniDocument file = doc ? *doc : platform::IniDocument();
    const auto text = [&](std::string_view key, std::string_view absent) {
        return file.read(kSettingsSection, key, absent);
    };
    // Flags missing from the file read as "0" and come out clear; any other text, even "no", sets
    // them.
    const auto flag = [&](std::string_view key) { return flagFromText(text(key, "0")); };

    s.pictureFolder = text("PICTURE", "");
    s.recordFolder = text("RECORD", "");
    s.keepProportions = flag("VIDEOMODE") ? 1 : 0;
    s.fileLength = text("FILELEN", "");
    s.timeLength = text("TIMELEN", "");
    s.reserveSpace = text("RESVSPACE", "");
    s.overwrite = flag("RECCOVER");
    s.timedRecording = flag("RECSCHEME");
    s.selectAllHours = flag("RECSELALL");
    // The number is taken as it stands and not checked against the split list; the dialog maps an
    // unknown count to the 4-window entry.
    s.initialSplitCount = platform::leadingInt(text("INIT_SPLIT_SCRN", "4"));
    s.autoStartVideo = flag("AUTO_START_VIDEO");
    s.openOsdOnStart = flag("OPEN_OSD_WHEN_START_VIDEO");
    s.autoStartRecord = flag("AUTO_START_RECORD");
    // This is the one flag that defaults to set when absent.
    s.sharpSingleView = flagFromText(text("SHARP_SINGLE_VIEW", "1"));
    s.alarmSound = flag("ALARM_SOUND");
    for (int i = 0; i < kPlanHours; ++i) {
        s.plan.hours[i] = flag(RecordPlan::keyName(i));
    }

    bool changed = false;
    if (s.pictureFolder.empty()) {
        s.pictureFolder = folders.pictures;
        // The default folder is written only when the document opened for update, so changed stays
        // false without one and save is never reached through an empty doc.
        changed |= doc && doc->set(kSettingsSection, "PICTURE", s.pictureFolder);
    }
    if (s.recordFolder.empty()) {
        s.recordFolder = folders.records;
        changed |= doc && doc->set(kSettingsSection, "RECORD", s.recordFolder);
    }
    if (changed) {
        doc->save(path);
    }
    ensureFolder(s.pictureFolder);
    ensureFolder(s.recordFolder);
}

bool saveSystemSettings(const platform::AppFolders& folders, const SystemSettings& s) {
    const std::string path = folders.settingsFile();
    auto doc = platform::IniDocument::loadForUpdate(path);
    // ok starts false when the file cannot be opened; then no key is written, but the folders are
    // still created below.
    bool ok = doc.has_value();
    if (doc) {
        const auto put = [&](std::string_view key, std::string_view value) {
            // set runs before the && test, so a failed key clears ok while every later key is
            // still tried.
            ok = doc->set(kSettingsSection, key, value) && ok;
        };
        put("PICTURE", s.pictureFolder);
        put("RECORD", s.recordFolder);
        put("VIDEOMODE", flagText(s.keepProportions != 0));
        put("FILELEN", s.fileLength);
        put("TIMELEN", s.timeLength);
        put("RESVSPACE", s.reserveSpace);
        put("RECCOVER", flagText(s.overwrite));
        put("RECSCHEME", flagText(s.timedRecording));
        put("RECSELALL", flagText(s.selectAllHours));
        put("INIT_SPLIT_SCRN", std::to_string(s.initialSplitCount));
        put("AUTO_START_VIDEO", flagText(s.autoStartVideo));
        put("OPEN_OSD_WHEN_START_VIDEO", flagText(s.openOsdOnStart));
        put("AUTO_START_RECORD", flagText(s.autoStartRecord));
        for (int i = 0; i < kPlanHours; ++i) {
            put(RecordPlan::keyName(i), flagText(s.plan.hours[i]));
        }
        // After the plan: the keys before keep their places.
        put("SHARP_SINGLE_VIEW", flagText(s.sharpSingleView));
        put("ALARM_SOUND", flagText(s.alarmSound));
        // The file is saved even after a failed set; the result is false if the save or any set
        // failed.
        ok = doc->save(path) && ok;
    }
    ensureFolder(s.pictureFolder);
    ensureFolder(s.recordFolder);
    return ok;
}

} // namespace vs
