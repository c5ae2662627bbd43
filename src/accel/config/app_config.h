#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessarin {

class AppConfigDecodeError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct UserAgentOption {
    std::string label;
    std::string value;
    bool operator==(const UserAgentOption&) const = default;
};

struct AppVersion {
    std::string windows = "0.0.0";
    bool operator==(const AppVersion&) const = default;
};

// The remote application configuration: panel domains, versions, support
// links and the user-agent choices.
struct AppConfig {
    std::vector<std::string> domain;
    AppVersion version;
    std::string minSupportedVersion;
    std::string download;
    std::string notes;
    std::string imgbbApiKey;
    std::string website;
    std::string invitationWebsite;
    std::string customerServiceType;
    std::string customerServiceToken;
    std::string latencyReductionPct;
    std::string minLatencyThresholdMs;
    std::vector<UserAgentOption> userAgents;

    bool operator==(const AppConfig&) const = default;

    // Throws AppConfigDecodeError naming the key of a value of the wrong type.
    [[nodiscard]] static AppConfig fromJson(const nlohmann::json& map);
    // Objects with a non-blank label and value, trimmed, in order; anything
    // else is dropped. Not a list gives none.
    [[nodiscard]] static std::vector<UserAgentOption> parseUserAgents(const nlohmann::json& value);
};

struct UpdateCheckResult {
    bool hasUpdate = false;
    bool forceUpdate = false;
    std::string latestVersion;
    std::string notes;
    std::string downloadUrl;
    bool operator==(const UpdateCheckResult&) const = default;
};

// 1, 0 or -1: one leading "v" dropped, three dotted whole numbers, a part that
// is not a number counting 0, parts after the third ignored.
[[nodiscard]] int compareVersions(const std::string& a, const std::string& b);

// The update check against the installed version.
[[nodiscard]] UpdateCheckResult checkVersion(const AppConfig& config, const std::string& installed);

// Whole decimal 0..100 / 0 or more, trimmed; none otherwise.
[[nodiscard]] std::optional<std::string> latencyPercent(const std::string& text);
[[nodiscard]] std::optional<std::string> latencyThreshold(const std::string& text);

// A URL from the document may be opened or raced only when it is https with a
// host, or http to the loopback address (the stand-in panel, tests).
[[nodiscard]] bool isAllowedRemoteUrl(const std::string& url);

}  // namespace tessarin
