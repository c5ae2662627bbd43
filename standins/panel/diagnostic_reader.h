#pragma once

// The operator's side of diagnostic exports: a development key pair whose
// public point goes into the client's deployment file, and the opening of an
// armoured export with the private half.

#include <optional>
#include <string>
#include <string_view>

namespace tessarin::panel {

struct DiagnosticKeyPair {
    std::string privatePem;    // PKCS#8 PEM
    std::string publicBase64;  // the uncompressed point, Base64
};

[[nodiscard]] DiagnosticKeyPair generateDiagnosticKeyPair();
// The public point of a stored private key; empty when it does not parse.
[[nodiscard]] std::string diagnosticPublicBase64(const std::string& privatePem);

// The plaintext of an armoured export, or none when it is not one, was made
// for another key or another tag, or was altered.
[[nodiscard]] std::optional<std::string> openDiagnosticExport(std::string_view armoured,
                                                              const std::string& privatePem,
                                                              std::string_view formatTag);

}  // namespace tessarin::panel
