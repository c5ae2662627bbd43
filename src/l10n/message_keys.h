/*
 * Expands one list of keys several times, so that the enum, the table of key texts and the
 * accessor members of AppLocalizations agree by construction. A key's enum value is its position
 * in the list, and messageKeyInfos holds its text and kind at that same position. keyInfo and
 * keyText go from value to text by indexing, while messageKeyFor goes from text to value through a
 * hash. The kind decides the name of the enum value and, through shapeOf, the form a catalogue
 * entry must have.
 */
#pragma once

// The one list of catalogue keys. Each entry names its key and how the
// system reads it; the accessor members of AppLocalizations, the key enum
// and the catalogue checks all expand this list, so a key is added or
// removed here and nowhere else. Entries are in catalogue order (ascending
// by code unit).
//
// Kinds:
//   getter          a fixed text with an accessor member
//   getterKeyword   the same, for a key that is a C++ keyword: the member
//                   and the enum value get a trailing underscore
//   getterByText    a fixed text with an accessor, also looked up by text
//   byText          a fixed text reached only by a lookup by text
//   argument        a text around one argument, with an accessor
//   plural          a count with plural forms, with an accessor
//   unread          a fixed text nothing reads (kept in every catalogue)
//   unreadArgument  a text around one argument that nothing reads

