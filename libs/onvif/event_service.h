// Alarms of an ONVIF camera through a pull-point subscription of its event service: the
// requests (subscribe, pull, renew, unsubscribe) and what is read from the replies. Motion
// (VideoSource/MotionAlarm, RuleEngine/CellMotionDetector/Motion) becomes our alarm codes 32
// (start) and 34 (end); a digital input (Device/Trigger/DigitalInput) 33 and 35. Other topics
// are passed over.
#pragma once

#include "soap.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace onvif {

// Notifications read from one reply, and asked for in one pull.
constexpr std::size_t kMaxNotifications = 64;

constexpr std::uint16_t kMotionStart = 32;
constexpr std::uint16_t kInputStart = 33;
constexpr std::uint16_t kMotionEnd = 34;
constexpr std::uint16_t kInputEnd = 35;

// Requests. A subscription ends at its termination time unless renewed.
std::string createPullPointSubscriptionRequest(std::chrono::seconds termination, const UsernameToken* token);
std::string pullMessagesRequest(std::chrono::seconds wait, const UsernameToken* token);
std::string renewRequest(std::chrono::seconds termination, const UsernameToken* token);
std::string unsubscribeRequest(const UsernameToken* token);

// The subscription's address (an HTTP URL), from a CreatePullPointSubscription reply.
std::optional<std::string> readSubscriptionAddress(const Message& reply, std::string* error = nullptr);
// How long the subscription lasts from now, by the camera's own clock: its TerminationTime less its
// CurrentTime in a CreatePullPointSubscription or Renew reply (xs:dateTime, UTC or with an
// offset), within 1 s to 1 hour; nothing when the reply does not say.
std::optional<std::chrono::seconds> readSubscriptionLifetime(const Message& reply);
// An xs:dateTime ("2026-12-13T08:00:00Z", fractions and an offset allowed) as seconds since 1970.
std::optional<std::int64_t> readXmlDateTime(std::string_view text);
// Seconds since 1970 as an xs:dateTime in UTC ("2026-12-13T08:00:00Z").
std::string xmlDateTimeText(std::int64_t seconds);

// A topic without its namespace prefixes ("tns1:VideoSource/tnsx:MotionAlarm" ->
// "VideoSource/MotionAlarm").
std::string plainTopic(std::string_view topic);
// The value of a notification message's data item of that name; "" when none.
std::string dataItem(pugi::xml_node message, std::string_view name);

// Our alarm codes for the notifications of a PullMessages reply, in their order.
std::optional<std::vector<std::uint16_t>> readAlarmCodes(const Message& reply, std::string* error = nullptr);

// A duration as ONVIF writes it ("PT5S"); the seconds in an xs:duration of days, hours,
// minutes and seconds, within `max`, or nothing.
std::optional<std::chrono::seconds> readDuration(std::string_view text, std::chrono::seconds max);
std::string durationText(std::chrono::seconds seconds);

} // namespace onvif
