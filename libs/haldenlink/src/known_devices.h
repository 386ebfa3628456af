// The keys of the devices this client has met, pinned on first contact as SSH pins host keys: a
// text file of lines "DEVICE FINGERPRINT" (DEVICE "did/ID" for a P2P device, "HOST:PORT"
// otherwise; FINGERPRINT "sha256:…" of the device's public key), mode 0600, replaced atomically
// when a device is pinned or forgotten. The pins are held in memory too, read again when the file
// changed (the other program of the suite may have pinned a device); a pin the file cannot take
// (a folder that cannot be written) holds for the life of the process. Only the operator forgets
// a key (Modify: forget the device's key).
#pragma once

#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>

namespace hl {

class KnownDevices {
public:
    enum class Verdict { Known, New, Changed, Unreadable };
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

    explicit KnownDevices(std::string path) : path_(std::move(path)) {}

    // The device's key against the pinned one; a device met for the first time is pinned (New).
    // Unreadable: the file is there but cannot be read, so no key can be checked (nor the file
    // written over).
    Verdict check(const std::string& device, const std::string& fingerprint);
    // Forgets the device's key: 0 forgotten, 1 none was pinned, -1 the file could not be read or
    // written.
    int forget(const std::string& device);
    const std::string& path() const { return path_; }

    // The name a device is pinned by: its ID for a P2P device, its host and port otherwise; the
    // name is made of visible characters only (others, '%' and '/', as %XX), so that no host
    // gives the name of a P2P device.
    static std::string deviceName(bool p2p, const std::string& did, const std::string& host, int port);

private:
    // The file read again when it changed; false when it is there but cannot be read.
    bool refresh();
    bool save();

    const std::string path_;
    std::mutex mutex_;
    std::map<std::string, std::string> keys_;
    std::set<std::string> unsaved_; // pins the file could not take
    bool seen_ = false;             // the file as last read: its identity and time
    dev_t device_ = 0;
    ino_t inode_ = 0;
    off_t size_ = 0;
    timespec modified_{};
    timespec changed_{};
};

} // namespace hl
