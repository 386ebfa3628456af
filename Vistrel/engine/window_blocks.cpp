/*
 * Fills the fixed-size structures the player library takes for recording and on-screen text, from
 * the settings and a device record, and builds snapshot folder and file names. Each structure is
 * zeroed first, so fields not set here are zero.
 */
#include "Vistrel/engine/window_blocks.h"

#include "Vistrel/settings/settings_form.h"
#include "platform/file_system.h"
#include "platform/text_convert.h"

#include <cstdio>
#include <cstring>

namespace vistrel {
namespace {

OsdText osdLine(int line, int top, int bottom, const std::string& text, std::uint8_t red, int style) {
    OsdText t;
    std::memset(&t, 0, sizeof t);
    std::memcpy(t.fontName, "\xCB\xCE\xCC\xE5", 4); // SimSun in code page 936
    // Only the first colour byte is set; the rest stay zero from the memset.
    t.colour[0] = red;
    t.left = 5;
    t.top = top;
    t.right = 325;
    t.bottom = bottom;
    platform::copyUtf8ToField(t.text, text);
    t.line = line;
    t.style = style;
    return t;
}

} // namespace

RecordParams buildRecordParams(const vs::SystemSettings& settings, const vs::DeviceRecord& device) {
    RecordParams p;
    std::memset(&p, 0, sizeof p);
    // The folder field holds 511 bytes; the record folder is taken up to 255 bytes as it always
    // was (the settings dialog refuses a longer one).
    platform::copyUtf8ToField(p.folder, vs::kMaxRecordFolderBytes + 1, settings.recordFolder);
    platform::copyUtf8ToField(p.deviceName, platform::fieldText(device.name));
    p.fileLengthMB = settings.fileLengthMb();
    p.timeLengthMin = settings.timeLengthMinutes();
    p.reserveMB = settings.reserveSpaceMb();
    p.overwrite = settings.overwrite ? 1 : 0;
    return p;
}

OsdText deviceNameOsd(const vs::DeviceRecord& device) {
    return osdLine(0, 5, 35, platform::fieldText(device.name), 0, 10);
}

OsdText secondOsd() {
    // The second line's box sits 20 units below the first's and starts with no text.
    return osdLine(1, 25, 55, "", 0, 13);
}

OsdText relayOsd() {
    return osdLine(0, 5, 35, "Relay", 255, 12);
}

std::string snapshotFolder(const std::string& pictureFolder, const vs::DeviceRecord& device) {
    // The device name passes through safeFolderName before it becomes a path part, giving the
    // picture folder one subfolder per device name.
    return platform::joinPath(pictureFolder, platform::safeFolderName(platform::fieldText(device.name)));
}

std::string snapshotPath(const std::string& pictureFolder, const vs::DeviceRecord& device,
                         const platform::LocalTime& t) {
    char name[64];
    // Date and time fields are zero-padded and the millisecond is not: millisecond 7 ends the name
    // in _7.bmp. 64 bytes hold the name for four-digit years.
    std::snprintf(name, sizeof name, "%04d%02d%02d_%02d%02d%02d_%d.bmp", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.millisecond);
    return platform::joinPath(snapshotFolder(pictureFolder, device), name);
}

} // namespace vistrel
