#include "Vistrel/devices/device_form.h"

#include "common/connect_params.h"
#include "platform/text_convert.h"

namespace vistrel {

DeviceForm DeviceForm::ofRecord(const vs::DeviceRecord& r) {
    DeviceForm f;
    f.name = platform::fieldText(r.name);
    f.host = platform::fieldText(r.host);
    f.port = std::to_string(r.port);
    f.user = platform::fieldText(r.user);
    f.password = platform::fieldText(r.password);
    f.did = platform::fieldText(r.did);
    f.p2p = r.p2p == 1;
    f.videoType = r.videoType;
    return f;
}

DeviceForm DeviceForm::ofSearchResult(const std::string& name, const std::string& host,
                                      const std::string& port, const std::string& did) {
    DeviceForm f;
    f.name = name;
    f.host = host;
    f.port = port;
    f.user = "admin";
    f.did = did;
    return f;
}

static_assert(kHostBytes + 1 == sizeof(ConnectParams{}.host),
              "a host the form takes is one a connection carries");

FormCheck checkForm(const DeviceForm& f) {
    const struct {
        FormField field;
        const std::string& text;
        std::size_t limit;
    } fields[] = {{FormField::Name, f.name, kNameBytes},
                  {FormField::Host, f.host, kHostBytes},
                  {FormField::User, f.user, kUserBytes},
                  {FormField::Password, f.password, kPasswordBytes},
                  {FormField::Did, f.did, kDidBytes}};
    for (const auto& field : fields) {
        if (field.text.size() > field.limit) {
            return {FormCheck::TooLong, field.field, field.limit};
        }
    }
    if (!platform::wholeNumber(f.port, kFirstPort, kLastPort)) {
        return {FormCheck::PortRange, FormField::Port, 0};
    }
    if (f.name.empty()) {
        return {FormCheck::Missing, FormField::Name, 0};
    }
    if (f.user.empty()) {
        return {FormCheck::Missing, FormField::User, 0};
    }
    if (f.p2p && f.did.empty()) {
        return {FormCheck::Missing, FormField::Did, 0};
    }
    if (!f.p2p && f.host.empty()) {
        return {FormCheck::Missing, FormField::Host, 0};
    }
    return {};
}

vs::DeviceRecord recordOf(const DeviceForm& f) {
    vs::DeviceRecord r = vs::zeroRecord();
    platform::copyUtf8ToField(r.host, f.host);
    platform::copyUtf8ToField(r.name, f.name);
    r.port = static_cast<std::uint16_t>(platform::wholeNumber(f.port, kFirstPort, kLastPort).value_or(80));
    platform::copyUtf8ToField(r.user, f.user);
    platform::copyUtf8ToField(r.password, f.password);
    r.videoType = f.videoType;
    r.p2p = f.p2p ? 1 : 0;
    platform::copyUtf8ToField(r.did, f.did);
    return r;
}

} // namespace vistrel
