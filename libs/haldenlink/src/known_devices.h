// The keys of the devices this client has met, pinned on first contact as SSH pins host keys: a
// text file of lines "DEVICE FINGERPRINT" (DEVICE "did:ID" for a P2P device, "HOST:PORT"
// otherwise; FINGERPRINT "sha256:…" of the device's public key), mode 0600, replaced atomically
// on every change. Only the operator forgets a key (Modify: forget the device's key).
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace hl {

class KnownDevices {
public:
    enum class Verdict { Known, New, Changed, Unsaved };
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

    explicit KnownDevices(std::string path) : path_(std::move(path)) {}

    // The device's key against the pinned one; a device met for the first time is pinned (New),
    // or, when the file cannot be read or written, let through this once unpinned (Unsaved).
    Verdict check(const std::string& device, const std::string& fingerprint);
    // Forgets the device's key: 0 forgotten, 1 none was pinned, -1 the file could not be read or
    // written.
    int forget(const std::string& device);
    const std::string& path() const { return path_; }

    // The name a device is pinned by: its ID for a P2P device, its host and port otherwise; the
    // name is made of visible characters only (others, and '%', as %XX).
    static std::string deviceName(bool p2p, const std::string& did, const std::string& host, int port);

private:
    // The pinned keys; nothing when the file is there but cannot be read.
    std::optional<std::map<std::string, std::string>> load() const;
    bool save(const std::map<std::string, std::string>& keys) const;

    const std::string path_;
    std::mutex mutex_; // (the file is read and written whole under it)
};

} // namespace hl
