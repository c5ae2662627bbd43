#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tessarin {

class EccCipherError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opens texts enciphered for the service's secp256k1 key: Base64 of the
// sender's ephemeral point (65 bytes), a 16-byte IV and AES-256-CBC blocks
// under SHA-256 of the shared x coordinate.
class EccCipher final {
public:
    // privateKey: Base64 of the 32-byte big-endian scalar.
    explicit EccCipher(std::string privateKey);

    // Throws EccCipherError: "密文长度不足" under 97 bytes, "填充无效" for a
    // last byte outside 1..16, and its own message for bad Base64, a partial
    // block, a point off the curve, a bad key or bad UTF-8.
    [[nodiscard]] std::string decrypt(std::string_view text) const;

    // With the deployment's key.
    [[nodiscard]] static std::string decryptWithDeploymentKey(std::string_view text);

    // Sets the cryptography library up (its configuration, its providers and
    // the curve's methods), as the first decryption otherwise would; safe
    // from any thread, so start-up does it on a worker while the window is
    // built and the remote configuration is fetched.
    static void prepare();

private:
    std::string privateKey_;
};

}  // namespace tessarin
