/*
 * Loads or creates a device's TLS identity from device.pem in its folder. An existing file is
 * read, up to kMaxKeyFile bytes, and is never overwritten. Only when no file exists is a new key
 * made and written atomically with mode 0600. Both paths then build the DeviceKey from the PEM
 * text through keyOf.
 */
#include "device_key.h"

#include "platform/file_system.h"
#include "tls.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace devsim {
namespace {

constexpr std::string_view kCertificateStart = "-----BEGIN CERTIFICATE-----";
constexpr std::size_t kMaxKeyFile = 64 * 1024;

// Splits at the first certificate marker: everything before it is the key and the rest is the
// certificate. When the fingerprint comes back empty the context is dropped, which callers take as
// failure.
DeviceKey keyOf(const std::string& pem, std::string& error) {
    const auto split = pem.find(kCertificateStart);
    if (split == std::string::npos) {
        error = "no certificate in the device's key file";
        return {};
    }
    DeviceKey key;
    key.context = hl::tls::deviceContext(pem.substr(0, split), pem.substr(split), error);
    key.fingerprint = hl::tls::certificateKeyFingerprint(pem.substr(split));
    if (key.fingerprint.empty()) {
        key.context.reset();
    }
    return key;
}

} // namespace

DeviceKey loadOrMakeDeviceKey(const std::string& folder, const std::string& deviceName, std::string& error) {
    const std::string path = platform::joinPath(folder, "device.pem");
    struct stat st {};
    const bool there = ::lstat(path.c_str(), &st) == 0;
    // Any lstat failure other than a missing file stops here, instead of making a new key where
    // one may already exist.
    if (!there && errno != ENOENT) {
        error = "cannot look at the device's key " + path + ": " + std::strerror(errno);
        return {};
    }
    if (there) {
        // A key that is there is the device's: one that cannot be used is told, never replaced
        // (its clients would all see another key).
        const auto kept = platform::readWholeFile(path, kMaxKeyFile);
        if (!kept) {
            error = "cannot read the device's key " + path;
            return {};
        }
        DeviceKey key = keyOf(*kept, error);
        if (!key.context) {
            // keyOf can fail without setting error (a context made but an empty fingerprint),
            // hence the "no usable key" fallback.
            error = path + ": " + (error.empty() ? std::string("no usable key") : error);
        }
        return key;
    }
    std::string keyPem;
    std::string certPem;
    if (!hl::tls::makeDeviceKey(deviceName, keyPem, certPem, error)) {
        return {};
    }
    const std::string pem = keyPem + certPem;
    // createFolders comes first because on a first start the data folder may not exist yet.
    if (!platform::createFolders(folder) || !platform::replaceFileAtomically(path, pem, 0600, true)) {
        error = "cannot keep the device's key in " + path;
        return {};
    }
    return keyOf(pem, error);
}

} // namespace devsim
