/*
 * Builds the application settings page as a table of switches, each bound to one bool of
 * AppSettingProps through appSettingProvider. applicationSettingRows describes the rows, with
 * appSwitch filling in the parts they share, and buildApplicationSettingPage turns the
 * descriptions into widgets against a container. A description carries no value itself, only the
 * getter and setter that reach the record.
 */
#include "views/application_setting_view.h"

#include "l10n/l10n.h"
#include "models/config.h"
#include "pages/scaffold.h"
#include "providers/settings/settings_holders.h"
#include "widgets/list_rows.h"

#include <QScrollArea>

namespace tessarin {
namespace {

// The member pointer lets one function serve all the rows: getter and setter both go through it,
// so a row reads and writes the same bool. The key is a separate string that the compiler cannot
// check against the member, so a new row must keep the two in step.
SettingRow appSwitch(const char* name, const char* key, QString title, QString subtitle,
                     bool AppSettingProps::*member) {
    return switchRow(QString::fromLatin1(name), {QStringLiteral("appSettingProps"), QString::fromLatin1(key)},
                     RowLook{std::move(title), std::move(subtitle), {}},
                     SettingField<std::remove_cv_t<decltype(appSettingProvider)>, bool>{
                         appSettingProvider, [member](const AppSettingProps& a) { return a.*member; },
                         [member](AppSettingProps& a, const bool& v) { a.*member = v; }});
}

}  // namespace

std::vector<SettingRow> applicationSettingRows(const AppLocalizations& l) {
    // The rows reach the list in this order. Name, key and texts need not match: UsageItem, for
    // one, switches onlyStatisticsProxy.
    return {
        appSwitch("MinimizeItem", "minimizeOnExit", l.minimizeOnExit(), l.minimizeOnExitDesc(),
                  &AppSettingProps::minimizeOnExit),
        appSwitch("AutoLaunchItem", "autoLaunch", l.autoLaunch(), l.autoLaunchDesc(), &AppSettingProps::autoLaunch),
        appSwitch("SilentLaunchItem", "silentLaunch", l.silentLaunch(), l.silentLaunchDesc(),
                  &AppSettingProps::silentLaunch),
        appSwitch("AutoRunItem", "autoRun", l.autoRun(), l.autoRunDesc(), &AppSettingProps::autoRun),
        appSwitch("AnimateTabItem", "isAnimateToPage", l.tabAnimation(), l.tabAnimationDesc(),
                  &AppSettingProps::isAnimateToPage),
        appSwitch("OpenLogsItem", "openLogs", l.logcat(), l.logcatDesc(), &AppSettingProps::openLogs),
        appSwitch("CloseConnectionsItem", "closeConnections", l.autoCloseConnections(), l.autoCloseConnectionsDesc(),
                  &AppSettingProps::closeConnections),
        appSwitch("UsageItem", "onlyStatisticsProxy", l.onlyStatisticsProxy(), l.onlyStatisticsProxyDesc(),
                  &AppSettingProps::onlyStatisticsProxy),
        appSwitch("AutoCheckUpdateItem", "autoCheckUpdate", l.autoCheckUpdate(), l.autoCheckUpdateDesc(),
                  &AppSettingProps::autoCheckUpdate),
    };
}

QWidget* buildApplicationSettingPage(StateContainer& container) {
    const auto& l = currentAppLocalizations();
    return makeBaseScaffold(l.application(), {},
                            generateListView(buildRows(applicationSettingRows(l), container)));
}

}  // namespace tessarin
