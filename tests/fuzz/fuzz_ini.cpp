// INI reader: any bytes parse; reads stay bounded; a document survives its own write and read.
#include "platform/ini_profile.h"
#include "platform/text_convert.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto doc = platform::IniDocument::parse(bytes);
    const std::string read = doc.read("PATH", "RECORD", "");
    if (platform::utf8ToUtf16(read).size() > platform::kProfileReadChars) {
        std::abort();
    }
    doc.read("Vistrel", "IDS_OK", "");
    const bool stored = doc.set("PATH", "RECORD", "/data/record");
    auto again = platform::IniDocument::parse(doc.serialize());
    if (stored && again.value("PATH", "RECORD") != "/data/record") {
        std::abort();
    }
    return 0;
}