#include <QLatin1String>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// clang-format off
#define TESSARIN_L10N_KEYS(X) \
    X(unread, about) \
    X(unread, accessControl) \
    X(unread, accessControlAllowDesc) \
    X(unread, accessControlDesc) \
    X(unread, accessControlNotAllowDesc) \
    X(unread, accessControlSettings) \
    X(unread, account) \
    X(getter, accountFiguresUnreadable) \
    X(getter, action) \
    X(byText, action_mode) \
    X(byText, action_proxy) \
    X(byText, action_start) \
    X(byText, action_tun) \
    X(byText, action_view) \
    X(getter, add) \
    X(getter, addProfile) \
    X(getter, addProxies) \
    X(getter, addProxyGroup) \
    X(getter, addProxyProviders) \
    X(getter, addRule) \
    X(getter, addSsid) \
    X(getter, addedRules) \
    X(getter, additionalParameters) \
    X(unread, address) \
    X(unread, addressHelp) \
    X(unread, addressTip) \
    X(getter, advancedConfig) \
    X(getter, advancedConfigDesc) \
    X(unread, agree) \
    X(unread, allowBypass) \
    X(unread, allowBypassDesc) \
    X(getter, allowLan) \
    X(getter, allowLanDesc) \
    X(unread, app) \
    X(unread, appAccessControl) \
    X(getter, appendSystemDns) \
    X(getter, appendSystemDnsTip) \
    X(getter, application) \
    X(getter, applicationDesc) \
    X(unread, authorized) \
    X(getterKeyword, auto) \
    X(getter, autoCheckUpdate) \
    X(getter, autoCheckUpdateDesc) \
    X(getter, autoCloseConnections) \
    X(getter, autoCloseConnectionsDesc) \
    X(getter, autoLaunch) \
    X(getter, autoLaunchDesc) \
    X(getter, autoRun) \
    X(getter, autoRunDesc) \
    X(unread, autoSetSystemDns) \
    X(getter, autoUpdate) \
    X(getter, autoUpdateInterval) \
    X(unread, backup) \
    X(unread, backupAndRestore) \
    X(unread, backupAndRestoreDesc) \
    X(unread, backupSuccess) \
    X(getter, basicConfig) \
    X(getter, basicConfigDesc) \
    X(getter, basicInfo) \
    X(getter, basicStrategy) \
    X(unread, batteryOptimizationDesc) \
    X(unread, batteryOptimizationStatusTip) \
    X(unread, bind) \
    X(unread, blacklistMode) \
    X(getter, bypassDomain) \
    X(getter, bypassDomainDesc) \
    X(getter, cacheCorrupt) \
    X(getter, cancel) \
    X(unread, cancelSelectAll) \
    X(getter, checkUpdate) \
    X(getter, checkUpdateError) \
    X(getter, clearData) \
    X(unread, clipboardExport) \
    X(unread, clipboardImport) \
    X(unread, color) \
    X(unread, colorSchemes) \
    X(unread, columns) \
    X(argument, commaTip) \
    X(unread, compatible) \
    X(getter, configDataDetected) \
    X(getter, confirm) \
    X(getter, confirmClearAllData) \
    X(getter, confirmDeleteProxyGroup) \
    X(getter, confirmExitWindow) \
    X(getter, confirmForceCrashCore) \
    X(getter, confirmOverwriteTip) \
    X(getter, connected) \
    X(getter, connecting) \
    X(getter, connection) \
    X(getterByText, connections) \
    X(byText, connectionsDesc) \
    X(unread, connectivity) \
    X(getter, content) \
    X(getter, contentNotEmpty) \
    X(unread, contentScheme) \
    X(getter, controlGlobalAddedRules) \
    X(getter, copy) \
    X(getter, copyEnvVar) \
    X(getter, copyLink) \
    X(getter, copySuccess) \
    X(unread, core) \
    X(getter, coreStatus) \
    X(unread, country) \
    X(getter, crashTest) \
    X(unread, crashlytics) \
    X(unread, crashlyticsTip) \
    X(unread, create) \
    X(getter, createProfile) \
    X(getter, creationTime) \
    X(getter, custom) \
    X(getter, cut) \
    X(getter, dark) \
    X(getter, dashboard) \
    X(getter, dataChangedSave) \
    X(unread, dataCollectionContent) \
    X(unread, dataCollectionTip) \
    X(plural, daysAgo) \
    X(getter, defaultNameserver) \
    X(getter, defaultNameserverDesc) \
    X(getter, defaultText) \
    X(getter, delay) \
    X(getter, delayTest) \
    X(getterKeyword, delete) \
    X(argument, deleteMultipTip) \
    X(argument, deleteTip) \
    X(unread, desc) \
    X(getter, destination) \
    X(getter, destinationGeoIP) \
    X(getter, destinationIPASN) \
    X(argument, details) \
    X(getter, detectionTip) \
    X(getter, developerMode) \
    X(unread, developerModeEnableTip) \
    X(byText, direct) \
    X(getter, disableUDP) \
    X(unread, disclaimer) \
    X(unread, disclaimerDesc) \
    X(getter, disconnected) \
    X(getter, discoverNewVersion) \
    X(getter, dnsDesc) \
    X(unread, dnsHijacking) \
    X(getter, dnsMode) \
    X(getter, doYouWantToPass) \
    X(getter, domain) \
    X(getter, download) \
    X(getter, edit) \
    X(getter, editGlobalRules) \
    X(getter, editProxy) \
    X(getter, editProxyGroup) \
    X(getter, editRule) \
    X(getter, editSsid) \
    X(argument, emptyTip) \
    X(byText, en) \
    X(getter, entries) \
    X(unread, exclude) \
    X(unread, excludeDesc) \
    X(getter, excludeProxyFilter) \
    X(getter, excludeSsids) \
    X(getter, excludeSsidsDesc) \
    X(getter, excludeType) \
    X(argument, existsTip) \
    X(getter, exit) \
    X(byText, expand) \
    X(getter, expectedStatus) \
    X(getter, exportFile) \
    X(getter, exportLogs) \
    X(getter, exportSuccess) \
    X(unread, expressiveScheme) \
    X(getter, externalController) \
    X(getter, externalControllerDesc) \
    X(getter, externalFetch) \
    X(unread, externalLink) \
    X(getter, fakeipFilter) \
    X(getter, fakeipRange) \
    X(getter, fallback) \
    X(getter, fallbackDesc) \
    X(getter, fallbackFilter) \
    X(unread, fidelityScheme) \
    X(getter, file) \
    X(getter, fileDesc) \
    X(getter, fileIsUpdate) \
    X(getter, findProcessMode) \
    X(getter, findProcessModeDesc) \
    X(unread, fontFamily) \
    X(getter, forceRestartCoreTip) \
    X(unread, fruitSaladScheme) \
    X(getter, general) \
    X(getter, geodataLoader) \
    X(getter, geodataLoaderDesc) \
    X(getter, geoipCode) \
    X(byText, global) \
    X(unread, go) \
    X(getter, goDownload) \
    X(getter, goToConfigureScript) \
    X(getter, hasCacheChange) \
    X(getter, hideFromList) \
    X(getter, host) \
    X(getter, hosts) \
    X(getter, hostsDesc) \
    X(getter, hotkeyConflict) \
    X(getter, hotkeyKeyUnsupported) \
    X(getter, hotkeyManagement) \
    X(getter, hotkeyManagementDesc) \
    X(plural, hoursAgo) \
    X(getter, icon) \
    X(getter, iconRecords) \
    X(getter, iconStyle) \
    X(getter, iconUrl) \
    X(unread, ignoreBatteryOptimization) \
    X(getter, import) \
    X(getter, importFile) \
    X(getter, importFromURL) \
    X(getter, importUrl) \
    X(getter, includeAllProxies) \
    X(getter, includeAllProxiesTip) \
    X(getter, includeAllProxyProviders) \
    X(getter, includeAllProxyProvidersTip) \
    X(getter, infiniteTime) \
    X(unread, init) \
    X(getter, inputCorrectHotkey) \
    X(getter, inputProxyGroupName) \
    X(getter, inputRuleContent) \
    X(unread, intelligentSelected) \
    X(unread, internet) \
    X(getter, interval) \
    X(unread, intranetIP) \
    X(unread, invalidBackupFile) \
    X(argument, invalidPolicy) \
    X(argument, invalidProxy) \
    X(argument, invalidProxyProvider) \
    X(argument, invalidSubRule) \
    X(getter, ipcidr) \
    X(getter, ipv6Desc) \
    X(unread, ipv6InboundDesc) \
    X(byText, ja) \
    X(getter, justNow) \
    X(getter, keepAliveIntervalDesc) \
    X(getter, key) \
    X(getter, language) \
    X(getter, layout) \
    X(getter, light) \
    X(argument, linkTooLong) \
    X(byText, list) \
    X(getter, listen) \
    X(unread, loadTest) \
    X(unread, loading) \
    X(unread, local) \
    X(unread, localBackupDesc) \
    X(unread, locationPermission) \
    X(unread, locationPermissionDeniedMessage) \
    X(unread, locationPermissionDesc) \
    X(unreadArgument, locationPermissionGuide) \
    X(unread, locationPermissionRequired) \
    X(unread, log) \
    X(getter, logLevel) \
    X(getter, logcat) \
    X(getter, logcatDesc) \
    X(getterByText, logs) \
    X(byText, logsDesc) \
    X(getter, logsTest) \
    X(getter, loopback) \
    X(getter, loopbackDesc) \
    X(getter, loose) \
    X(getter, matchSourceIp) \
    X(getter, maxFailedTimes) \
    X(unread, memoryInfo) \
    X(getter, messageTest) \
    X(getter, messageTestTip) \
    X(byText, min) \
    X(getter, minimizeOnExit) \
    X(getter, minimizeOnExitDesc) \
    X(plural, minutesAgo) \
    X(getter, mixedPort) \
    X(unread, mode) \
    X(unread, monochromeScheme) \
    X(plural, monthsAgo) \
    X(getter, more) \
    X(getter, name) \
    X(getter, nameserver) \
    X(getter, nameserverDesc) \
    X(getter, nameserverPolicy) \
    X(getter, nameserverPolicyDesc) \
    X(getter, network) \
    X(getter, networkDesc) \
    X(getter, networkDetection) \
    X(getter, networkException) \
    X(unread, networkSpeed) \
    X(getter, networkType) \
    X(unread, neutralScheme) \
    X(getter, noData) \
    X(getter, noHotKey) \
    X(unread, noInfo) \
    X(unread, noLongerRemind) \
    X(unread, noNetwork) \
    X(unread, noNetworkApp) \
    X(getter, noRecords) \
    X(getter, noResolve) \
    X(getter, noResolveHostname) \
    X(getter, none) \
    X(getter, notSelectedTip) \
    X(getter, nullProfileDesc) \
    X(argument, nullTip) \
    X(argument, numberTip) \
    X(getter, onDemand) \
    X(getter, onDemandDesc) \
    X(getter, onlyIcon) \
    X(getter, onlyStatisticsProxy) \
    X(getter, onlyStatisticsProxyDesc) \
    X(getter, optional) \
    X(getter, options) \
    X(getter, other) \
    X(unread, otherContributors) \
    X(getter, outboundMode) \
    X(getter, override) \
    X(getter, overrideDns) \
    X(getter, overrideDnsDesc) \
    X(getter, overrideMode) \
    X(getter, overrideScript) \
    X(getter, overwriteTypeCustom) \
    X(getter, overwriteTypeCustomDesc) \
    X(unread, palette) \
    X(unread, password) \
    X(getter, paste) \
    X(unread, pleaseBindWebDAV) \
    X(getter, pleaseEnterScriptName) \
    X(unread, pleaseInputAdminPassword) \
    X(getter, pleaseUploadValidQrcode) \
    X(getter, port) \
    X(getter, portConflictTip) \
    X(argument, portTip) \
    X(getter, preferH3Desc) \
    X(getter, prerequisites) \
    X(getter, pressKeyboard) \
    X(getter, preview) \
    X(getter, process) \
    X(getter, profile) \
    X(getter, profileAutoUpdateIntervalInvalidValidationDesc) \
    X(getter, profileAutoUpdateIntervalNullValidationDesc) \
    X(getter, profileHasUpdate) \
    X(getter, profileNameNullValidationDesc) \
    X(getter, profileUrlInvalidValidationDesc) \
    X(getter, profileUrlNullValidationDesc) \
    X(getter, profiles) \
    X(getter, profilesSort) \
    X(unread, project) \
    X(getter, providers) \
    X(getter, proxies) \
    X(getter, proxiesEmpty) \
    X(getter, proxyChains) \
    X(getter, proxyDetectedAbnormal) \
    X(getter, proxyFilter) \
    X(getter, proxyGroup) \
    X(getter, proxyGroupDetectedAbnormal) \
    X(getter, proxyGroupEmpty) \
    X(getter, proxyGroupNameDuplicate) \
    X(getter, proxyGroupNameEmpty) \
    X(getter, proxyNameserver) \
    X(getter, proxyNameserverDesc) \
    X(unread, proxyPort) \
    X(getter, proxyProviderDetectedAbnormal) \
    X(getter, proxyProviders) \
    X(getter, proxyProvidersEmpty) \
    X(getter, proxyProvidersNotEmpty) \
    X(getter, proxyType) \
    X(getter, pruneCache) \
    X(getter, pruneCacheTip) \
    X(unread, pureBlackMode) \
    X(getter, qrcode) \
    X(getter, qrcodeDesc) \
    X(getter, quickFill) \
    X(unread, rainbowScheme) \
    X(getter, redirPort) \
    X(getter, redo) \
    X(unread, remote) \
    X(unread, remoteBackupDesc) \
    X(getter, remoteDestination) \
    X(getter, remove) \
    X(unread, rename) \
    X(getter, request) \
    X(getterByText, requests) \
    X(byText, requestsDesc) \
    X(getter, reset) \
    X(getter, resetPageChangesTip) \
    X(getter, resetTip) \
    X(getterByText, resources) \
    X(byText, resourcesDesc) \
    X(getter, respectRules) \
    X(getter, respectRulesDesc) \
    X(unread, restart) \
    X(getter, restartCoreTip) \
    X(unread, restore) \
    X(unread, restoreAllData) \
    X(unread, restoreException) \
    X(unread, restoreFromFileDesc) \
    X(unread, restoreFromWebDAVDesc) \
    X(unread, restoreOnlyConfig) \
    X(unread, restoreStrategy) \
    X(unread, restoreStrategy_compatible) \
    X(unread, restoreStrategy_override) \
    X(unread, restoreSuccess) \
    X(unread, routeAddress) \
    X(unread, routeAddressDesc) \
    X(unread, routeMode) \
    X(unread, routeMode_bypassPrivate) \
    X(unread, routeMode_config) \
    X(byText, ru) \
    X(getterByText, rule) \
    X(getter, ruleActionAndDesc) \
    X(getter, ruleActionDomainDesc) \
    X(getter, ruleActionDomainKeywordDesc) \
    X(getter, ruleActionDomainRegexDesc) \
    X(getter, ruleActionDomainSuffixDesc) \
    X(getter, ruleActionDscpDesc) \
    X(getter, ruleActionDstPortDesc) \
    X(getter, ruleActionGeoipDesc) \
    X(getter, ruleActionGeositeDesc) \
    X(getter, ruleActionInNameDesc) \
    X(getter, ruleActionInPortDesc) \
    X(getter, ruleActionInTypeDesc) \
    X(getter, ruleActionInUserDesc) \
    X(getter, ruleActionIpAsnDesc) \
    X(getter, ruleActionIpCidr6Desc) \
    X(getter, ruleActionIpCidrDesc) \
    X(getter, ruleActionIpSuffixDesc) \
    X(getter, ruleActionMatchDesc) \
    X(getter, ruleActionNetworkDesc) \
    X(getter, ruleActionNotDesc) \
    X(getter, ruleActionOrDesc) \
    X(getter, ruleActionProcessNameDesc) \
    X(getter, ruleActionProcessNameRegexDesc) \
    X(getter, ruleActionProcessPathDesc) \
    X(getter, ruleActionProcessPathRegexDesc) \
    X(getter, ruleActionRuleSetDesc) \
    X(getter, ruleActionSrcGeoipDesc) \
    X(getter, ruleActionSrcIpAsnDesc) \
    X(getter, ruleActionSrcIpCidrDesc) \
    X(getter, ruleActionSrcIpSuffixDesc) \
    X(getter, ruleActionSrcPortDesc) \
    X(getter, ruleActionSubRuleDesc) \
    X(getter, ruleActionUidDesc) \
    X(getter, ruleEmpty) \
    X(getter, ruleName) \
    X(getter, ruleProviders) \
    X(getter, ruleSet) \
    X(getter, ruleTarget) \
    X(getter, save) \
    X(getter, saveChanges) \
    X(getter, script) \
    X(getter, scriptModeDesc) \
    X(getter, search) \
    X(getter, seconds) \
    X(getter, selectAll) \
    X(getter, selectProxies) \
    X(getter, selectProxyProviders) \
    X(getter, selectRuleSet) \
    X(getter, selectSplitStrategy) \
    X(getter, selectSubRule) \
    X(unread, selected) \
    X(unreadArgument, selectedCountTitle) \
    X(getter, settings) \
    X(argument, settingsFileDamaged) \
    X(getter, show) \
    X(byText, shrink) \
    X(getter, silentLaunch) \
    X(getter, silentLaunchDesc) \
    X(getter, size) \
    X(getter, socksPort) \
    X(getter, sort) \
    X(getter, source) \
    X(getter, sourceIp) \
    X(getter, specialProxy) \
    X(getter, specialRules) \
    X(unread, speedStatistics) \
    X(getter, splitStrategy) \
    X(getter, splitStrategyNotEmpty) \
    X(getter, ssidsEmpty) \
    X(getter, stackMode) \
    X(getter, standard) \
    X(getter, standardModeDesc) \
    X(getter, start) \
    X(unread, startVpn) \
    X(getter, status) \
    X(getter, statusDesc) \
    X(getter, stop) \
    X(unread, stopVpn) \
    X(getter, style) \
    X(getter, subRule) \
    X(getter, subRuleEmpty) \
    X(getter, subRuleNotEmpty) \
    X(getter, submit) \
    X(getter, suspended) \
    X(getter, sync) \
    X(getter, system) \
    X(unread, systemApp) \
    X(getter, systemProxy) \
    X(getter, systemProxyDesc) \
    X(byText, tab) \
    X(getter, tabAnimation) \
    X(getter, tabAnimationDesc) \
    X(unread, tapToAuthorize) \
    X(getter, tcpConcurrent) \
    X(getter, tcpConcurrentDesc) \
    X(getter, testInterval) \
    X(getter, testUrl) \
    X(getter, testWhenUsed) \
    X(getter, textScale) \
    X(getter, theme) \
    X(unread, themeColor) \
    X(getter, themeDesc) \
    X(getter, themeMode) \
    X(getter, tight) \
    X(unread, time) \
    X(unread, timeout) \
    X(getter, tip) \
    X(unread, toggle) \
    X(unread, tonalSpotScheme) \
    X(getter, tools) \
    X(getter, tproxyPort) \
    X(getter, trafficUsage) \
    X(getter, tun) \
    X(getter, tunDesc) \
    X(unread, turnOff) \
    X(unread, turnOn) \
    X(getter, undo) \
    X(getter, unifiedDelay) \
    X(getter, unifiedDelayDesc) \
    X(unread, unknown) \
    X(getter, unknownNetworkError) \
    X(getter, unnamed) \
    X(unread, update) \
    X(getter, upload) \
    X(getter, url) \
    X(getter, urlDesc) \
    X(argument, urlTip) \
    X(getter, useHosts) \
    X(getter, useSystemHosts) \
    X(getter, value) \
    X(unread, vibrantScheme) \
    X(unread, view) \
    X(unread, vpnConfigChangeDetected) \
    X(getter, vpnEnableDesc) \
    X(unread, vpnTip) \
    X(unread, webDAVConfiguration) \
    X(unread, whitelistMode) \
    X(plural, yearsAgo) \
    X(byText, zh_CN)
