// Device list reader: any bytes give whole records only, and every helper on a record stays
// inside it, whatever its fields hold.
#include "common/connect_params.h"
#include "common/device_list_file.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto records = vs::parseDeviceList(std::string_view(reinterpret_cast<const char*>(data), size));
    if (records.size() != size / vs::kDeviceRecordSize) {
        std::abort();
    }
    for (const auto& r : records) {
        ConnectParams params;
        if (vs::buildConnectParams(r, params) && params.port != r.port) {
            std::abort();
        }
        // (a byte that is not UTF-8 is shown as U+FFFD, three bytes)
        if (vs::shownAddress(r).size() > sizeof r.host || vs::treeLabel(r).size() > 3 * sizeof r.name + 6) {
            std::abort();
        }
    }
    return 0;
}
