#include "known_devices.h"

#include "platform/file_system.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace hl {
namespace {

std::string escaped(const std::string& raw) {
    std::string name;
    for (const char c : raw) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == '%' || c == '/') {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", u);
            name += code;
        } else {
            name += c;
        }
    }
    return name;
}

} // namespace

std::string KnownDevices::deviceName(bool p2p, const std::string& did, const std::string& host, int port) {
    return p2p ? "did/" + escaped(did) : escaped(host) + ":" + std::to_string(port);
}

bool KnownDevices::refresh() {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            return false;
        }
        // No file (nor a folder it could be in): a folder that cannot take one holds the pins in
        // memory; a file that was there and is gone was removed on purpose, and with it what it held.
        if (seen_) {
            std::map<std::string, std::string> kept;
            for (const auto& device : unsaved_) {
                kept.emplace(device, keys_[device]);
            }
            keys_.swap(kept);
            seen_ = false;
        }
        return true;
    }
    if (seen_ && st.st_dev == device_ && st.st_ino == inode_ && st.st_size == size_ &&
        st.st_mtim.tv_sec == modified_.tv_sec && st.st_mtim.tv_nsec == modified_.tv_nsec &&
        st.st_ctim.tv_sec == changed_.tv_sec && st.st_ctim.tv_nsec == changed_.tv_nsec) {
        return true;
    }
    const auto text = platform::readWholeFile(path_, kMaxFileBytes);
    if (!text) {
        return false;
    }
    std::map<std::string, std::string> keys;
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
    // A pin the file could not take stays, unless the file has that device now: its entry wins.
    for (auto it = unsaved_.begin(); it != unsaved_.end();) {
        if (keys.count(*it) != 0) {
            it = unsaved_.erase(it);
        } else {
            keys.emplace(*it, keys_[*it]);
            ++it;
        }
    }
    keys_.swap(keys);
    seen_ = true;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    size_ = st.st_size;
    modified_ = st.st_mtim;
    changed_ = st.st_ctim;
    return true;
}

bool KnownDevices::save() {
    std::string text;
    for (const auto& [device, fingerprint] : keys_) {
        text += device + " " + fingerprint + "\n";
    }
    // (A host that did not make the settings folder yet: made here, private like the file.)
    std::vector<std::string> created;
    if (text.size() > kMaxFileBytes ||
        !platform::createFolders(platform::parentFolder(path_), created, 0700) ||
        !platform::replaceFileAtomically(path_, text, 0600, true)) {
        return false;
    }
    seen_ = false; // (read again next time: the file is ours now)
    unsaved_.clear();
    return true;
}

KnownDevices::Verdict KnownDevices::check(const std::string& device, const std::string& fingerprint) {
    std::lock_guard lock(mutex_);
    if (!refresh()) {
        return Verdict::Unreadable;
    }
    const auto it = keys_.find(device);
    if (it != keys_.end()) {
        return it->second == fingerprint ? Verdict::Known : Verdict::Changed;
    }
    keys_[device] = fingerprint;
    if (!save()) {
        unsaved_.insert(device);
    }
    return Verdict::New;
}

int KnownDevices::forget(const std::string& device) {
    std::lock_guard lock(mutex_);
    if (!refresh()) {
        return -1;
    }
    const auto it = keys_.find(device);
    if (it == keys_.end()) {
        return 1;
    }
    if (unsaved_.erase(device) == 1) {
        keys_.erase(it); // (the file never had it)
        return 0;
    }
    const std::string kept = it->second;
    keys_.erase(it);
    if (save()) {
        return 0;
    }
    keys_[device] = kept; // the file still has it
    return -1;
}

} // namespace hl
