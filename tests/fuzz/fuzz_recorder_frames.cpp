// Frames on their way into a local recording, time stamps first among them: whatever a device
// sends, the recording's files stay within a bound of what it sent, and its stop returns.
#include "frame.h"
#include "local_recorder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = [] {
        std::string pattern = (fs::temp_directory_path() / "fuzz-recorder-XXXXXX").string();
        return std::string(mkdtemp(pattern.data()));
    }();
    ombrell::RecorderSettings settings;
    settings.folder = folder;
    settings.deviceName = "Gate";
    std::size_t given = 0;
    {
        ombrell::LocalRecorder recorder(settings);
        // Frames, each after its 16-bit length.
        for (std::size_t at = 0, count = 0; at + 2 <= size && count < 64; ++count) {
            const std::size_t length = data[at] | static_cast<std::size_t>(data[at + 1]) << 8;
            at += 2;
            if (length > size - at) {
                break;
            }
            ombrell::Frame frame;
            if (ombrell::makeFrame(data + at, static_cast<int>(length), frame)) {
                recorder.push(frame);
                given += length;
            }
            at += length;
        }
    }
    std::uintmax_t written = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
        if (e.is_regular_file(ec)) {
            written += e.file_size(ec);
        }
    }
    // Headers, indexes, and at most a few seconds of empty chunks and silence per frame.
    if (written > 2 * given + 64 * 100000 + 1024 * 1024) {
        std::abort();
    }
    fs::remove_all(folder + "/RecordFiles", ec);
    return 0;
}
