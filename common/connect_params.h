// The connection block handed to the network library, built from a device record.
#pragma once

#include "common/device_record.h"
#include "haldenlink.h"

namespace vs {

// Fills params (zeroed first) from the record: user, password, host and did copied without their
// NUL by their length, port widened to 32 bits. The host slot holds 63 bytes and its NUL at most
// (the device must see where the name ends): a longer host is never cut into a different name,
// the function returns false and params stays zero.
bool buildConnectParams(const DeviceRecord& record, ConnectParams& params);

// True when the UTF-8 host fits the connection block.
bool hostFitsConnectParams(std::string_view host);

} // namespace vs
