/*
 * Supplies the settings document's default values and decides what absent or broken parts turn
 * into. A part given as a null pointer or JSON null becomes its default. Broken content throws for
 * the network, VPN, proxy style and window parts, but gives defaults for the application and theme
 * parts. Dashboard cards lie in between: an unknown card resets the list, and a value that is no
 * list throws.
 */
#include "models/config.h"

namespace tessarin {

std::vector<DashboardWidget> defaultDashboardWidgets() {
    return {DashboardWidget::systemProxyButton, DashboardWidget::tunButton, DashboardWidget::outboundMode,
            DashboardWidget::networkDetection, DashboardWidget::trafficUsage};
}

Json JsonCodec<std::vector<DashboardWidget>>::write(const std::vector<DashboardWidget>& widgets) {
    Json out = Json::array();
    for (const auto widget : widgets) out.push_back(std::string(enumText(widget)));
    return out;
}

std::vector<DashboardWidget> JsonCodec<std::vector<DashboardWidget>>::read(const Json& json) {
    if (!json.is_array()) detail::wrongType("a list", json);
    std::vector<DashboardWidget> out;
    out.reserve(json.size());
    for (const auto& item : json) {
        const auto widget =
            item.is_string() ? tryEnumFromText<DashboardWidget>(item.get_ref<const std::string&>()) : std::nullopt;
        // One bad item discards the cards already collected: two known names followed by an
        // unknown one give the five defaults, not the two.
        if (!widget) return defaultDashboardWidgets();
        out.push_back(*widget);
    }
    return out;
}

std::vector<DashboardWidget> dashboardWidgetsSafeFormJson(const Json* json) {
    if (json == nullptr || json->is_null()) return defaultDashboardWidgets();
    return JsonCodec<std::vector<DashboardWidget>>::read(*json);
}

AppSettingProps AppSettingProps::safeFromJson(const Json* j) {
    if (j == nullptr || j->is_null()) return {};
    // A decoding error in one field resets the whole part, including the fields that decoded well.
    try {
        return fromJson(*j);
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::string> defaultBypassDomain() {
    // The system's own update and connectivity checks go direct, then local
    // and private addresses ("172.2*" covers 172.20 to 172.29).
    return {"*.windowsupdate.com", "*.update.microsoft.com", "*.delivery.mp.microsoft.com", "*.msftconnecttest.com",
            "*.msftncsi.com", "localhost", "*.local", "127.*", "10.*", "172.16.*", "172.17.*", "172.18.*",
            "172.19.*", "172.2*", "172.30.*", "172.31.*", "192.168.*"};
}

namespace {

// T{} takes the member initialisers as the default, and decoding errors pass through to the
// caller.
template <typename T>
T partOrDefault(const Json* j) {
    if (j == nullptr || j->is_null()) return T{};
    return tessarin::fromJson<T>(*j);
}

}  // namespace

NetworkProps NetworkProps::fromJson(const Json* j) {
    return partOrDefault<NetworkProps>(j);
}

VpnProps VpnProps::fromJson(const Json* j) {
    return partOrDefault<VpnProps>(j);
}

ProxiesStyleProps ProxiesStyleProps::fromJson(const Json* j) {
    return partOrDefault<ProxiesStyleProps>(j);
}

WindowProps WindowProps::fromJson(const Json* j) {
    return partOrDefault<WindowProps>(j);
}

std::vector<std::int64_t> ThemeProps::defaultPrimaryColors() {
    return {0xFF795548, 0xFF03A9F4, 0xFFFFFF00, 0xFFBBC9CC, 0xFFABD397, 0xFFD8C0C3, 0xFF665390};
}

// A plain ThemeProps{} has no primary colour, so the fallbacks below must use this function
// instead of {}.
ThemeProps ThemeProps::documentDefault() {
    ThemeProps props;
    props.primaryColor = defaultPrimaryColor;
    return props;
}

ThemeProps ThemeProps::safeFromJson(const Json* j) {
    if (j == nullptr || j->is_null()) return documentDefault();
    try {
        return fromJson(*j);
    } catch (const std::exception&) {
        return documentDefault();
    }
}

Size WindowPropsExt::size(const WindowProps& props) {
    // One unusable side replaces both: 800 by 0 gives 1024 by 768, not 800 by 768.
    if (props.width <= 0 || props.height <= 0) return {1024, 768};
    return {props.width, props.height};
}

Config Config::realFromJson(const std::optional<Json>& j) {
    // Only an empty optional counts as absent; a JSON null held in it goes to the strict decode.
    if (!j) return {};
    return fromJson(*j);
}

}  // namespace tessarin
