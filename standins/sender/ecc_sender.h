#pragma once

#include <QByteArray>

#include <functional>
#include <string>
#include <string_view>

// The sending side of the remote-configuration cipher: what the service does
// to a document before it publishes it. Shared by the tests and the stand-in
// panel; the application only ever opens.
namespace tessarin::ecc_sender {

struct KeyPair {
    std::string privateBase64;  // 32-byte big-endian scalar
    QByteArray publicPoint;     // uncompressed, 65 bytes
};

[[nodiscard]] KeyPair generateKeyPair();

// Base64 of ephemeral point | iv | AES-256-CBC(SHA-256(x)) of `blocks`, which
// must already be a whole number of 16-byte blocks (no padding is added).
// acceptX, when given, is asked about each shared x until it accepts one, so
// a test can choose a sender key with a particular shared secret.
[[nodiscard]] std::string sealBlocks(const QByteArray& blocks, const QByteArray& recipientPoint,
                                     const std::function<bool(const QByteArray& x)>& acceptX = {});

// The text with PKCS#7 padding, sealed.
[[nodiscard]] std::string encrypt(std::string_view plaintext, const QByteArray& recipientPoint);

}  // namespace tessarin::ecc_sender
