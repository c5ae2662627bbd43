// The row tables of the settings pages: each row's field, its place in the
// settings document, its default, and that a change through the row lands
// there and nowhere else.

#include "view_fixture.h"

#include "models/core_settings.h"
#include "pages/options_dialog.h"
#include "views/application_setting_view.h"
#include "views/config/config_view.h"
#include "views/config/dns_view.h"
#include "views/config/network_view.h"
#include "widgets/input_dialog.h"
#include "widgets/text_button.h"
#include "widgets/toggles.h"

#include <QScrollArea>

#include <algorithm>
#include <tuple>

namespace tessarin {
namespace {

using test::ViewTest;

// What one row is expected to be. The default is held as Json so that one equality check covers
// switches, texts, numbers, lists, maps and null alike; the path is the chain of keys from the
// root of the settings document down to the value.
struct Expected {
    const char* name;
    QStringList path;
    SettingRowKind kind;
    Json defaultValue;
};

using RowKind = SettingRowKind;

// Builds the path of a key in the DNS section: dns("enable") gives patchClashConfig, dns, enable.
// The override switch is stored at the root of the document, so its table entry spells the path
// out instead.
QStringList dns(const char* key) {
    return {"patchClashConfig", "dns", key};
}
// One level deeper than dns(): filter("geoip") gives patchClashConfig, dns, fallback-filter,
// geoip.
QStringList filter(const char* key) {
    return {"patchClashConfig", "dns", "fallback-filter", key};
}
QStringList patch(const char* key) {
    return {"patchClashConfig", key};
}
QStringList app(const char* key) {
    return {"appSettingProps", key};
}

// Two checks shared by the tables below. checkTable compares the declared rows with the untouched
// settings, so the tests call it before checkSwitches starts tapping.
class SettingTablesTest : public ViewTest {
protected:
    // Compares by position, so a row that moved fails just as a missing one does. The size is
    // asserted first because the loop uses one index for both lists; that assertion returns from
    // this helper only, and the calling test goes on.
    void checkTable(const std::vector<SettingRow>& rows, const std::vector<Expected>& expected) {
        ASSERT_EQ(rows.size(), expected.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(expected[i].name);
            EXPECT_EQ(rows[i].name, QString::fromLatin1(expected[i].name));
            EXPECT_EQ(rows[i].path, expected[i].path);
            EXPECT_EQ(rows[i].kind, expected[i].kind);
            // Looks the value up through the row's own path. A path that is misspelt the same way
            // in the row and in the table still fails here unless the default happens to match.
            EXPECT_EQ(at(rows[i].path), expected[i].defaultValue) << "default in the settings document";
        }
    }
    // Every switch row: a tap stores the negation at its path and changes
    // nothing else in the document.
    void checkSwitches(const std::vector<SettingRow>& rows) {
        // Works on the live settings, one row at a time. Rows of another kind are skipped, so a
        // table may be passed whole.
        for (const auto& row : rows) {
            if (row.kind != RowKind::switcher) continue;
            SCOPED_TRACE(row.name.toStdString());
            ListItem* item = show(row.build(c()));
            const Json before = c().read(configProvider).toJson();
            // A few switches store a text, such as "always", rather than a boolean. For those the
            // control's own state is the starting point, so the next assertion compares stored and
            // shown value for boolean rows only; the texts themselves are checked in
            // BasicConfigurationRows.
            const bool value = at(row.path).is_boolean() ? at(row.path).get<bool>() : item->switchControl()->value();
            ASSERT_EQ(item->switchControl()->value(), value);
            tapRow(item);
            EXPECT_EQ(item->switchControl()->value(), !value) << "the switch follows the stored value";
            Json after = c().read(configProvider).toJson();
            // Shows only that something in the document changed. That it was the right field
            // follows from the paths in checkTable and from the comparison after the second tap.
            EXPECT_NE(after, before);
            // Put the one field back: the rest of the document is untouched.
            tapRow(item);
            // Compares the whole document, not just the row's field: had the taps also written
            // some other field and left it changed, the two would differ here.
            EXPECT_EQ(c().read(configProvider).toJson(), before);
            // Removed before the next row is built, so that one row at a time follows the
            // settings.
            delete item;
        }
    }
};

TEST_F(SettingTablesTest, DnsRows) {
    const auto rows = dnsRows(currentAppLocalizations());
    // Runs first because it reads defaults. The order of the entries is the order in which dnsRows
    // must return them.
    checkTable(rows,
               {
                   {"OverrideItem", {"overrideDns"}, RowKind::switcher, false},
                   {"StatusItem", dns("enable"), RowKind::switcher, true},
                   {"ListenItem", dns("listen"), RowKind::input, "0.0.0.0:1053"},
                   {"UseHostsItem", dns("use-hosts"), RowKind::switcher, true},
                   {"UseSystemHostsItem", dns("use-system-hosts"), RowKind::switcher, true},
                   {"IPv6Item", dns("ipv6"), RowKind::switcher, true},
                   {"RespectRulesItem", dns("respect-rules"), RowKind::switcher, false},
                   {"PreferH3Item", dns("prefer-h3"), RowKind::switcher, false},
                   {"DnsModeItem", dns("enhanced-mode"), RowKind::options, "fake-ip"},
                   {"FakeIpRangeItem", dns("fake-ip-range"), RowKind::input, "198.18.0.1/16"},
                   {"FakeIpFilterItem", dns("fake-ip-filter"), RowKind::list,
                    Json::array({"*.lan", "localhost.ptlogin2.qq.com"})},
                   {"DefaultNameserverItem", dns("default-nameserver"), RowKind::list, Json::array({"223.5.5.5"})},
                   {"NameserverPolicyItem", dns("nameserver-policy"), RowKind::map,
                    Json{{"www.baidu.com", "114.114.114.114"},
                         {"+.internal.crop.com", "10.0.0.1"},
                         {"geosite:cn", "https://doh.pub/dns-query"}}},
                   {"NameserverItem", dns("nameserver"), RowKind::list,
                    Json::array({"https://doh.pub/dns-query", "https://dns.alidns.com/dns-query"})},
                   {"FallbackItem", dns("fallback"), RowKind::list, Json::array({"tls://8.8.4.4", "tls://1.1.1.1"})},
                   {"ProxyServerNameserverItem", dns("proxy-server-nameserver"), RowKind::list,
                    Json::array({"https://doh.pub/dns-query"})},
                   {"GeoipItem", filter("geoip"), RowKind::switcher, true},
                   {"GeoipCodeItem", filter("geoip-code"), RowKind::input, "CN"},
                   {"GeositeItem", filter("geosite"), RowKind::list, Json::array()},
                   {"IpcidrItem", filter("ipcidr"), RowKind::list, Json::array({"240.0.0.0/4"})},
                   {"DomainItem", filter("domain"), RowKind::list,
                    Json::array({"+.google.com", "+.facebook.com", "+.youtube.com"})},
               });
    // The fake-IP filter starts with "*.lan"; the policy has three entries, geosite:cn last,
    // sending it to the first nameserver.
    EXPECT_EQ(at(dns("fake-ip-filter"))[0], "*.lan");
    // Kept in a local so that begin() and end() below belong to the same object, whatever at()
    // returns.
    const Json policy = at(dns("nameserver-policy"));
    ASSERT_EQ(policy.size(), 3u);
    std::vector<std::string> keys;
    for (auto it = policy.begin(); it != policy.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"www.baidu.com", "+.internal.crop.com", "geosite:cn"}));
    EXPECT_EQ(policy["geosite:cn"], at(dns("nameserver"))[0]);
    // rfind with position 0 can match only at the very start, so a result of 0 means the pattern
    // begins with "+.".
    for (const Json& pattern : at(filter("domain"))) EXPECT_EQ(pattern.get<std::string>().rfind("+.", 0), 0u);
    checkSwitches(rows);
}

