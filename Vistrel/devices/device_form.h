// The add/modify dialog's values and their checks, apart from the widgets: a device's fields as
// the operator typed them (UTF-8), the check that refuses what does not fit (with the field and
// the limit to say so), and the record they make. A device of the standard transport (an ONVIF
// camera or a plain RTSP stream) is stored with its address written as a URL in the host field
// ("onvif://10.0.0.5:8080", "rtsp://10.0.0.6/live/main"), which is what chooses the transport.
#pragma once

#include "common/device_record.h"
#include "device_address.h"

#include <cstddef>
#include <optional>
#include <string>

namespace vistrel {

// The protocol drop-down's entries, in its order.
enum class DeviceProtocol { Ours = 0, Onvif = 1, Rtsp = 2 };

// The port a protocol's device listens on unless told otherwise.
std::string defaultPort(DeviceProtocol protocol);

struct DeviceForm {
    DeviceProtocol protocol = DeviceProtocol::Ours;
    // As typed, UTF-8. For an ONVIF camera the host is its address and the port its HTTP port;
    // for an RTSP stream the host is its address followed by the stream's path
    // ("10.0.0.6/live/main") and the port the RTSP port. A whole URL typed or pasted into the host
    // field is taken as it is (its own protocol, port and path).
    std::string name, host, port = "81", user, password, did;
    std::string path; // an ONVIF camera's device service path, kept from its record when not the usual
    bool p2p = true;
    int videoType = 0; // the chosen entry of the video type list, -1 for none

    static DeviceForm ofRecord(const vs::DeviceRecord& record);
    // A device the LAN search found: its name, address, port and ID, the user "admin"; reached at
    // the address its answer gives (not P2P: its device ID stays for a later change to P2P).
    static DeviceForm ofSearchResult(const std::string& name, const std::string& host,
                                     const std::string& port, const std::string& did);
};

// The fields of the form, in the order the dialog shows them.
enum class FormField { None, Name, Host, Port, User, Password, Did };

struct FormCheck {
    enum Problem {
        Good,
        TooLong,        // the field's UTF-8 text does not fit its place (limit: bytes)
        PortRange,      // not a whole number from 1 to 65534
        Missing,        // a required field is empty ("Finish it")
        BadAddress,     // a camera's address that no URL can be made of (address: why)
        AddressTooLong, // the camera's address as a URL is longer than a record holds (limit)
    } problem = Good;
    FormField field = FormField::None;
    std::size_t limit = 0;
    onvif::AddressProblem address = onvif::AddressProblem::None;
};

// Limits in bytes of UTF-8, each leaving the field's terminating NUL: name 47, user and password
// 63, device ID 31; the host 63, what a connection can carry (hostFitsConnectParams).
constexpr std::size_t kNameBytes = 47, kHostBytes = 63, kUserBytes = 63, kPasswordBytes = 63, kDidBytes = 31;
constexpr int kFirstPort = 1, kLastPort = 65534;

FormCheck checkForm(const DeviceForm& form);
// The host field of the record: the host as typed for our protocol, the URL for a camera of the
// standard transport; nothing when it cannot be made (why in *problem).
std::optional<std::string> recordHost(const DeviceForm& form, onvif::AddressProblem* problem = nullptr);
// The record of a form that passed its check; its id is 0 (the device list gives it one).
vs::DeviceRecord recordOf(const DeviceForm& form);

// What a record reaches, for telling whether two records are the same device: its device ID for
// a P2P device, else its host (a camera's URL by its host) and port, without regard to case.
std::string deviceEndpoint(const vs::DeviceRecord& record);

} // namespace vistrel
