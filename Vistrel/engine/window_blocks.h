// The blocks a video window hands to the player: the local recording request from the settings,
// the on-screen text lines, and the snapshot file path.
#pragma once

#include "Vistrel/settings/system_settings.h"
#include "common/device_record.h"
#include "ombrell.h"
#include "platform/local_time.h"

#include <string>

namespace vistrel {

// Record folder, device name, the three limits as leading integers, overwrite as 1 or 0.
RecordParams buildRecordParams(const vs::SystemSettings& settings, const vs::DeviceRecord& device);

// The device name line (line 0), the second, empty line (line 1) and the red relay notice (line 0).
OsdText deviceNameOsd(const vs::DeviceRecord& device);
OsdText secondOsd();
OsdText relayOsd();

// "<picture folder>/<device name>/YYYYMMDD_hhmmss_<ms>.bmp", the millisecond unpadded; the
// device name is made safe as a folder name.
std::string snapshotFolder(const std::string& pictureFolder, const vs::DeviceRecord& device);
std::string snapshotPath(const std::string& pictureFolder, const vs::DeviceRecord& device,
                         const platform::LocalTime& t);

} // namespace vistrel
