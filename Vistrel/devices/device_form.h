// The add/modify dialog's values and their checks, apart from the widgets: a device's fields as
// the operator typed them (UTF-8), the check that refuses what does not fit (with the field and
// the limit to say so), and the record they make.
#pragma once

#include "common/device_record.h"

#include <cstddef>
#include <string>

namespace vistrel {

struct DeviceForm {
    std::string name, host, port = "81", user, password, did; // as typed, UTF-8
    bool p2p = true;
    int videoType = 0; // the chosen entry of the video type list, -1 for none

    static DeviceForm ofRecord(const vs::DeviceRecord& record);
    // A device the LAN search found: its name, address, port and ID, the user "admin".
    static DeviceForm ofSearchResult(const std::string& name, const std::string& host,
                                     const std::string& port, const std::string& did);
};

// The fields of the form, in the order the dialog shows them.
enum class FormField { None, Name, Host, Port, User, Password, Did };

struct FormCheck {
    enum Problem {
        Good,
        TooLong,   // the field's UTF-8 text does not fit its place (limit: bytes)
        PortRange, // not a whole number from 1 to 65534
        Missing,   // a required field is empty ("Finish it")
    } problem = Good;
    FormField field = FormField::None;
    std::size_t limit = 0;
};

// Limits in bytes of UTF-8, each leaving the field's terminating NUL: name 47, user and password
// 63, device ID 31; the host 63, what a connection can carry (hostFitsConnectParams).
constexpr std::size_t kNameBytes = 47, kHostBytes = 63, kUserBytes = 63, kPasswordBytes = 63, kDidBytes = 31;
constexpr int kFirstPort = 1, kLastPort = 65534;

FormCheck checkForm(const DeviceForm& form);
// The record of a form that passed its check; its id is 0 (the device list gives it one).
vs::DeviceRecord recordOf(const DeviceForm& form);

} // namespace vistrel
