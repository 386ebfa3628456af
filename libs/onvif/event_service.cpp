/*
 * Builds the pull-point subscription requests of an ONVIF event service and reads its replies: the
 * subscription's address, its lifetime by the camera's clock, and alarm codes from pulled
 * notifications. readAlarmCodes strips each notification's topic with plainTopic, looks it up in a
 * fixed table, and reads the state item with dataItem to emit a start or end code. readDuration
 * and readXmlDateTime parse xs:duration and xs:dateTime text, while durationText writes the one
 * duration form the requests use, whole seconds. Every request is built by the shared request
 * helper with the optional token.
 */
#include "event_service.h"

#include "onvif_text.h"
#include "platform/local_time.h"
#include "platform/text_convert.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace onvif {

namespace {

// Ties a topic, as plainTopic writes it, to the data item that holds its state and to the codes
// sent when that state turns on or off.
struct TopicCodes {
    const char* topic;
    const char* item; // the data item that holds the state
    std::uint16_t start;
    std::uint16_t end;
};

// Both motion topics share the motion codes, so a camera that sends both yields a code from each
// notification.
constexpr std::array<TopicCodes, 3> kTopics = {{
    {"VideoSource/MotionAlarm", "State", kMotionStart, kMotionEnd},
    {"RuleEngine/CellMotionDetector/Motion", "IsMotion", kMotionStart, kMotionEnd},
    {"Device/Trigger/DigitalInput", "LogicalState", kInputStart, kInputEnd},
}};

} // namespace

// Each '/'-separated step goes through localName and is rejoined with '/'. A leading or trailing
// slash is lost: an empty first step adds no separator, and an empty remainder ends the loop.
std::string plainTopic(std::string_view topic) {
    std::string plain;
    while (!topic.empty()) {
        const auto slash = topic.find('/');
        std::string_view step = topic.substr(0, slash);
        step = localName(step);
        if (!plain.empty()) {
            plain += '/';
        }
        plain += step;
        topic = slash == std::string_view::npos ? std::string_view() : topic.substr(slash + 1);
    }
    return plain;
}

// Walks the SimpleItem under Data and its later siblings, skipping siblings of another local name;
// the first item whose Name matches gives the value, so a duplicate name later on is never read.
std::string dataItem(pugi::xml_node message, std::string_view name) {
    for (pugi::xml_node item = child(child(message, "Data"), "SimpleItem"); item;
         item = item.next_sibling()) {
        if (localName(item.name()) == "SimpleItem" &&
            std::string_view(attribute(item, "Name").value()) == name) {
            return attribute(item, "Value").value();
        }
    }
    return {};
}

std::string xmlDateTimeText(std::int64_t seconds) {
    return platform::utcText(seconds, "%Y-%m-%dT%H:%M:%SZ");
}

// Input is cut to 64 characters and trimmed, then read as numbers each followed by a designator,
// with D only before T and H, M, S only after it. Example "PT1M30S": T sets inTime, 1 M adds 60,
// 30 S adds 30, total 90. Years, months ("P1M"), weeks, a sign, a second T or a trailing number
// are refused. A fraction is allowed only before S and is dropped ("PT1.5S" gives 1). The total is
// checked against max after each part, which also keeps it far from overflow.
std::optional<std::chrono::seconds> readDuration(std::string_view text, std::chrono::seconds max) {
    std::string t = trimmed(std::string(text.substr(0, 64)));
    if (t.size() < 3 || t[0] != 'P') {
        return std::nullopt;
    }
    long long total = 0;
    bool inTime = false;
    bool any = false;
    std::size_t i = 1;
    while (i < t.size()) {
        if (t[i] == 'T') {
            if (inTime) {
                return std::nullopt;
            }
            inTime = true;
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < t.size() && (std::isdigit(static_cast<unsigned char>(t[j])) != 0 || t[j] == '.')) {
            ++j;
        }
        if (j == i || j == t.size() || j - i > 9) {
            return std::nullopt;
        }
        const std::string digits = t.substr(i, j - i);
        const auto dot = digits.find('.');
        const auto whole = platform::wholeNumber(digits.substr(0, dot), 0, 999999999);
        if (!whole || (dot != std::string::npos && t[j] != 'S')) {
            return std::nullopt;
        }
        long long unit = 0;
        switch (t[j]) {
        case 'D':
            unit = inTime ? 0 : 86400;
            break;
        case 'H':
            unit = inTime ? 3600 : 0;
            break;
        case 'M':
            unit = inTime ? 60 : 0;
            break;
        case 'S':
            unit = inTime ? 1 : 0;
            break;
        default:
            break;
        }
        if (unit == 0) {
            return std::nullopt;
        }
        total += *whole * unit;
        if (total > max.count()) {
            return std::nullopt;
        }
        any = true;
        i = j + 1;
    }
    if (!any) {
        return std::nullopt;
    }
    return std::chrono::seconds(total);
}

