/*
 * Turns a DownloadJob into a line in the program's language. A key per state is looked up in
 * CLanguage, and its placeholders are filled by vs::filledIn. A failed job gets its reason from
 * whyText, where a folder's errno becomes one of a few keys or the system's own text.
 */
#include "Quorvel/download/download_texts.h"

#include "Quorvel/download/download_target.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quorvel {

std::string folderProblemText(int error, const vs::CLanguage& language) {
    switch (error) {
    // EACCES and EPERM share one text, as ENOSPC and EDQUOT do.
    case EACCES:
    case EPERM:
        return language.lookup("IDS_WHY_NO_PERMISSION");
    case EROFS:
        return language.lookup("IDS_WHY_READ_ONLY");
    case ENOSPC:
    case EDQUOT:
        return language.lookup("IDS_WHY_NO_ROOM");
    default:
        // Any other errno gives strerror's text, which the language does not translate.
        return std::strerror(error);
    }
}

namespace {

std::string whyText(const DownloadJob& job, const vs::CLanguage& language) {
    using Why = DownloadJob::Why;
    switch (job.why) {
    case Why::Stalled:
        return language.lookup("IDS_WHY_STALLED");
    case Why::ConnectionLost:
        return language.lookup("IDS_WHY_LOST");
    case Why::Offline:
        // link is the connection state that startNext recorded when the start came back Offline.
        return language.lookup(job.link == vs::LinkState::Refused ? "IDS_WHY_REFUSED" : "IDS_WHY_OFFLINE");
    case Why::FolderUnusable:
        return vs::filledIn(
            language.lookup("IDS_WHY_FOLDER"),
            {{"{folder}", job.folder}, {"{reason}", folderProblemText(job.folderError, language)}});
    case Why::AlreadyThere:
        return vs::filledIn(language.lookup("IDS_WHY_THERE"), {{"{file}", job.file}});
    case Why::Closed:
        return language.lookup("IDS_WHY_CLOSED");
    case Why::WriteFailed:
    default:
        return language.lookup("IDS_WHY_WRITE");
    }
}

} // namespace

std::string downloadStateText(const DownloadJob& job, const vs::CLanguage& language) {
    using State = DownloadJob::State;
    // Only Cancelled and Failed reach the kept note below; the other states return at once.
    std::string text;
    switch (job.state) {
    case State::Queued:
        return language.lookup("IDS_DL_QUEUED");
    case State::Running:
        return vs::filledIn(language.lookup("IDS_DL_RUNNING"),
                            {{"{percent}", downloadShare(job.received, job.choice.totalBytes)}});
    case State::Finished:
        return vs::filledIn(language.lookup("IDS_DL_FINISHED"), {{"{file}", job.file}});
    case State::Cancelled:
        text = language.lookup("IDS_DL_CANCELLED");
        break;
    case State::Failed:
        text = vs::filledIn(language.lookup("IDS_DL_FAILED"), {{"{why}", whyText(job, language)}});
        break;
    }
    // An AlreadyThere file was there before the job, not kept from it, so it gets no note; a job
    // whose file was cleared gets none either.
    if (job.why != DownloadJob::Why::AlreadyThere && !job.file.empty()) {
        text += " (" + vs::filledIn(language.lookup("IDS_DL_KEPT"), {{"{file}", job.file}}) + ")";
    }
    return text;
}

} // namespace quorvel