// The absence of a VPN row is proved by the exact list: checkTable accepts four rows and no more,
// and the titles of the built page are compared in full.
TEST_F(SettingTablesTest, NetworkRowsAndNoVpnRow) {
    const auto rows = networkRows(currentAppLocalizations());
    // Taken from the document itself, so the table entry for this row checks name, path and kind
    // but cannot vouch for the default. The size, count and index checks after the table do that.
    Json bypass = at({"networkProps", "bypassDomain"});
    checkTable(rows, {
                         {"SystemProxyItem", {"networkProps", "systemProxy"}, RowKind::switcher, true},
                         {"BypassDomainItem", {"networkProps", "bypassDomain"}, RowKind::list, bypass},
                         {"TUNItem", {"patchClashConfig", "tun", "enable"}, RowKind::switcher, false},
                         {"TunStackItem", {"patchClashConfig", "tun", "stack"}, RowKind::options, "mixed"},
                     });
    // The stored default list stays as written: 17 entries with one "172.2*".
    ASSERT_EQ(bypass.size(), 17u);
    EXPECT_EQ(std::count(bypass.begin(), bypass.end(), Json("172.2*")), 1);
    EXPECT_EQ(bypass[5], "localhost");
    // The last of the 17 entries; the size assertion above keeps the index in range.
    EXPECT_EQ(bypass[16], "192.168.*");
    checkSwitches(rows);

    // Builds the real page as well, to show that it holds the same rows as the table. The titles
    // are gathered from the object tree, in tree order, and the cast relies on each row's title
    // being a TileText.
    auto* page = show(buildNetworkListView(c()));
    QStringList titles;
    for (auto* item : page->findChildren<ListItem*>())
        titles << static_cast<TileText*>(item->tile()->title())->text();
    EXPECT_EQ(titles, (QStringList{"System proxy", "Bypass domain", "TUN", "Stack mode"}));
}

