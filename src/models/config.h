#pragma once

// The application's whole settings document and its parts. Decoding is
// strict except where a broken part would cost the user the rest of the
// document: the application settings, the theme settings and the dashboard
// card list fall back to their defaults when their own content is broken.

#include "enum/enums.h"
#include "models/app_records.h"
#include "models/core_settings.h"
#include "models/profile_config.h"
#include "models/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

// The dashboard cards: one unknown card name gives the default list rather
// than a broken settings document; a value that is not a list is an error.
template <>
struct JsonCodec<std::vector<DashboardWidget>> {
    static Json write(const std::vector<DashboardWidget>& widgets);
    static std::vector<DashboardWidget> read(const Json& json);
};

std::vector<DashboardWidget> defaultDashboardWidgets();
// Absent (nullptr or JSON null) gives the default list; a list with any item
// that is not a card name gives the default list; an empty list stays empty.
// Throws JsonDecodeError for a value that is not a list.
std::vector<DashboardWidget> dashboardWidgetsSafeFormJson(const Json* json);

struct AppSettingProps {
    std::optional<std::string> locale;
    std::vector<DashboardWidget> dashboardWidgets = defaultDashboardWidgets();
    bool onlyStatisticsProxy = false;
    bool autoLaunch = false;
    bool silentLaunch = false;
    bool autoRun = false;
    bool openLogs = false;
    bool closeConnections = true;
    std::string testUrl = defaultTestUrl;
    bool isAnimateToPage = true;
    bool autoCheckUpdate = true;
    bool showLabel = false;
    bool disclaimerAccepted = false;
    bool crashlyticsTip = false;
    bool crashlytics = false;
    bool minimizeOnExit = true;
    bool hidden = false;
    bool developerMode = false;
    RestoreStrategy restoreStrategy = RestoreStrategy::compatible;
    bool showTrayTitle = true;
    TESSARIN_RECORD(AppSettingProps, TS_F(locale), TS_F(dashboardWidgets), TS_F(onlyStatisticsProxy),
                    TS_F(autoLaunch), TS_F(silentLaunch), TS_F(autoRun), TS_F(openLogs), TS_F(closeConnections),
                    TS_F(testUrl), TS_F(isAnimateToPage), TS_F(autoCheckUpdate), TS_F(showLabel),
                    TS_F(disclaimerAccepted), TS_F(crashlyticsTip), TS_F(crashlytics), TS_F(minimizeOnExit),
                    TS_F(hidden), TS_F(developerMode), TS_F(restoreStrategy), TS_F(showTrayTitle))

    // A public endpoint that answers every request with status 204.
    static constexpr const char* defaultTestUrl = "https://www.gstatic.com/generate_204";

    [[nodiscard]] static AppSettingProps fromJson(const Json& j) { return tessarin::fromJson<AppSettingProps>(j); }
    [[nodiscard]] Json toJson() const { return tessarin::toJson(*this); }
    // Absent, or content that fails to decode for any reason, gives the
    // default application settings.
    [[nodiscard]] static AppSettingProps safeFromJson(const Json* j);
};

std::vector<std::string> defaultBypassDomain();

struct NetworkProps {
    bool systemProxy = true;
    std::vector<std::string> bypassDomain = defaultBypassDomain();
    RouteMode routeMode = RouteMode::config;
    bool autoSetSystemDns = true;
    bool appendSystemDns = false;
    TESSARIN_RECORD(NetworkProps, TS_F(systemProxy), TS_F(bypassDomain), TS_F(routeMode), TS_F(autoSetSystemDns),
                    TS_F(appendSystemDns))

    // Absent gives the default; otherwise a strict decode.
    [[nodiscard]] static NetworkProps fromJson(const Json* j);
    [[nodiscard]] Json toJson() const { return tessarin::toJson(*this); }
};

struct AccessControlProps {
    bool enable = false;
    AccessControlMode mode = AccessControlMode::rejectSelected;
    std::vector<std::string> acceptList;
    std::vector<std::string> rejectList;
    AccessSortType sort = AccessSortType::none;
    bool isFilterSystemApp = true;
    bool isFilterNonInternetApp = true;
    TESSARIN_RECORD(AccessControlProps, TS_F(enable), TS_F(mode), TS_F(acceptList), TS_F(rejectList), TS_F(sort),
                    TS_F(isFilterSystemApp), TS_F(isFilterNonInternetApp))
};

struct VpnProps {
    bool enable = true;
    bool systemProxy = true;
    bool ipv6 = false;
    bool allowBypass = true;
    bool dnsHijacking = false;
    AccessControlProps accessControlProps;
    TESSARIN_RECORD(VpnProps, TS_F(enable), TS_F(systemProxy), TS_F(ipv6), TS_F(allowBypass), TS_F(dnsHijacking),
                    TS_F(accessControlProps))

    [[nodiscard]] static VpnProps fromJson(const Json* j);
    [[nodiscard]] Json toJson() const { return tessarin::toJson(*this); }
};

