// Frames of a recording on their way into a download's AVI files: whatever a device sends (sizes,
// time stamps, codecs, picture sizes that change), the files stay within a bound of what it sent,
// their number within the writer's bound, and the writer closes.
#include "Quorvel/download/avi_writer.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = [] {
        std::string pattern = (fs::temp_directory_path() / "fuzz-download-XXXXXX").string();
        return std::string(mkdtemp(pattern.data()));
    }();
    const std::string out = folder + "/Downloads/Gate";
    std::size_t given = 0;
    {
        quorvel::AviWriter writer(16, size > 0 && (data[0] & 1) != 0);
        writer.setNames(out, "A.avi");
        // Frames, each after its 16-bit length.
        for (std::size_t at = 1, count = 0; at + 2 <= size && count < 64; ++count) {
            const std::size_t length = data[at] | static_cast<std::size_t>(data[at + 1]) << 8;
            at += 2;
            if (length > size - at) {
                break;
            }
            writer.feed(data + at, static_cast<int>(length));
            given += length;
            at += length;
        }
        writer.close();
        if (writer.files().size() > static_cast<std::size_t>(quorvel::AviWriter::kMaxParts)) {
            std::abort();
        }
    }
    std::uintmax_t written = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
        if (e.is_regular_file(ec)) {
            written += e.file_size(ec);
        }
    }
    // Headers and indexes per file, and at most a few seconds of empty chunks and silence a frame.
    if (written > 2 * given + 64 * 100000 + 16 * 64 * 1024) {
        std::abort();
    }
    fs::remove_all(out, ec);
    return 0;
}
