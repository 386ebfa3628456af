// TLS 1.3 for device connections (OpenSSL through Asio): the contexts of both ends, the device's
// key and self-signed certificate, the fingerprint of that key which a client pins, and the value
// that binds a login proof to its TLS session.
#pragma once

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <cstdint>
#include <memory>
#include <string>

namespace hl::tls {

constexpr std::size_t kBindingSize = 32;

// A client's context: TLS 1.3 only. The device's certificate is judged by no authority: the
// client pins the device's key itself (TLS still makes the device prove that it holds the key).
std::unique_ptr<asio::ssl::context> clientContext(std::string& error);
// A device's context: TLS 1.3 only, with its key and certificate (PEM texts).
std::unique_ptr<asio::ssl::context> deviceContext(const std::string& keyPem, const std::string& certPem,
                                                  std::string& error);
// A new device key (Ed25519) and a self-signed certificate naming the device, as PEM texts.
bool makeDeviceKey(const std::string& name, std::string& keyPem, std::string& certPem, std::string& error);

// "sha256:" and the hexadecimal SHA-256 of the peer's public key (its SubjectPublicKeyInfo);
// empty when the peer showed none.
std::string peerKeyFingerprint(SSL* ssl);
// The same of a certificate's key (PEM), for a device that tells its own.
std::string certificateKeyFingerprint(const std::string& certPem);
// The TLS exporter value a login proof covers: the same at both ends of one TLS session only.
bool loginBinding(SSL* ssl, std::uint8_t (&binding)[kBindingSize]);

} // namespace hl::tls
