#include "views/config/advanced_config_view.h"

#include "l10n/l10n.h"
#include "pages/scaffold.h"
#include "views/settings_services.h"
#include "views/config/dns_view.h"
#include "views/config/network_view.h"
#include "views/config/on_demand_view.h"
#include "views/config/setting_rows.h"
#include "widgets/list_rows.h"

#include <QPointer>
#include <QScrollArea>

namespace tessarin {

std::vector<ListItem*> advancedConfigRows(StateContainer& container) {
    const auto& l = currentAppLocalizations();
    QPointer<StateContainer> c(&container);
    auto page = [c](QWidget* (*build)(StateContainer&)) {
        return [c, build]() -> QWidget* { return c ? build(*c) : new QWidget(); };
    };
    std::vector<ListItem*> rows;
    rows.push_back(openRow(RowLook{l.network(), l.networkDesc(), QStringLiteral("vpn_key")}, page(buildNetworkPage)));
    rows.back()->setObjectName(QStringLiteral("NetworkItem"));
    rows.push_back(
        openRow(RowLook{l.onDemand(), l.onDemandDesc(), QStringLiteral("ssid_chart")}, page(buildOnDemandPage)));
    rows.back()->setObjectName(QStringLiteral("OnDemandItem"));
    rows.push_back(openRow(RowLook{QStringLiteral("DNS"), l.dnsDesc(), QStringLiteral("dns")}, page(buildDnsPage)));
    rows.back()->setObjectName(QStringLiteral("DnsItem"));
    const auto& services = settingsServices();
    if (services.addedRulesPage) {
        auto build = services.addedRulesPage;
        rows.push_back(openRow(RowLook{l.addedRules(), l.controlGlobalAddedRules(), QStringLiteral("library_books")},
                               [c, build]() -> QWidget* { return c ? build(*c) : new QWidget(); }));
        rows.back()->setObjectName(QStringLiteral("AddedRulesItem"));
    }
    if (services.scriptsPage) {
        auto build = services.scriptsPage;
        rows.push_back(openRow(RowLook{l.script(), l.overrideScript(), QStringLiteral("rocket")},
                               [c, build]() -> QWidget* { return c ? build(*c) : new QWidget(); }));
        rows.back()->setObjectName(QStringLiteral("ScriptItem"));
    }
    return rows;
}

QWidget* buildAdvancedConfigPage(StateContainer& container) {
    const auto rows = advancedConfigRows(container);
    return makeBaseScaffold(currentAppLocalizations().advancedConfig(), {},
                            generateListView(std::vector<QWidget*>(rows.begin(), rows.end())));
}

}  // namespace tessarin
