// Recordings that a program left unfinished (its process was killed, crashed or lost its power
// while recording) keep their open name and have no index. recoverRecordings finds them below
// <folder>/RecordFiles, writes each again through the AVI writer into a complete file under its
// closed name (start and end time), and then removes the unfinished one. A file that a recorder
// still writes is locked by it (flock) and left alone, also when another program runs this.
#pragma once

#include <functional>
#include <string>

namespace ombrell {

struct RecoveryCount {
    int finished = 0; // written again under their closed names
    int emptied = 0;  // held not one frame: removed
    int failed = 0;   // left as they were (unreadable, or the disk refused the new file)
};

// cancelled (may be empty) is asked between frames; a file being rewritten then stays as it was.
RecoveryCount recoverRecordings(const std::string& folder, const std::function<bool()>& cancelled = {});

// Name of the new file while it is written, next to the unfinished one.
std::string recoveryTemporaryName(const std::string& unfinishedPath);

} // namespace ombrell
