/*
 * Builds the network library's connection block from a device record. Each text field is copied by
 * its length, so a field that lacks its NUL is never read past. A host that would leave no room
 * for its terminator is refused.
 */
#include "common/connect_params.h"

#include <cstring>

namespace vs {
namespace {

template <std::size_t From, std::size_t To>
void copyByLength(char (&to)[To], const char (&from)[From]) {
    // n is bounded by both arrays: a source with no NUL copies at most the smaller of the two
    // sizes, and nothing is ever read or written past either array.
    const std::size_t n = strnlen(from, From < To ? From : To);
    std::memcpy(to, from, n);
}

} // namespace

bool hostFitsConnectParams(std::string_view host) {
    return host.size() < sizeof(ConnectParams{}.host);
}

bool buildConnectParams(const DeviceRecord& record, ConnectParams& params) {
    std::memset(&params, 0, sizeof params);
    // The host is checked before any copy. An unterminated 128-byte host gives strnlen 128, which
    // fails here, so params is returned still all zero.
    if (strnlen(record.host, sizeof record.host) >= sizeof params.host) {
        return false;
    }
    copyByLength(params.user, record.user);
    copyByLength(params.password, record.password);
    copyByLength(params.host, record.host);
    params.port = record.port;
    copyByLength(params.did, record.did);
    return true;
}

} // namespace vs
