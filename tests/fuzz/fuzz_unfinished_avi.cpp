// A recording left unfinished, as the recovery at start-up finds it in the record folder: any
// bytes are rewritten within their bounds or refused, and the outcome agrees with what was written.
#include "avi_repair.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int source = memfd_create("unfinished", MFD_CLOEXEC);
    const int destination = memfd_create("finished", MFD_CLOEXEC);
    if (source < 0 || destination < 0 || ::write(source, data, size) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    const avi::RewriteResult result =
        avi::rewriteUnfinished(source, "/proc/self/fd/" + std::to_string(destination));
    if (result.outcome == avi::RewriteResult::Written && result.videoFrames <= 0) {
        std::abort();
    }
    if (result.durationMs < 0) {
        std::abort();
    }
    ::close(source);
    ::close(destination);
    return 0;
}
