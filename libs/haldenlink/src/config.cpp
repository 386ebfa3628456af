/*
 * Turns the configuration text into a Config: the text is cut at each ';', each piece is trimmed
 * and split at its first '=', and the key chooses which field the checked value fills. An unknown
 * key, a missing '=' or a value out of range rejects the whole text, and keys left out keep
 * Config's defaults. configFrom supplies the text from its argument or from the HALDENLINK_CONFIG
 * environment variable.
 */
#include "config.h"

#include "platform/text_convert.h"

#include <arpa/inet.h>
#include <cstdlib>

namespace hl {
namespace {

// Only spaces and tabs are trimmed; other whitespace stays in the key or value.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

std::optional<Endpoint> endpoint(std::string_view s) {
    const auto colon = s.rfind(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    Endpoint e;
    e.host = std::string(s.substr(0, colon));
    in_addr addr{};
    if (inet_pton(AF_INET, e.host.c_str(), &addr) != 1) {
        return std::nullopt;
    }
    const auto port = platform::wholeNumber(s.substr(colon + 1), 1, 65535);
    if (!port) {
        return std::nullopt;
    }
    e.port = static_cast<std::uint16_t>(*port);
    return e;
}

} // namespace

std::optional<Config> parseConfig(std::string_view text) {
    Config config;
    while (!text.empty()) {
        const auto semi = text.find(';');
        const std::string_view pair = trim(text.substr(0, semi));
        // Without a further ';' the rest is the last pair and text becomes empty, ending the loop;
        // empty pieces, as in "a=1;;", are skipped.
        text = semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
        if (pair.empty()) {
            continue;
        }
        const auto eq = pair.find('=');
        if (eq == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view key = trim(pair.substr(0, eq));
        const std::string_view value = trim(pair.substr(eq + 1));
        // A key given twice keeps its last value.
        if (key == "discovery") {
            config.discovery = endpoint(value);
            if (!config.discovery) {
                return std::nullopt;
            }
        } else if (key == "onvif_discovery") {
            config.onvifDiscovery = endpoint(value);
            if (!config.onvifDiscovery) {
                return std::nullopt;
            }
        } else if (key == "relay") {
            config.relay = endpoint(value);
            if (!config.relay) {
                return std::nullopt;
            }
        } else if (key == "search_ms") {
            const auto ms = platform::wholeNumber(value, 100, 10000);
            if (!ms) {
                return std::nullopt;
            }
            config.searchMs = static_cast<int>(*ms);
        } else if (key == "stall_ms") {
            // Longer than two pings (every 2 s), so a quiet, healthy connection is never lost.
            const auto ms = platform::wholeNumber(value, 4500, 60000);
            if (!ms) {
                return std::nullopt;
            }
            config.stallMs = static_cast<int>(*ms);
        } else if (key == "known_devices") {
            if (value.empty() || value.size() > 4096) {
                return std::nullopt;
            }
            config.knownDevices = std::string(value);
        } else {
            return std::nullopt;
        }
    }
    return config;
}

std::optional<Config> configFrom(const char* text) {
    // Null or empty text falls back to the environment; when that is unset too, parsing "" gives
    // the default Config.
    if (text == nullptr || *text == '\0') {
        text = std::getenv("HALDENLINK_CONFIG");
    }
    return parseConfig(text == nullptr ? "" : text);
}

} // namespace hl
