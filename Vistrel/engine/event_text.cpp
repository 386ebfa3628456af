/*
 * Builds the text of event-list and alarm-log lines from a device record, and maps alarm and
 * connection event codes to fixed texts or language keys. eventLine composes eventDevice, which in
 * turn composes eventAddress; withValue fills a placeholder in a translated format.
 */
#include "Vistrel/engine/event_text.h"

#include "platform/text_convert.h"

namespace vistrel {

std::string eventAddress(const vs::DeviceRecord& device, bool alwaysDid) {
    // A p2p value of 1 selects did; any other value selects host unless alwaysDid is set.
    return alwaysDid || device.p2p == 1 ? platform::fieldText(device.did) : platform::fieldText(device.host);
}

std::string eventDevice(const vs::DeviceRecord& device, bool alwaysDid) {
    // (a name from a file or a device: never a line break or a turned-around line in a log)
    return platform::printableText(platform::fieldText(device.name) + "(" + eventAddress(device, alwaysDid) +
                                   " : " + std::to_string(device.port) + ")");
}

std::string eventLine(const std::string& timeStamp, const vs::DeviceRecord& device, const std::string& text,
                      bool alwaysDid) {
    // The time stamp is used as given; only the device part and the text are passed through
    // printableText.
    return timeStamp + " " + eventDevice(device, alwaysDid) + "---> " + platform::printableText(text);
}

bool alarmAsksForOperator(int code) {
    // False exactly for the codes that alarmTextKey names as the all-clear and the three ends;
    // every other code, unknown ones included, asks for the operator.
    return code != 25 && code != 34 && code != 35 && code != 37;
}

const char* alarmTextKey(int code) {
    switch (code) {
    case 25:
        return "IDS_ALARM_CLEAR";
    case 32:
        return "IDS_ALARM_MOTION_START";
    case 33:
        return "IDS_ALARM_GPIO_START";
    case 34:
        return "IDS_ALARM_MOTION_END";
    case 35:
        return "IDS_ALARM_GPIO_END";
    case 36:
        return "IDS_ALARM_AUDIO_START";
    case 37:
        return "IDS_ALARM_AUDIO_END";
    default:
        return "IDS_ALARM_UNKOWN";
    }
}

// Codes without a case, such as 6, return null, so callers must check the result before using it.
const char* eventText(int code) {
    switch (code) {
    case 0:
        return "connecting !";
    case 1:
        return "user/password error !";
    case 2:
        return "max connect !";
    case 3:
        return "error stream !";
    case 4:
        return "video loss !";
    case 5:
        return "invalid id !";
    case 7:
        return "device key changed, connection refused !";
    case 8:
        return "device key cannot be checked, connection refused !";
    case 9:
        return "device is offline!";
    case 100:
        return "connect!";
    case 101:
        return "connect error!";
    case 102:
        return "stream sent to another server, not followed !";
    case 103:
        return "password asked in the clear (basic authentication), not sent !";
    default:
        return nullptr;
    }
}

// Codes 0, 100 and 101 have an event-list text but no window key, so they return null here.
const char* windowTextKey(int code) {
    switch (code) {
    case 1:
        return "IDS_STRING109";
    case 2:
        return "IDS_STRING108";
    case 3:
        return "IDS_STRING110";
    case 4:
        return "IDS_STRING111";
    case 5:
        return "IDS_STRING112";
    case 7:
        return "IDS_DEVICE_KEY_CHANGED";
    case 8:
        return "IDS_DEVICE_KEY_UNCHECKED";
    case 102:
        return "IDS_STREAM_REDIRECTED";
    case 103:
        return "IDS_BASIC_AUTH_REFUSED";
    case 9:
        return "IDS_STRING113";
    default:
        return nullptr;
    }
}

std::string withValue(std::string text, std::string_view placeholder, const std::string& value) {
    const auto at = text.find(placeholder);
    // Only the first occurrence is replaced: ("(%d times since %s)", "%d", "3") gives "(3 times
    // since %s)"; without the placeholder, "abc" and "3" give "abc 3".
    return at == std::string::npos ? text + " " + value : text.replace(at, placeholder.size(), value);
}

} // namespace vistrel
