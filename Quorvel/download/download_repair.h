// Downloads that a killed or crashed program left behind: their files keep their unfinished names
// ("A.avi.part") and have no index, so a player can neither tell their length nor seek in them.
// repairUnfinishedDownloads writes each again through the suite's AVI repair (the one the live
// client's cut recordings go through) under the same unfinished name: it then plays and seeks as
// a download that was cut and closed does, and still says that it is not the whole recording.
#pragma once

#include <functional>
#include <string>

namespace quorvel {

struct DownloadRepairCount {
    int repaired = 0; // written again with their index
    int emptied = 0;  // held not one frame: removed
    int failed = 0;   // left as they were (unreadable, or the disk refused the new file)
};

// Looks in each device folder of the downloads folder (folders and files that are links are left
// alone; at most 1000 device folders and 1000 files of each are looked at). Files closed by their
// writer are not touched. cancelled (may be empty) is asked between files and between frames.
DownloadRepairCount repairUnfinishedDownloads(const std::string& downloadsFolder,
                                              const std::function<bool()>& cancelled = {});

} // namespace quorvel