std::optional<std::int64_t> readXmlDateTime(std::string_view text) {
    const std::string t = trimmed(std::string(text.substr(0, 64)));
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
    // %n records how many characters the six fields used, so the fraction, offset and end checks
    // go on from there; a second of 60 is let through.
    if (std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                    &used) != 6 ||
        year < 1970 || year > 2200 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
        minute > 59 || second > 60 || hour < 0 || minute < 0 || second < 0) {
        return std::nullopt;
    }
    std::size_t at = static_cast<std::size_t>(used);
    if (at < t.size() && t[at] == '.') { // (fractions of a second are passed over)
        ++at;
        while (at < t.size() && std::isdigit(static_cast<unsigned char>(t[at])) != 0) {
            ++at;
        }
    }
    // With neither Z nor an offset the time is read as UTC. An offset is subtracted:
    // "08:00:00+01:00" gives 07:00 UTC.
    std::int64_t offset = 0;
    if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
        int oh = 0, om = 0;
        if (std::sscanf(t.c_str() + at + 1, "%2d:%2d", &oh, &om) != 2 || oh > 14 || om > 59 || oh < 0 ||
            om < 0) {
            return std::nullopt;
        }
        offset = (t[at] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
        at += 6;
    } else if (at < t.size() && t[at] == 'Z') {
        ++at;
    }
    if (at != t.size()) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return static_cast<std::int64_t>(timegm(&tm)) - offset;
}

// Taking the difference of two of the camera's own times makes the lifetime independent of any
// offset between its clock and ours. Example: CurrentTime 08:00:00Z and TerminationTime 08:01:00Z
// give 60 s; a missing time or a gap outside 1 to 3600 s gives nothing.
std::optional<std::chrono::seconds> readSubscriptionLifetime(const Message& reply) {
    if (reply.fault) {
        return std::nullopt;
    }
    const pugi::xml_node element = reply.body.first_child();
    const auto now = readXmlDateTime(textAt(element, {"CurrentTime"}));
    const auto end = readXmlDateTime(textAt(element, {"TerminationTime"}));
    if (!now || !end || *end - *now < 1 || *end - *now > 3600) {
        return std::nullopt;
    }
    return std::chrono::seconds(*end - *now);
}

std::string durationText(std::chrono::seconds seconds) {
    // A negative count is written as "PT0S"; 90 s becomes "PT90S".
    return "PT" + std::to_string(std::max<long long>(seconds.count(), 0)) + "S";
}

std::string createPullPointSubscriptionRequest(std::chrono::seconds termination, const UsernameToken* token) {
    return request("tev:CreatePullPointSubscription", token, [&](pugi::xml_node op) {
        op.append_child("tev:InitialTerminationTime").text() = durationText(termination).c_str();
    });
}

// MessageLimit equals the cap in readAlarmCodes, so a camera that honours it sends no more
// notifications than are read.
std::string pullMessagesRequest(std::chrono::seconds wait, const UsernameToken* token) {
    return request("tev:PullMessages", token, [&](pugi::xml_node op) {
        op.append_child("tev:Timeout").text() = durationText(wait).c_str();
        op.append_child("tev:MessageLimit").text() = static_cast<unsigned>(kMaxNotifications);
    });
}

std::string renewRequest(std::chrono::seconds termination, const UsernameToken* token) {
    return request("wsnt:Renew", token, [&](pugi::xml_node op) {
        op.append_child("wsnt:TerminationTime").text() = durationText(termination).c_str();
    });
}

std::string unsubscribeRequest(const UsernameToken* token) {
    return request("wsnt:Unsubscribe", token);
}

std::optional<std::string> readSubscriptionAddress(const Message& reply, std::string* error) {
    const pugi::xml_node element = replyElement(reply, "CreatePullPointSubscriptionResponse", error);
    if (!element) {
        return std::nullopt;
    }
    std::string address = checkedUrl(textAt(element, {"SubscriptionReference", "Address"}), "http://");
    if (address.empty()) {
        fail(error, "the subscription has no usable address");
        return std::nullopt;
    }
    return address;
}

// Only NotificationMessage elements count toward kMaxNotifications, and codes follow the
// notifications' order. The topic is bounded to kMaxTextBytes before trimming; the state, to 16
// bytes. "true" or "1" gives the start code, "false" or "0" the end code, and any other state
// gives no code.
std::optional<std::vector<std::uint16_t>> readAlarmCodes(const Message& reply, std::string* error) {
    const pugi::xml_node element = replyElement(reply, "PullMessagesResponse", error);
    if (!element) {
        return std::nullopt;
    }
    std::vector<std::uint16_t> codes;
    std::size_t read = 0;
    for (pugi::xml_node n = element.first_child(); n && read < kMaxNotifications; n = n.next_sibling()) {
        if (localName(n.name()) != "NotificationMessage") {
            continue;
        }
        ++read;
        const std::string topic = plainTopic(trimmed(bounded(textAt(n, {"Topic"}), kMaxTextBytes)));
        const pugi::xml_node message = child(child(n, "Message"), "Message");
        const std::string operation = attribute(message, "PropertyOperation").value();
        for (const TopicCodes& t : kTopics) {
            if (topic != t.topic) {
                continue;
            }
            const std::string state = trimmed(bounded(dataItem(message, t.item), 16));
            const bool on = state == "true" || state == "1";
            const bool off = state == "false" || state == "0";
            if (on) {
                codes.push_back(t.start);
            } else if (off && operation != "Initialized") {
                codes.push_back(t.end); // (a state that begins off ends nothing)
            }
        }
    }
    return codes;
}

} // namespace onvif
