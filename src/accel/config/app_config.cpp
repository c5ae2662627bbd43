/*
 * Decodes the remote JSON configuration into a plain value and judges parts of it: whether an
 * update is due, whether a latency text is usable, whether a URL may be opened. Decoding is strict
 * about the type of named text fields, where a missing or null one takes its default, but lenient
 * about user agents and latency values. URLs and latency texts are stored as they came, so the
 * separate checks have to be applied before they are used.
 */
#include "accel/config/app_config.h"

#include <QHostAddress>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cctype>

namespace tessarin {
namespace {

using ConfigJson = nlohmann::json;

// Strings come out without quotes, null as empty text, and anything else as its JSON text, so 20
// and "20" both give 20.
std::string configTextForm(const ConfigJson& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return {};
    return value.dump();
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

// Only a missing or null key takes the fallback; an empty string that is present is kept as it is.
std::string stringAt(const ConfigJson& map, const char* key, std::string fallback = {}) {
    auto it = map.find(key);
    if (it == map.end() || it->is_null()) return fallback;
    if (!it->is_string()) throw AppConfigDecodeError(std::string("\"") + key + "\" is not a string");
    return it->get<std::string>();
}

std::string anyAt(const ConfigJson& map, const char* key) {
    auto it = map.find(key);
    return it == map.end() ? std::string() : configTextForm(*it);
}

// Signs, points and inner blanks all fail. The cap of 18 digits keeps std::stoll from overflowing,
// since the largest 64-bit value has 19.
bool isWholeNumber(const std::string& text) {
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Clamped so the result fits an int; two parts above a thousand million therefore compare as
// equal.
int partValue(const std::string& part) {
    if (!isWholeNumber(part)) return 0;
    const long long value = std::stoll(part);
    return value > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(value);
}

// Missing parts stay 0, so "v1.2" gives 1, 2, 0. A suffix spoils its whole part: "1.2.3-beta" also
// gives 1, 2, 0, because "3-beta" is not a number.
std::array<int, 3> versionParts(std::string text) {
    if (!text.empty() && text.front() == 'v') text.erase(0, 1);
    std::array<int, 3> parts{0, 0, 0};
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const auto dot = text.find('.', start);
        parts[static_cast<std::size_t>(i)] = partValue(text.substr(start, dot == std::string::npos ? dot : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

}  // namespace

AppConfig AppConfig::fromJson(const ConfigJson& map) {
    if (!map.is_object()) throw AppConfigDecodeError("the configuration is not a JSON object");
    AppConfig c;
    if (auto it = map.find("domain"); it != map.end() && !it->is_null()) {
        if (!it->is_array()) throw AppConfigDecodeError("\"domain\" is not a list");
        // Items of any type are taken as text, and a null item becomes an empty entry.
        for (const auto& item : *it) c.domain.push_back(configTextForm(item));
    }
    if (auto it = map.find("version"); it != map.end() && !it->is_null()) {
        if (!it->is_object()) throw AppConfigDecodeError("\"version\" is not an object");
        // The default ranks lowest, so a document without this key announces no newer version. The
        // reads whose results are discarded, here and further down, still check types: a number
        // under "macos" fails the whole decode.
        c.version.windows = stringAt(*it, "windows", "0.0.0");
        (void)stringAt(*it, "macos");
        (void)stringAt(*it, "android");
    }
    c.minSupportedVersion = stringAt(map, "minSupportedVersion");
    c.download = stringAt(map, "download");
    c.notes = stringAt(map, "notes");
    c.imgbbApiKey = stringAt(map, "imgbbApiKey");
    c.website = stringAt(map, "website");
    c.invitationWebsite = stringAt(map, "invitationWebsite");
    c.customerServiceType = stringAt(map, "customerServiceType");
    c.customerServiceToken = stringAt(map, "customerServiceToken");
    (void)stringAt(map, "crisp_id");
    (void)stringAt(map, "logo");
    c.latencyReductionPct = anyAt(map, "latencyReductionPct");
    c.minLatencyThresholdMs = anyAt(map, "minLatencyThresholdMs");
    if (auto it = map.find("userAgents"); it != map.end()) c.userAgents = parseUserAgents(*it);
    return c;
}

std::vector<UserAgentOption> AppConfig::parseUserAgents(const ConfigJson& value) {
    std::vector<UserAgentOption> out;
    if (!value.is_array()) return out;
    for (const auto& item : value) {
        if (!item.is_object()) continue;
        // A missing key reads as blank, so the emptiness check below drops that option instead of
        // failing the document.
        const auto read = [&](const char* key) {
            auto it = item.find(key);
            return it == item.end() ? std::string() : trim(configTextForm(*it));
        };
        UserAgentOption option{read("label"), read("value")};
        if (option.label.empty() || option.value.empty()) continue;
        out.push_back(std::move(option));
    }
    return out;
}

// Parts compare as numbers from left to right, so 1.10.0 is newer than 1.9.0.
int compareVersions(const std::string& a, const std::string& b) {
    const auto left = versionParts(a);
    const auto right = versionParts(b);
    for (std::size_t i = 0; i < 3; ++i) {
        if (left[i] != right[i]) return left[i] > right[i] ? 1 : -1;
    }
    return 0;
}

// A forced update counts as an update even when the offered version is no newer. With 1.2.0 both
// installed and offered and a minimum of 1.3.0, both flags are set. An installed version equal to
// the minimum is not forced.
UpdateCheckResult checkVersion(const AppConfig& config, const std::string& installed) {
    UpdateCheckResult r;
    const int cmp = compareVersions(config.version.windows, installed);
    r.forceUpdate = !config.minSupportedVersion.empty() && compareVersions(config.minSupportedVersion, installed) > 0;
    r.hasUpdate = cmp > 0 || r.forceUpdate;
    r.latestVersion = config.version.windows;
    r.notes = config.notes;
    r.downloadUrl = config.download;
    return r;
}

// Returns the trimmed text, not a number: " 20 " gives "20", while "101", "-5" and "12.5" give
// none. The digit check must come first, as std::stoll throws on text that is not a number.
std::optional<std::string> latencyPercent(const std::string& text) {
    const auto t = trim(text);
    if (!isWholeNumber(t) || std::stoll(t) > 100) return std::nullopt;
    return t;
}

// Accepts up to 18 digits, so a caller converting the result needs a 64-bit type.
std::optional<std::string> latencyThreshold(const std::string& text) {
    const auto t = trim(text);
    if (!isWholeNumber(t)) return std::nullopt;
    return t;
}

// Strict parsing refuses malformed text instead of repairing it. QHostAddress understands numeric
// addresses only, so plain http to the name "localhost" is refused.
bool isAllowedRemoteUrl(const std::string& text) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    return scheme == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
}

}  // namespace tessarin
