/*
 * Builds the TLS 1.3-only OpenSSL contexts, through Asio, for both ends of a device connection. It
 * also makes an Ed25519 device key with a self-signed certificate as PEM texts, and derives the
 * values both ends compare. Both contexts come from tls13Context. The client context checks no
 * certificate, so the peer's key is judged afterwards by the fingerprint that peerKeyFingerprint
 * gives. certificateKeyFingerprint gives the same form from a PEM certificate, since both go
 * through keyFingerprint. loginBinding exports 32 bytes that match only at the two ends of one
 * session.
 */
#include "tls.h"

#include <cstring>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace hl::tls {
namespace {

// Exporter label; loginBinding passes its length without the terminating NUL, so both ends must
// use exactly these bytes to get the same value.
constexpr char kBindingLabel[] = "EXPORTER-haldenlink-login";

// Returns null with error set on any failure; asio's context constructor throws when OpenSSL
// cannot make a context, hence the try.
std::unique_ptr<asio::ssl::context> tls13Context(asio::ssl::context::method method, std::string& error) {
    std::unique_ptr<asio::ssl::context> context;
    try {
        context = std::make_unique<asio::ssl::context>(method);
    } catch (const std::exception& e) {
        error = std::string("no TLS context: ") + e.what();
        return nullptr;
    }
    if (SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_3_VERSION) != 1) {
        error = "TLS 1.3 is not available";
        return nullptr;
    }
    // No session cache and no tickets: no session is resumed, so every connection runs a full
    // handshake with the device's certificate.
    SSL_CTX_set_session_cache_mode(context->native_handle(), SSL_SESS_CACHE_OFF);
    SSL_CTX_set_num_tickets(context->native_handle(), 0);
    return context;
}

// Hashes the DER of the SubjectPublicKeyInfo only, so a new certificate over the same key keeps
// the fingerprint; a null certificate, failed encoding or failed digest gives an empty string, and
// a good one gives 71 characters ("sha256:" and 64 hex digits).
std::string keyFingerprint(X509* certificate) {
    if (certificate == nullptr) {
        return {};
    }
    unsigned char* der = nullptr;
    // With der null, i2d allocates the buffer itself, which OPENSSL_free releases below on both
    // paths.
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
    if (length <= 0) {
        return {};
    }
    unsigned char digest[32];
    unsigned int digestLength = 0;
    const bool ok = EVP_Digest(der, static_cast<std::size_t>(length), digest, &digestLength, EVP_sha256(),
                               nullptr) == 1 &&
                    digestLength == sizeof digest;
    OPENSSL_free(der);
    if (!ok) {
        return {};
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text = "sha256:";
    // Two lowercase hex digits per byte, high nibble first: 0xa7 gives 10 then 7, "a7".
    for (const unsigned char b : digest) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

// BIO_get_mem_data points into the BIO's own buffer; the string copies it before the caller frees
// the BIO, and an empty BIO gives an empty string.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

} // namespace

std::unique_ptr<asio::ssl::context> clientContext(std::string& error) {
    auto context = tls13Context(asio::ssl::context::tls_client, error);
    if (context) {
        context->set_verify_mode(asio::ssl::verify_none); // (pinned after the handshake)
    }
    return context;
}

// The certificate chain loads first, and the key only if that worked; SSL_CTX_check_private_key
// then requires the key to match the certificate. A mismatch gives the message without an asio
// detail.
std::unique_ptr<asio::ssl::context> deviceContext(const std::string& keyPem, const std::string& certPem,
                                                  std::string& error) {
    auto context = tls13Context(asio::ssl::context::tls_server, error);
    if (!context) {
        return nullptr;
    }
    std::error_code ec;
    context->use_certificate_chain(asio::buffer(certPem), ec);
    if (!ec) {
        context->use_private_key(asio::buffer(keyPem), asio::ssl::context::pem, ec);
    }
    if (ec || SSL_CTX_check_private_key(context->native_handle()) != 1) {
        error = "the device's key or certificate is not usable" + (ec ? ": " + ec.message() : std::string());
        return nullptr;
    }
    return context;
}

// All four objects are made up front and freed at the end whatever happens; keyPem and certPem are
// written only on success.
bool makeDeviceKey(const std::string& name, std::string& keyPem, std::string& certPem, std::string& error) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    X509* certificate = X509_new();
    BIO* keyBio = BIO_new(BIO_s_mem());
    BIO* certBio = BIO_new(BIO_s_mem());
    std::uint64_t serial = 0;
    bool ok = key != nullptr && certificate != nullptr && keyBio != nullptr && certBio != nullptr &&
              RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) == 1;
    if (ok) {
        X509_NAME* subject = X509_get_subject_name(certificate);
        // An empty name becomes "device"; a longer one is cut to 64 bytes, the X.509 upper bound
        // for a common name.
        const std::string commonName = name.empty() ? std::string("device") : name.substr(0, 64);
        // The && chain stops at the first failing step. Version 2 is X.509 v3, counted from zero.
        // serial >> 1 keeps the 64 random bits below 2^63 so the serial stays positive. Validity
        // runs from one day (86400 s) back to 36500 days ahead. Issuer equals subject
        // (self-signed). Ed25519 signs with a null digest, and the key is written unencrypted.
        ok = X509_set_version(certificate, 2) == 1 &&
             ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate), serial >> 1) == 1 &&
             X509_gmtime_adj(X509_getm_notBefore(certificate), -86400) != nullptr &&
             X509_time_adj_ex(X509_getm_notAfter(certificate), 36500, 0, nullptr) != nullptr &&
             X509_set_pubkey(certificate, key) == 1 &&
             X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                        reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                                        0) == 1 &&
             X509_set_issuer_name(certificate, subject) == 1 && X509_sign(certificate, key, nullptr) > 0 &&
             PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
             PEM_write_bio_X509(certBio, certificate) == 1;
    }
    if (ok) {
        keyPem = bioText(keyBio);
        certPem = bioText(certBio);
    } else {
        error = "a device key cannot be made";
    }
    BIO_free(keyBio);
    BIO_free(certBio);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return ok;
}

// get1 returns a reference the caller owns, hence X509_free; without a peer certificate the result
// is empty.
std::string peerKeyFingerprint(SSL* ssl) {
    X509* certificate = SSL_get1_peer_certificate(ssl);
    std::string text = keyFingerprint(certificate);
    X509_free(certificate);
    return text;
}

// Reads the first certificate in the PEM text; unreadable text gives an empty string.
std::string certificateKeyFingerprint(const std::string& certPem) {
    BIO* bio = BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size()));
    X509* certificate = bio != nullptr ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    std::string text = keyFingerprint(certificate);
    X509_free(certificate);
    BIO_free(bio);
    return text;
}

// Exports kBindingSize bytes with no context value; returns false when OpenSSL cannot export.
bool loginBinding(SSL* ssl, std::uint8_t (&binding)[kBindingSize]) {
    return SSL_export_keying_material(ssl, binding, sizeof binding, kBindingLabel, sizeof kBindingLabel - 1,
                                      nullptr, 0, 0) == 1;
}

} // namespace hl::tls
