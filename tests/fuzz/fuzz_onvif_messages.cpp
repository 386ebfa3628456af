// Replies and datagrams from a camera: any bytes parse or are refused; what is read stays bounded.
#include "device_address.h"
#include "event_service.h"
#include "imaging_service.h"
#include "media_service.h"
#include "ptz_service.h"
#include "ws_discovery.h"

#include <cstdint>
#include <cstdlib>
#include <string>

// Each reader gets these bytes: a message that parses feeds the message readers, and the raw bytes
// then go to the duration, date-time, probe and address readers whether or not it parsed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto message = onvif::parseMessage(bytes)) {
        if (const auto profiles = onvif::readProfiles(*message)) {
            // Counts and text lengths are checked against the onvif bounds before the list is used
            // further.
            if (profiles->size() > onvif::kMaxProfiles) {
                std::abort();
            }
            for (const auto& p : *profiles) {
                if (p.name.size() > onvif::kMaxTextBytes || p.token.size() > onvif::kMaxTextBytes) {
                    std::abort();
                }
            }
            onvif::chooseStreamProfiles(*profiles);
        }
        // These results are dropped; each reader only has to return.
        onvif::readCapabilities(*message);
        onvif::readDeviceInformation(*message);
        onvif::readStreamUri(*message);
        onvif::readSystemDateAndTime(*message);
        onvif::securityToken(*message);
        if (const auto presets = onvif::readPresets(*message)) {
            if (presets->size() > onvif::kMaxPresets) {
                std::abort();
            }
            onvif::presetTable(*presets);
        }
        if (const auto codes = onvif::readAlarmCodes(*message)) {
            if (codes->size() > onvif::kMaxNotifications) {
                std::abort();
            }
        }
        onvif::readSubscriptionAddress(*message);
        onvif::readSubscriptionLifetime(*message);
        if (const auto options = onvif::readImagingOptions(*message)) {
            // A level is only computed when both the options and the settings carry a brightness,
            // and it must fall in 0 to 255.
            if (const auto settings = onvif::readImagingSettings(*message);
                settings && options->brightness && settings->brightness) {
                const int level = onvif::levelOf(*settings->brightness, *options->brightness);
                if (level < 0 || level > 255) {
                    std::abort();
                }
            }
        }
    }
    onvif::readDuration(bytes, std::chrono::seconds(3600));
    onvif::readXmlDateTime(bytes);
    // Each probe match needs a host and a name of at most 128 bytes.
    for (const auto& camera : onvif::readProbeMatches(bytes, "urn:uuid:fuzz")) {
        if (camera.name.size() > 128 || camera.host.empty()) {
            std::abort();
        }
    }
    onvif::readProbe(bytes);
    // The address parser sees at most the first 80 bytes.
    onvif::parseDeviceAddress(bytes.substr(0, 80), 0);
    return 0;
}
