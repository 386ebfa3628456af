/*
 * Derives the texts shown for a record. Only p2p equal to 1 switches the address to did and blanks
 * the port; any other p2p value shows host and port. The tree label is the name after
 * printableText.
 */
#include "common/device_record.h"

#include "platform/text_convert.h"

namespace vs {

std::string shownAddress(const DeviceRecord& r) {
    return r.p2p == 1 ? platform::fieldText(r.did) : platform::fieldText(r.host);
}

std::string shownPort(const DeviceRecord& r) {
    return r.p2p == 1 ? std::string() : std::to_string(r.port);
}

std::string treeLabel(const DeviceRecord& r) {
    std::string label = platform::printableText(platform::fieldText(r.name));
    if (r.p2p == 1) {
        label += " (p2p)";
    }
    return label;
}

} // namespace vs
