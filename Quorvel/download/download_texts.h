// What the download list and the title line say of a download, in the program's language: its
// state (queued, the share that came, finished and where, cancelled, failed and why) and, for a
// download that did not finish, the unfinished file that was kept.
#pragma once

#include "Quorvel/download/download_queue.h"
#include "common/language.h"
#include "common/link_state.h"

#include <string>

namespace quorvel {

// The state of the job (one that could not start is said to be refused or unreachable by its
// device's connection at that moment).
std::string downloadStateText(const DownloadJob& job, const vs::CLanguage& language);

// A folder's problem (an errno) in words.
std::string folderProblemText(int error, const vs::CLanguage& language);

} // namespace quorvel
