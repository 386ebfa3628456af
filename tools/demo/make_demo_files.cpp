// make_demo_files: the files the demo needs in a program folder: list.dat with the virtual cameras
// of devsim (when there is no list yet) and sys.ini with the automatic start of video on.
//   make_demo_files PROGRAM_FOLDER FIRST_PORT COUNT
#include "Vistrel/settings/system_settings.h"
#include "common/device_list_file.h"
#include "platform/file_system.h"
#include "platform/local_time.h"
#include "platform/text_convert.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_demo_files PROGRAM_FOLDER FIRST_PORT COUNT\n");
        return 2;
    }
    const platform::AppFolders folders = platform::portableFolders(argv[1]);
    const auto port = platform::wholeNumber(argv[2], 1, 65535);
    const auto count = platform::wholeNumber(argv[3], 1, 64);
    if (!port || !count || *port + *count - 1 > 65535) {
        std::fprintf(stderr, "make_demo_files: bad port or count\n");
        return 2;
    }
    const std::string list = folders.listFile();
    if (!platform::pathExists(list)) {
        std::vector<vs::DeviceRecord> records;
        for (long i = 0; i < *count; ++i) {
            vs::DeviceRecord r = vs::zeroRecord();
            r.id = vs::uniqueRecordId(records, platform::tickCountMs());
            platform::copyUtf8ToField(r.name, "Camera " + std::to_string(i + 1));
            platform::copyUtf8ToField(r.host, "127.0.0.1");
            r.port = static_cast<std::uint16_t>(*port + i);
            platform::copyUtf8ToField(r.user, "admin");
            platform::copyUtf8ToField(r.password, "admin");
            r.videoType = 1; // the sub stream: four of them sit well in a 2 × 2 grid
            char did[32];
            std::snprintf(did, sizeof did, "VSIM%04d", static_cast<int>(i + 1));
            platform::copyUtf8ToField(r.did, did);
            records.push_back(r);
        }
        if (!vs::saveDeviceListFile(list, records)) {
            std::fprintf(stderr, "make_demo_files: cannot write %s\n", list.c_str());
            return 1;
        }
        std::printf("wrote %s with %ld cameras\n", list.c_str(), *count);
    }
    // The demo shows its cameras at start: the automatic start of video is turned on, in settings
    // that are new or that an earlier run of the program left with it off.
    const bool fresh = !platform::pathExists(folders.settingsFile());
    vs::SystemSettings settings;
    vs::loadSystemSettings(folders, settings);
    if (fresh || !settings.autoStartVideo) {
        settings.autoStartVideo = true;
        if (fresh) {
            settings.initialSplitCount = 4;
        }
        vs::saveSystemSettings(folders, settings);
        std::printf("wrote %s with the automatic start of video\n", folders.settingsFile().c_str());
    }
    return 0;
}