// clang-format on

namespace tessarin {

// One macro for each kind word used in the list, picked by pasting the kind onto the prefix. A new
// kind needs its macro here, a kind_ constant in l10n_detail and a member macro in l10n.h; without
// one of them the pasted name stays unexpanded or undeclared and the build stops.
#define TESSARIN_L10N_ID_getter(key) key
// A keyword cannot name an enum value, so auto becomes auto_ and delete becomes delete_. The
// underscore belongs to the C++ name only: the table still holds "delete" as the text. Words that
// are special only in certain places, such as override, are valid names and are listed as plain
// getters.
#define TESSARIN_L10N_ID_getterKeyword(key) key##_
#define TESSARIN_L10N_ID_getterByText(key) key
// A key without an accessor still gets its enum value. Leaving it out would shift every later
// value by one, and the table, which has a row for each entry, would no longer line up with the
// enum.
#define TESSARIN_L10N_ID_byText(key) key
#define TESSARIN_L10N_ID_argument(key) key
#define TESSARIN_L10N_ID_plural(key) key
// Unread keys keep their value and row too, so messageKeyFor finds "about" like any other key.
#define TESSARIN_L10N_ID_unread(key) key
#define TESSARIN_L10N_ID_unreadArgument(key) key
// The C++ name of a key: the key itself, or key_ for a keyword.
#define TESSARIN_L10N_ID(kind, key) TESSARIN_L10N_ID_##kind(key)

// The values run from 0 without gaps, in list order: about is 0, accessControl 1, action 8, and
// zh_CN, the last, 545. Code relies on this when it casts between a value and a position in
// messageKeyInfos. Inserting or removing a key shifts every later one, so a number holds only for
// one build; store the key text instead. The enum is scoped, which keeps common words such as
// file, list and min out of the surrounding namespace.
enum class MessageKey : int {
// Every expansion ends in a comma, which an enum allows after its last entry. The key is passed on
// through further macros, so it is macro-expanded on the way: an object-like macro that has a
// key's name and is defined before this point would change the name of the enum value.
#define TESSARIN_L10N_ENUM_ENTRY(kind, key) TESSARIN_L10N_ID(kind, key),
    TESSARIN_L10N_KEYS(TESSARIN_L10N_ENUM_ENTRY)
#undef TESSARIN_L10N_ENUM_ENTRY
};

// The list's kind words with the difference in spelling dropped: there is no getterKeyword,
// because a keyword key is read just like a getter and differs only in its C++ name. The kind
// settles three things: the shape of the entry, whether a member exists and whether the key is
// meant for lookups by text.
enum class KeyKind { getter, getterByText, byText, argument, plural, unread, unreadArgument };

// What a catalogue entry of the key looks like.
enum class MessageShape { fixed, argument, plural };

// Reduces a kind to the form its catalogue entry takes. AppLocalizations asks for a message by key
// and shape together and treats an entry of another shape as missing, so moving a key to a kind of
// another shape also needs its entry changed in each catalogue.
constexpr MessageShape shapeOf(KeyKind kind) {
    switch (kind) {
        case KeyKind::argument:
        // Nothing reads these keys, but their texts still carry a slot for a value, so they share
        // the shape of the argument keys: selectedCountTitle gives argument, although it has no
        // member.
        case KeyKind::unreadArgument:
            return MessageShape::argument;
        case KeyKind::plural:
            return MessageShape::plural;
        // getter, getterByText, byText and unread end here. A kind added to the enum lands here
        // too, without a compiler error, so one with a slot or plural forms needs its own case
        // above.
        default:
            return MessageShape::fixed;
    }
}

// An accessor member exists for the key.
constexpr bool hasAccessor(KeyKind kind) {
    // Keyword keys are included, since their kind is getter. The test must agree with the member
    // macros in l10n.h, where byText, unread and unreadArgument expand to nothing; the compiler
    // does not compare the two.
    return kind == KeyKind::getter || kind == KeyKind::getterByText || kind == KeyKind::argument ||
           kind == KeyKind::plural;
}

// getterByText is true here and in hasAccessor, so the two tests overlap: rule passes both, direct
// only this one, add only the other, and about neither. Words looked up by text arrive at run
// time, so renaming such a key still compiles, and a lookup with the old word then gives back the
// word itself.
constexpr bool isReadByText(KeyKind kind) {
    return kind == KeyKind::byText || kind == KeyKind::getterByText;
}

// One row of the table, at the position given by the key's enum value. Both members can be
// constant-initialised, so the whole table is built at compile time and can be read during the
// static initialisation of any source file.
struct MessageKeyInfo {
    // A view of the string literal made from the key, which lives as long as the program, so
    // copies of the view stay valid. A keyword key stands here without the underscore it has in
    // C++.
    std::string_view key;
    KeyKind kind;
};

namespace l10n_detail {
// These constants turn each kind word of the list into a KeyKind. The table pastes the word after
// kind_ instead of writing it after KeyKind::, which would not compile for getterKeyword, as that
// is no value of the enum.
inline constexpr KeyKind kind_getter = KeyKind::getter;
// Two kind words meet in one value here: auto and delete get the same kind as add.
inline constexpr KeyKind kind_getterKeyword = KeyKind::getter;
inline constexpr KeyKind kind_getterByText = KeyKind::getterByText;
inline constexpr KeyKind kind_byText = KeyKind::byText;
inline constexpr KeyKind kind_argument = KeyKind::argument;
inline constexpr KeyKind kind_plural = KeyKind::plural;
inline constexpr KeyKind kind_unread = KeyKind::unread;
inline constexpr KeyKind kind_unreadArgument = KeyKind::unreadArgument;
}  // namespace l10n_detail

// The array's length and element type are deduced from the entries, so both follow the list. #key
// takes the word as written in the list, before any macro replacement, so MessageKey::auto_ has
// the text "auto". The rows come from the same list as the enum values, which is what makes
// indexing by a value right; an entry added by hand on one side would break that for the rows
// after it.
inline constexpr std::array messageKeyInfos{
#define TESSARIN_L10N_INFO_ENTRY(kind, key) MessageKeyInfo{#key, l10n_detail::kind_##kind},
    TESSARIN_L10N_KEYS(TESSARIN_L10N_INFO_ENTRY)
#undef TESSARIN_L10N_INFO_ENTRY
};

// Valid indexes run from 0 to one below this count, the range messageKeyFor loops over to build
// its hash.
inline constexpr std::size_t messageKeyCount = messageKeyInfos.size();
// Adding or removing a key stops the build here until the number is changed as well, so a line
// lost from the list by accident is noticed. Swapping one key for another keeps the count and
// passes.
static_assert(messageKeyCount == 546);

// Turns the value into an index with no range check, so the key must be one of the listed values;
// a number cast from elsewhere has to be at least 0 and below messageKeyCount. MessageKey::action,
// for example, is 8 and gives the row with "action" and getter. The reference points into the
// constant table and stays valid for the whole run.
constexpr const MessageKeyInfo& keyInfo(MessageKey key) {
    return messageKeyInfos[static_cast<std::size_t>(key)];
}

// Gives the key's text to Qt code without copying it. fixedText returns it as the last fallback
// when no catalogue has the entry, so a user then sees the key itself, such as "delete" for
// MessageKey::delete_.
inline QLatin1String keyText(MessageKey key) {
    const auto text = keyInfo(key).key;
    // The length goes along because a string_view does not promise a terminating zero. The keys
    // are plain ASCII, which Latin-1 holds unchanged, and the result points into the literal, so
    // it does not depend on the local view.
    return QLatin1String(text.data(), static_cast<qsizetype>(text.size()));
}

// The key whose text is the given word, if any (exact, case-sensitive).
std::optional<MessageKey> messageKeyFor(QStringView word);

}  // namespace tessarin
