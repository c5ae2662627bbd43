#pragma once

#include "accel/config/app_config.h"

#include <QFuture>

#include <optional>
#include <string>
#include <vector>

namespace tessarin {

// The process-wide remote configuration: fetches and parses the document,
// holds the current AppConfig, races the panel domains and answers the
// version gate and the getters. UI thread only.
class AppConfigService final {
public:
    // The new configuration, or none when every URL failed (the held one
    // stays). Never fails.
    static QFuture<std::optional<AppConfig>> fetchConfig();
    // The document URLs fetchConfig uses; the deployment's by default.
    static void setConfigUrls(std::vector<std::string> urls);

    [[nodiscard]] static std::optional<UpdateCheckResult> checkForUpdate(const std::string& installedVersion);

    [[nodiscard]] static std::optional<AppConfig> config();
    [[nodiscard]] static std::optional<std::string> selectedDomain();
    [[nodiscard]] static std::string apiBaseUrl();
    [[nodiscard]] static std::vector<UserAgentOption> userAgents();
    [[nodiscard]] static std::optional<std::string> defaultUserAgent();
    [[nodiscard]] static std::optional<std::string> defaultUserAgentLabel();
    [[nodiscard]] static std::optional<std::string> getUserAgentLabel(const std::optional<std::string>& value);
    [[nodiscard]] static std::optional<std::string> latencyReductionPct();
    [[nodiscard]] static std::optional<std::string> minLatencyThresholdMs();
    [[nodiscard]] static bool hasCustomerService();
    [[nodiscard]] static std::optional<std::string> customerServiceUrl();

    // The body of a fetched document as a configuration map: JSON, Base64 of
    // JSON (whose "encrypted" field is opened), or enciphered whole. Throws on
    // failure.
    [[nodiscard]] static nlohmann::json parseConfig(const std::string& body);

    // Tests: forget the held state.
    static void resetForTest(std::optional<AppConfig> config = std::nullopt);
};

}  // namespace tessarin
