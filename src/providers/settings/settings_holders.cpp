/*
 * Moves the settings between one Config document and its separate holders, in both directions.
 * buildConfigOverrides seeds the holders from a document, configFromHolders watches them and
 * reassembles it, and keepSettingsSaved turns each change of the result into a save request. The
 * first two must cover the same parts: one missing from the seeding would start at its default,
 * and one missing from the assembly would not trigger a save when it changes.
 */
#include "providers/settings/settings_holders.h"

#include "providers/actions/store_action.h"

namespace tessarin {

Config configFromHolders(Ref& ref) {
    Config config;
    config.currentProfileId = ref.watch(currentProfileIdProvider);
    config.overrideDns = ref.watch(overrideDnsProvider);
    config.hotKeyActions = ref.watch(hotKeyActionsProvider);
    config.appSettingProps = ref.watch(appSettingProvider);
    config.davProps = ref.watch(davSettingProvider);
    config.networkProps = ref.watch(networkSettingProvider);
    config.vpnProps = ref.watch(vpnSettingProvider);
    config.themeProps = ref.watch(themeSettingProvider);
    config.proxiesStyleProps = ref.watch(proxiesStyleSettingProvider);
    config.windowProps = ref.watch(windowSettingProvider);
    config.patchClashConfig = ref.watch(patchClashConfigProvider);
    config.excludeSSIDs = ref.watch(excludeSSIDsProvider);
    config.externalControllerSecret = ref.watch(controllerSecretProvider);
    config.scripts = {};
    config.rules = {};
    // No holder carries this flag, so the assembled document says false whatever the seeding
    // document held.
    config.ipv6Migrated = false;
    return config;
}

std::vector<Override> buildConfigOverrides(const Config& config) {
    return {
        appSettingProvider.overrideWithValue(config.appSettingProps),
        windowSettingProvider.overrideWithValue(config.windowProps),
        vpnSettingProvider.overrideWithValue(config.vpnProps),
        networkSettingProvider.overrideWithValue(config.networkProps),
        themeSettingProvider.overrideWithValue(config.themeProps),
        currentProfileIdProvider.overrideWithValue(config.currentProfileId),
        davSettingProvider.overrideWithValue(config.davProps),
        overrideDnsProvider.overrideWithValue(config.overrideDns),
        hotKeyActionsProvider.overrideWithValue(config.hotKeyActions),
        proxiesStyleSettingProvider.overrideWithValue(config.proxiesStyleProps),
        patchClashConfigProvider.overrideWithValue(config.patchClashConfig),
        excludeSSIDsProvider.overrideWithValue(config.excludeSSIDs),
        controllerSecretProvider.overrideWithValue(config.externalControllerSecret),
    };
}

Subscription keepSettingsSaved(StateContainer& container) {
    // The documents passed in are ignored; the change serves only as the signal to save.
    return container.listen(configProvider, [&container](const std::optional<Config>&, const Config&) {
        container.holder(storeActionProvider).savePreferencesDebounce();
    });
}

}  // namespace tessarin
