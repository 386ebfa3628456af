// Texts of the event list and the alarm log: event lines, the texts of event codes, and which
// language key names an alarm or a window text.
#pragma once

#include "common/device_record.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vistrel {

// The device address of a line: did when p2p is 1, otherwise host; always did when asked (the
// "invalid id" and "device is offline" lines).
std::string eventAddress(const vs::DeviceRecord& device, bool alwaysDid = false);

// "<name>(<address> : <port>)": the device as a line names it.
std::string eventDevice(const vs::DeviceRecord& device, bool alwaysDid = false);

// "<time stamp> <name>(<address> : <port>)---> <text>"
std::string eventLine(const std::string& timeStamp, const vs::DeviceRecord& device, const std::string& text,
                      bool alwaysDid = false);

// The text with its placeholder (such as "%s") replaced by the value; without the placeholder
// the value follows the text.
std::string withValue(std::string text, std::string_view placeholder, const std::string& value);

// The language key of an alarm code's text (unknown codes: "IDS_ALARM_UNKOWN").
const char* alarmTextKey(int code);

// Whether an alarm code asks for the operator (the window's and the tree's mark until it is
// acknowledged): the starts and the unknown alarms, not the ends and the all-clear.
bool alarmAsksForOperator(int code);

// Event list text and window text key of a connection event code; null when the code has none.
const char* eventText(int code);
const char* windowTextKey(int code);

} // namespace vistrel