// All nine rows are boolean switches under appSettingProps, so checkSwitches taps the whole table
// and compares each control with its stored boolean.
TEST_F(SettingTablesTest, ApplicationRows) {
    const auto rows = applicationSettingRows(currentAppLocalizations());
    checkTable(rows, {
                         {"MinimizeItem", app("minimizeOnExit"), RowKind::switcher, true},
                         {"AutoLaunchItem", app("autoLaunch"), RowKind::switcher, false},
                         {"SilentLaunchItem", app("silentLaunch"), RowKind::switcher, false},
                         {"AutoRunItem", app("autoRun"), RowKind::switcher, false},
                         {"AnimateTabItem", app("isAnimateToPage"), RowKind::switcher, true},
                         {"OpenLogsItem", app("openLogs"), RowKind::switcher, false},
                         {"CloseConnectionsItem", app("closeConnections"), RowKind::switcher, true},
                         {"UsageItem", app("onlyStatisticsProxy"), RowKind::switcher, false},
                         {"AutoCheckUpdateItem", app("autoCheckUpdate"), RowKind::switcher, true},
                     });
    checkSwitches(rows);
}

// One page whose rows write to three places: patchClashConfig, appSettingProps and networkProps.
// The nullptr default stands for JSON null, meaning that no value is chosen.
TEST_F(SettingTablesTest, BasicConfigurationRows) {
    const auto rows = generalRows(currentAppLocalizations());
    checkTable(rows, {
                         {"LogLevelItem", patch("log-level"), RowKind::options, "error"},
                         {"UaItem", patch("global-ua"), RowKind::options, nullptr},
                         {"KeepAliveIntervalItem", patch("keep-alive-interval"), RowKind::input, 30},
                         {"TestUrlItem", app("testUrl"), RowKind::input, AppSettingProps::defaultTestUrl},
                         {"PortItem", patch("mixed-port"), RowKind::open, 7890},
                         {"HostsItem", patch("hosts"), RowKind::map, Json::object()},
                         {"Ipv6Item", patch("ipv6"), RowKind::switcher, true},
                         {"AllowLanItem", patch("allow-lan"), RowKind::switcher, false},
                         {"UnifiedDelayItem", patch("unified-delay"), RowKind::switcher, true},
                         {"AppendSystemDNSItem", {"networkProps", "appendSystemDns"}, RowKind::switcher, false},
                         {"FindProcessItem", patch("find-process-mode"), RowKind::switcher, "always"},
                         {"TcpConcurrentItem", patch("tcp-concurrent"), RowKind::switcher, true},
                         {"GeodataLoaderItem", patch("geodata-loader"), RowKind::switcher, "memconservative"},
                         {"ExternalControllerItem", patch("external-controller"), RowKind::switcher, ""},
                     });
    checkSwitches(rows);

    // The enumeration switches store their two texts.
    const std::vector<std::tuple<std::size_t, Json, Json>> twoValued{
        {10, "always", "off"}, {12, "memconservative", "standard"}, {13, "", "127.0.0.1:9090"}};
    // The numbers are zero-based positions in the table above: 10 is FindProcessItem, 12
    // GeodataLoaderItem, 13 ExternalControllerItem. Adding or moving a row before them means
    // changing them too. Here "on" is the text stored before the tap and "off" the one stored
    // after it.
    for (const auto& [index, on, off] : twoValued) {
        ListItem* item = show(rows[index].build(c()));
        EXPECT_EQ(at(rows[index].path), on);
        tapRow(item);
        EXPECT_EQ(at(rows[index].path), off);
        // The second tap goes back to the default, so the next row starts from unchanged settings.
        tapRow(item);
        delete item;
    }
}

}  // namespace
}  // namespace tessarin
