/*
 * Builds a list of five rows that lead to further configuration pages. Three pages come from
 * functions named here, the other two from optional builders in settingsServices. Pages are handed
 * over as factories, not as widgets, and these closures outlive advancedConfigRows, so they hold
 * the container only through a QPointer.
 */
#include "views/config/advanced_config_view.h"

#include "l10n/l10n.h"
#include "pages/scaffold.h"
#include "views/settings_services.h"
#include "views/config/dns_view.h"
#include "views/config/network_view.h"
#include "views/config/on_demand_view.h"
#include "views/config/setting_rows.h"
#include "widgets/list_rows.h"
#include "widgets/list_tile.h"

#include <QPointer>
#include <QScrollArea>

namespace tessarin {

std::vector<ListItem*> advancedConfigRows(StateContainer& container) {
    const auto& l = currentAppLocalizations();
    QPointer<StateContainer> c(&container);
    // Wraps a plain function as a page factory. Once the container is gone the factory returns a
    // blank widget, so its caller still gets a valid pointer.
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
    // Added rules and scripts open the pages their branches register; until
    // then the rows are shown and do nothing.
    const auto& services = settingsServices();
    // The builder is tested once, when the row is made, so one registered later takes effect only
    // after the rows are built again. An unset builder gives a ListItem with the same look but no
    // opener.
    auto pageRow = [c](const RowLook& look, std::function<QWidget*(StateContainer&)> build) -> ListItem* {
        if (build)
            return openRow(look, [c, build]() -> QWidget* { return c ? build(*c) : new QWidget(); });
        TileText* subtitle = nullptr;
        return new ListItem(look.title, detail::rowOptions(look, &subtitle, false));
    };
    rows.push_back(pageRow(RowLook{l.addedRules(), l.controlGlobalAddedRules(), QStringLiteral("library_books")},
                           services.addedRulesPage));
    rows.back()->setObjectName(QStringLiteral("AddedRulesItem"));
    rows.push_back(pageRow(RowLook{l.script(), l.overrideScript(), QStringLiteral("rocket")}, services.scriptsPage));
    rows.back()->setObjectName(QStringLiteral("ScriptItem"));
    return rows;
}

QWidget* buildAdvancedConfigPage(StateContainer& container) {
    const auto rows = advancedConfigRows(container);
    // A vector of ListItem* does not convert to one of QWidget*, so the pointers are copied into a
    // new vector.
    return makeBaseScaffold(currentAppLocalizations().advancedConfig(), {},
                            generateListView(std::vector<QWidget*>(rows.begin(), rows.end())));
}

}  // namespace tessarin
