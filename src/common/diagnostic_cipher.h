#pragma once

#include <QDateTime>

#include <stdexcept>
#include <string>
#include <string_view>

namespace tessarin {

class DiagnosticCipherError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Encrypts a diagnostic report to the operator's public key: an ephemeral
// P-256 key agreement, HKDF-SHA256 with the format tag as salt, AES-256-GCM.
// The result is seven armoured lines; only the holder of the private key can
// open it. Keeps no state between calls.
class DiagnosticCipher final {
public:
    static constexpr std::string_view kAlgorithm = "ECIES-P256-AES-256-GCM-HKDF-SHA256";
    static constexpr std::string_view kInfo = "diagnostic-log";
    static constexpr int kPointBytes = 65;
    static constexpr int kNonceBytes = 12;
    static constexpr int kTagBytes = 16;

    // With the deployment's recipient key and format tag, stamped now.
    [[nodiscard]] static std::string encryptText(std::string_view plaintext);
    // recipientKey: Base64 of the uncompressed point. Throws
    // DiagnosticCipherError("Invalid diagnostic public key") when it is not a
    // point of the curve.
    [[nodiscard]] static std::string encryptText(std::string_view plaintext, std::string_view recipientKey,
                                                 std::string_view formatTag, const QDateTime& createdAt);
};

}  // namespace tessarin
