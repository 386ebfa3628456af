#include "known_devices.h"

#include "platform/file_system.h"

#include <cstdio>
#include <sys/stat.h>

namespace hl {

std::string KnownDevices::deviceName(bool p2p, const std::string& did, const std::string& host, int port) {
    const std::string raw = p2p ? "did:" + did : host + ":" + std::to_string(port);
    std::string name;
    for (const char c : raw) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == '%') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", u);
            name += escaped;
        } else {
            name += c;
        }
    }
    return name;
}

std::optional<std::map<std::string, std::string>> KnownDevices::load() const {
    std::map<std::string, std::string> keys;
    const auto text = platform::readWholeFile(path_, kMaxFileBytes);
    if (!text) {
        struct stat st {};
        if (::lstat(path_.c_str(), &st) == 0) {
            return std::nullopt; // there, but not to be read (nor to be written over)
        }
        return keys;
    }
    std::size_t at = 0;
    while (at < text->size()) {
        const std::size_t end = std::min(text->find('\n', at), text->size());
        const std::string line = text->substr(at, end - at);
        at = end + 1;
        const auto space = line.find(' ');
        if (space == std::string::npos || space == 0 || line.compare(space + 1, 7, "sha256:") != 0) {
            continue; // (a line of no use: neither trusted nor kept)
        }
        keys[line.substr(0, space)] = line.substr(space + 1);
    }
    return keys;
}

bool KnownDevices::save(const std::map<std::string, std::string>& keys) const {
    std::string text;
    for (const auto& [device, fingerprint] : keys) {
        text += device + " " + fingerprint + "\n";
    }
    return text.size() <= kMaxFileBytes && platform::replaceFileAtomically(path_, text, 0600, true);
}

KnownDevices::Verdict KnownDevices::check(const std::string& device, const std::string& fingerprint) {
    std::lock_guard lock(mutex_);
    auto keys = load();
    if (!keys) {
        return Verdict::Unsaved;
    }
    const auto it = keys->find(device);
    if (it != keys->end()) {
        return it->second == fingerprint ? Verdict::Known : Verdict::Changed;
    }
    (*keys)[device] = fingerprint;
    return save(*keys) ? Verdict::New : Verdict::Unsaved;
}

int KnownDevices::forget(const std::string& device) {
    std::lock_guard lock(mutex_);
    auto keys = load();
    if (!keys) {
        return -1;
    }
    if (keys->erase(device) == 0) {
        return 1;
    }
    return save(*keys) ? 0 : -1;
}

} // namespace hl
