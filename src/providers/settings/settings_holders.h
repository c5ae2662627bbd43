#pragma once

// The settings document cut into one holder per part, the document put
// together again, and the overrides that seed the parts at start.

#include "models/app_records.h"
#include "models/config.h"
#include "models/core_settings.h"
#include "providers/container/state_container.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

class AppSetting final : public AutoDisposeNotifierMixin<AppSettingProps> {
public:
    AppSettingProps build() override { return {}; }
};

class WindowSetting final : public AutoDisposeNotifierMixin<WindowProps> {
public:
    WindowProps build() override { return {}; }
};

class VpnSetting final : public AutoDisposeNotifierMixin<VpnProps> {
public:
    VpnProps build() override { return {}; }
};

class NetworkSetting final : public AutoDisposeNotifierMixin<NetworkProps> {
public:
    NetworkProps build() override { return {}; }
};

class ThemeSetting final : public AutoDisposeNotifierMixin<ThemeProps> {
public:
    ThemeProps build() override { return {}; }
};

class CurrentProfileId final : public AutoDisposeNotifierMixin<std::optional<std::int64_t>> {
public:
    std::optional<std::int64_t> build() override { return std::nullopt; }
};

// Only carries the stored value through.
class DavSetting final : public AutoDisposeNotifierMixin<std::optional<DAVProps>> {
public:
    std::optional<DAVProps> build() override { return std::nullopt; }
};

class OverrideDns final : public AutoDisposeNotifierMixin<bool> {
public:
    bool build() override { return false; }
};

class HotKeyActions final : public AutoDisposeNotifierMixin<std::vector<HotKeyAction>> {
public:
    std::vector<HotKeyAction> build() override { return {}; }
};

class ProxiesStyleSetting final : public AutoDisposeNotifierMixin<ProxiesStyleProps> {
public:
    ProxiesStyleProps build() override { return {}; }
};

// The user's core settings; registered as patchClashConfigProvider.
class PatchClashConfigHolder final : public AutoDisposeNotifierMixin<PatchClashConfig> {
public:
    PatchClashConfig build() override { return {}; }
};

// Wi-Fi names on which the proxy stays off.
class ExcludeSSIDs final : public AutoDisposeNotifierMixin<std::vector<std::string>> {
public:
    std::vector<std::string> build() override { return {}; }
};

// The external controller's secret, made once at the first apply and kept
// in the settings document.
class ControllerSecret final : public AutoDisposeNotifierMixin<SecretText> {
public:
    SecretText build() override { return {}; }
};

inline constexpr Provider<AppSetting> appSettingProvider{"appSettingProvider", Lifetime::autoDispose};
inline constexpr Provider<WindowSetting> windowSettingProvider{"windowSettingProvider", Lifetime::keepAlive};
inline constexpr Provider<VpnSetting> vpnSettingProvider{"vpnSettingProvider", Lifetime::autoDispose};
inline constexpr Provider<NetworkSetting> networkSettingProvider{"networkSettingProvider", Lifetime::autoDispose};
inline constexpr Provider<ThemeSetting> themeSettingProvider{"themeSettingProvider", Lifetime::autoDispose};
inline constexpr Provider<CurrentProfileId> currentProfileIdProvider{"currentProfileIdProvider",
                                                                     Lifetime::autoDispose};
inline constexpr Provider<DavSetting> davSettingProvider{"davSettingProvider", Lifetime::autoDispose};
inline constexpr Provider<OverrideDns> overrideDnsProvider{"overrideDnsProvider", Lifetime::autoDispose};
inline constexpr Provider<HotKeyActions> hotKeyActionsProvider{"hotKeyActionsProvider", Lifetime::autoDispose};
inline constexpr Provider<ProxiesStyleSetting> proxiesStyleSettingProvider{"proxiesStyleSettingProvider",
                                                                           Lifetime::autoDispose};
inline constexpr Provider<PatchClashConfigHolder> patchClashConfigProvider{"patchClashConfigProvider",
                                                                           Lifetime::autoDispose};
inline constexpr Provider<ExcludeSSIDs> excludeSSIDsProvider{"excludeSSIDsProvider", Lifetime::autoDispose};
inline constexpr Provider<ControllerSecret> controllerSecretProvider{"controllerSecretProvider",
                                                                   Lifetime::autoDispose};

// The settings document from its parts; scripts and rules live in
// the database, so they are always empty here.
[[nodiscard]] Config configFromHolders(Ref& ref);
inline constexpr Derived<Config> configProvider{"configProvider", Lifetime::autoDispose, configFromHolders};

// One override per part of `config`, in the order start-up puts them after
// the runtime overrides.
[[nodiscard]] std::vector<Override> buildConfigOverrides(const Config& config);

// Listens to configProvider (and so keeps every settings holder alive) and
// asks for a debounced save on each change of the document. The lifecycle
// manager holds it for the whole run.
[[nodiscard]] Subscription keepSettingsSaved(StateContainer& container);

}  // namespace tessarin