struct ThemeProps {
    // The user's text size: the scale applies only while enabled.
    struct TextScale {
        bool enable = false;
        double scale = 1.0;
        TESSARIN_RECORD(TextScale, TS_F(enable), TS_F(scale))
    };

    // Colours are 32-bit ARGB values held as integers.
    std::optional<std::int64_t> primaryColor;
    std::vector<std::int64_t> primaryColors = defaultPrimaryColors();
    ThemeMode themeMode = ThemeMode::system;
    DynamicSchemeVariant schemeVariant = DynamicSchemeVariant::content;
    bool pureBlack = false;
    TextScale textScale;
    TESSARIN_RECORD(ThemeProps, TS_F(primaryColor), TS_F(primaryColors), TS_F(themeMode), TS_F(schemeVariant),
                    TS_F(pureBlack), TS_F(textScale))

    static constexpr std::int64_t defaultPrimaryColor = 0xFF03A9F4;
    static std::vector<std::int64_t> defaultPrimaryColors();

    [[nodiscard]] static ThemeProps fromJson(const Json& j) { return tessarin::fromJson<ThemeProps>(j); }
    [[nodiscard]] Json toJson() const { return tessarin::toJson(*this); }
    // The document's default theme settings: the record's defaults with the
    // default primary colour chosen.
    [[nodiscard]] static ThemeProps documentDefault();
    // Absent, or content that fails to decode for any reason, gives
    // documentDefault().
    [[nodiscard]] static ThemeProps safeFromJson(const Json* j);
};

struct ProxiesStyleProps {
    ProxiesType type = ProxiesType::tab;
    ProxiesSortType sortType = ProxiesSortType::none;
    ProxiesLayout layout = ProxiesLayout::standard;
    ProxiesIconStyle iconStyle = ProxiesIconStyle::standard;
    ProxyCardType cardType = ProxyCardType::expand;
    TESSARIN_RECORD(ProxiesStyleProps, TS_F(type), TS_F(sortType), TS_F(layout), TS_F(iconStyle), TS_F(cardType))

    [[nodiscard]] static ProxiesStyleProps fromJson(const Json* j);
    [[nodiscard]] Json toJson() const { return tessarin::toJson(*this); }
};

// A width and a height in logical pixels.
struct Size {
    double width = 0;
    double height = 0;
    TESSARIN_RECORD(Size, TS_F(width), TS_F(height))
};

struct WindowProps {
    double width = 0;
    double height = 0;
    std::optional<double> top;
    std::optional<double> left;
    TESSARIN_RECORD(WindowProps, TS_F(width), TS_F(height), TS_F(top), TS_F(left))

    [[nodiscard]] static WindowProps fromJson(const Json* j);
    [[nodiscard]] Json toJson() const { return tessarin::toJson(*this); }
};

struct WindowPropsExt {
    // The stored size, or 1024 by 768 while nothing usable was stored.
    [[nodiscard]] static Size size(const WindowProps& props);
};

// A secret that is left out of the document while there is none.
struct SecretWhenSet {
    static Json write(const SecretText& s) {
        return s.value.empty() && s.unopened.empty() ? Json(nullptr) : JsonCodec<SecretText>::write(s);
    }
    static SecretText read(const Json& j) { return JsonCodec<SecretText>::read(j); }
};

struct Config {
    std::optional<std::int64_t> currentProfileId;
    bool overrideDns = false;
    std::vector<HotKeyAction> hotKeyActions;
    AppSettingProps appSettingProps;
    std::optional<DAVProps> davProps;
    NetworkProps networkProps;
    VpnProps vpnProps;
    ThemeProps themeProps = ThemeProps::documentDefault();
    ProxiesStyleProps proxiesStyleProps;
    WindowProps windowProps;
    PatchClashConfig patchClashConfig;
    std::vector<Script> scripts;
    std::vector<Rule> rules;
    std::vector<std::string> excludeSSIDs;
    bool ipv6Migrated = false;
    // The external controller's "secret": made once, sealed at rest, shown
    // beside the controller's address.
    SecretText externalControllerSecret;
    TESSARIN_RECORD(Config, TS_F(currentProfileId), TS_F(overrideDns), TS_F(hotKeyActions),
                    TS_F(appSettingProps).fallback(), TS_F(davProps), TS_F(networkProps), TS_F(vpnProps),
                    TS_F(themeProps).fallback(), TS_F(proxiesStyleProps), TS_F(windowProps), TS_F(patchClashConfig),
                    TS_F(scripts), TS_F(rules), TS_F(excludeSSIDs), TS_F(ipv6Migrated),
                    TS_F(externalControllerSecret).codec<SecretWhenSet>().omitIfNull())

    // Strict outside the safe parts; throws JsonDecodeError naming the key.
    [[nodiscard]] static Config fromJson(const Json& j) { return tessarin::fromJson<Config>(j); }
    // Absent gives the default document.
    [[nodiscard]] static Config realFromJson(const std::optional<Json>& j);
    [[nodiscard]] Json toJson() const { return tessarin::toJson(*this); }
};

}  // namespace tessarin
