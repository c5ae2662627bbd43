/*
 * Builds the network settings page from four row descriptions. The system proxy rows read and
 * write NetworkProps, while the TUN rows use the tun record inside PatchClashConfig, so the page
 * spans two providers. networkRows fixes the order and buildNetworkListView picks the widgets by
 * index to form two sections, so both must change together.
 */
#include "views/config/network_view.h"

#include "enum/enum_support.h"
#include "l10n/l10n.h"
#include "models/config.h"
#include "models/core_settings.h"
#include "pages/scaffold.h"
#include "providers/settings/settings_holders.h"
#include "widgets/list_rows.h"

#include <QScrollArea>

namespace tessarin {
namespace {

using NetworkHolder = std::remove_cv_t<decltype(networkSettingProvider)>;
using NetworkPatch = std::remove_cv_t<decltype(patchClashConfigProvider)>;

// Two parts are enough here, since these values sit directly in networkProps:
// networkPath("bypassDomain") gives networkProps, bypassDomain.
QStringList networkPath(const char* key) {
    return {QStringLiteral("networkProps"), QString::fromLatin1(key)};
}
// The tun record is nested in the core settings, so tunPath("stack") gives patchClashConfig, tun,
// stack.
QStringList tunPath(const char* key) {
    return {QStringLiteral("patchClashConfig"), QStringLiteral("tun"), QString::fromLatin1(key)};
}

}  // namespace

std::vector<SettingRow> networkRows(const AppLocalizations& l) {
    std::vector<SettingRow> rows;
    rows.push_back(switchRow(QStringLiteral("SystemProxyItem"), networkPath("systemProxy"),
                             RowLook{l.systemProxy(), l.systemProxyDesc(), {}},
                             SettingField<NetworkHolder, bool>{networkSettingProvider,
                                                         [](const NetworkProps& n) { return n.systemProxy; },
                                                         [](NetworkProps& n, const bool& v) { n.systemProxy = v; }}));
    // The writer stores the entries exactly as the row delivers them, without the trimmedEntries
    // step that the DNS lists use.
    rows.push_back(listRow(QStringLiteral("BypassDomainItem"), networkPath("bypassDomain"),
                           RowLook{l.bypassDomain(), l.bypassDomainDesc(), {}}, l.bypassDomain(),
                           SettingField<NetworkHolder, std::vector<std::string>>{
                               networkSettingProvider, [](const NetworkProps& n) { return n.bypassDomain; },
                               [](NetworkProps& n, const std::vector<std::string>& v) { n.bypassDomain = v; }}));
    // Shows the stored setting; when authorisation is refused the state layer
    // turns the stored value off again.
    rows.push_back(switchRow(QStringLiteral("TUNItem"), tunPath("enable"), RowLook{l.tun(), l.tunDesc(), {}},
                             SettingField<NetworkPatch, bool>{patchClashConfigProvider,
                                                       [](const PatchClashConfig& p) { return p.tun.enable; },
                                                       [](PatchClashConfig& p, const bool& v) { p.tun.enable = v; }}));
    // Choices and labels both come from the TunStack enumerators, so the labels are the enumerator
    // names and aren't translated.
    rows.push_back(optionsRow<NetworkPatch, TunStack>(
        QStringLiteral("TunStackItem"), tunPath("stack"), RowLook{l.stackMode(), std::nullopt, {}},
        SettingField<NetworkPatch, TunStack>{patchClashConfigProvider, [](const PatchClashConfig& p) { return p.tun.stack; },
                                      [](PatchClashConfig& p, const TunStack& v) { p.tun.stack = v; }},
        [] {
            const auto values = allValues<TunStack>();
            return std::vector<TunStack>(values.begin(), values.end());
        },
        [](const TunStack& s) { return QString::fromLatin1(enumName(s).data(), qsizetype(enumName(s).size())); }));
    return rows;
}

QWidget* buildNetworkListView(StateContainer& container) {
    const auto& l = currentAppLocalizations();
    // The indices below rely on one widget per row in the order of networkRows: 0 and 1 are the
    // system proxy and its bypass list, 2 and 3 the TUN switch and its stack. A fifth row would
    // not show up until it is added to a section here.
    const auto rows = buildRows(networkRows(l), container);
    std::vector<QWidget*> items;
    for (QWidget* w : generateSection({rows[0], rows[1]}, l.system())) items.push_back(w);
    for (QWidget* w : generateSection({rows[2], rows[3]}, l.options())) items.push_back(w);
    return generateListView(items);
}

QWidget* buildNetworkPage(StateContainer& container) {
    return makeBaseScaffold(currentAppLocalizations().network(), {}, buildNetworkListView(container));
}

}  // namespace tessarin
