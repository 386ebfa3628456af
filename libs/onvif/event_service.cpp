#include "event_service.h"

#include "onvif_text.h"
#include "platform/text_convert.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace onvif {

namespace {

constexpr std::size_t kMaxUrlBytes = 512;

// A topic without its namespace prefixes ("tns1:VideoSource/tnsx:MotionAlarm" ->
// "VideoSource/MotionAlarm").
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

std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    text.erase(0, first == std::string::npos ? text.size() : first);
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    return text;
}

// The value of the message's data item of that name; "" when none.
std::string dataItem(pugi::xml_node message, std::string_view name) {
    for (pugi::xml_node item = child(child(message, "Data"), "SimpleItem"); item;
         item = item.next_sibling()) {
        if (localName(item.name()) == "SimpleItem" && std::string_view(attribute(item, "Name").value()) == name) {
            return attribute(item, "Value").value();
        }
    }
    return {};
}

struct TopicCodes {
    const char* topic;
    const char* item; // the data item that holds the state
    std::uint16_t start;
    std::uint16_t end;
};

constexpr std::array<TopicCodes, 3> kTopics = {{
    {"VideoSource/MotionAlarm", "State", kMotionStart, kMotionEnd},
    {"RuleEngine/CellMotionDetector/Motion", "IsMotion", kMotionStart, kMotionEnd},
    {"Device/Trigger/DigitalInput", "LogicalState", kInputStart, kInputEnd},
}};

} // namespace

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
        case 'D': unit = inTime ? 0 : 86400; break;
        case 'H': unit = inTime ? 3600 : 0; break;
        case 'M': unit = inTime ? 60 : 0; break;
        case 'S': unit = inTime ? 1 : 0; break;
        default: break;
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

std::string durationText(std::chrono::seconds seconds) {
    return "PT" + std::to_string(std::max<long long>(seconds.count(), 0)) + "S";
}

std::string createPullPointSubscriptionRequest(std::chrono::seconds termination, const UsernameToken* token) {
    return request("tev:CreatePullPointSubscription", token, [&](pugi::xml_node op) {
        op.append_child("tev:InitialTerminationTime").text() = durationText(termination).c_str();
    });
}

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
    const std::string address = trimmed(textAt(element, {"SubscriptionReference", "Address"}));
    const bool printable =
        std::all_of(address.begin(), address.end(), [](char c) { return c > 0x20 && c < 0x7f; });
    if (address.size() > kMaxUrlBytes || !printable || address.rfind("http://", 0) != 0) {
        fail(error, "the subscription has no usable address");
        return std::nullopt;
    }
    return address;
}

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
