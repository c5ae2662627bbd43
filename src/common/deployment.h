#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace tessarin {

// Values that differ per deployment of the product (keys, service addresses).
// The defaults are compiled in from data/deployment.json; the file named by
// TESSARIN_DEPLOYMENT replaces the keys it holds (local runs, tests).
struct Deployment {
    // Base64 of the uncompressed P-256 point that diagnostic exports are
    // encrypted to; its private half is kept by the operator, never here.
    std::string diagnosticRecipientKey;
    // Format tag of diagnostic exports, also their HKDF salt.
    std::string diagnosticFormatTag;
    // Where the remote application configuration is fetched from, in order.
    std::vector<std::string> appConfigUrls;
    // Base64 of the 32-byte secp256k1 scalar that opens enciphered remote
    // configurations. Never committed: local runs and tests supply their own.
    std::string appConfigPrivateKey;
    // Origins of the live-chat services ("https://host").
    std::string chatwootHost;
    std::string crispHost;
    // Public IP-lookup services raced for the dashboard's address check.
    std::vector<std::string> ipCheckUrls;
    // The IP-information service whose answer goes into new tickets.
    std::string ipLocationUrl;
    // Origin of the image host that ticket pictures are uploaded to.
    std::string imageHost;
    // Origin of the captcha script ("/recaptcha/api.js" is appended).
    std::string captchaScriptHost;
};

class DeploymentError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the embedded defaults, then the override file when TESSARIN_DEPLOYMENT
// names one. An override that cannot be read or is not a JSON object throws
// DeploymentError naming the file: start-up stops rather than run half set up.
[[nodiscard]] Deployment loadDeployment();
// The same from JSON texts, for tests; overrideName names the source in errors.
[[nodiscard]] Deployment parseDeployment(const std::string& embedded, const std::string& overrideText = {},
                                         const std::string& overrideName = {});

// The process-wide values: loaded on first use.
const Deployment& deployment();
// Replaces the process-wide values (start-up after loading, tests).
void setDeployment(Deployment value);

}  // namespace tessarin
