/*
 * Describes the rows of the basic configuration page and binds each to the settings record it
 * edits. Most go through patchClashConfigProvider, while the test URL and the system DNS switch
 * use two other providers. generalRows lists the rows, and buildConfigPage builds them against a
 * container. Where a subtitle needs more than the stock row offers, the row's build function is
 * wrapped or replaced, and the new one watches the providers and rewrites the text.
 */
#include "views/config/config_view.h"

#include "common/text_ops.h"
#include "enum/enum_support.h"
#include "l10n/l10n.h"
#include "models/config.h"
#include "models/core_settings.h"
#include "pages/back_handling.h"
#include "pages/scaffold.h"
#include "providers/settings/settings_holders.h"
#include "views/config/port_dialog.h"
#include "widgets/list_rows.h"

#include <QScrollArea>

namespace tessarin {
namespace {

using ConfigPatch = std::remove_cv_t<decltype(patchClashConfigProvider)>;
using Ua = std::optional<std::string>;

// Offered after the remote agents, whether or not there are any. These texts are both the stored
// value and, when no remote choice has the same value, the label shown.
constexpr const char* kBuiltInAgents[] = {"clash-verge/v2.4.2", "ClashforWindows/0.19.23"};
constexpr std::int64_t kDefaultKeepAlive = 30;

// The source is optional; without one the list is empty and the callers fall back to the built-in
// agents and the default text. The row closures call this anew each time instead of keeping a
// copy, so they use what the source returns at that moment.
std::vector<UserAgentChoice> remoteAgents() {
    const auto& source = settingsServices().userAgents;
    return source ? source() : std::vector<UserAgentChoice>{};
}

QStringList patchPath(const char* key) {
    return {QStringLiteral("patchClashConfig"), QString::fromLatin1(key)};
}

// Binds a row to one member of the patch record. The getter returns a copy, and the setter changes
// that member alone, leaving the rest of the record as it was.
template <typename V>
SettingField<ConfigPatch, V> patchField(V PatchClashConfig::*member) {
    return {patchClashConfigProvider, [member](const PatchClashConfig& p) { return p.*member; },
            [member](PatchClashConfig& p, const V& v) { p.*member = v; }};
}

// A switch over a two-valued enumeration: on while it holds `on`.
template <typename V>
SettingField<ConfigPatch, bool> enumSwitch(V PatchClashConfig::*member, V on, V off) {
    // Reading compares with `on` alone, so a value other than `on` shows as off. Writing stores
    // one of the two given values: for findProcessMode, true stores always and false stores off.
    return {patchClashConfigProvider, [member, on](const PatchClashConfig& p) { return p.*member == on; },
            [member, on, off](PatchClashConfig& p, const bool& v) { p.*member = v ? on : off; }};
}

template <typename E>
QString nameOf(const E& value) {
    // The name is passed with its length, so the conversion does not depend on a terminating zero.
    const auto name = enumName(value);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

RowLook configLook(QString title, std::optional<QString> subtitle, const char* icon) {
    return RowLook{std::move(title), std::move(subtitle), QString::fromLatin1(icon)};
}

// The port row: a plain tap that opens the port dialog; the subtitle
// follows the mixed port.
SettingRow portRow(const AppLocalizations& l) {
    // The kind is open and the build function is left empty at first; it is set below because the
    // subtitle must follow a value, which a fixed RowLook cannot do.
    SettingRow row{QStringLiteral("PortItem"), patchPath("mixed-port"), SettingRowKind::open, {}};
    const RowLook rowLook = configLook(l.port(), std::nullopt, "adjust");
    row.build = [rowLook](StateContainer& container) {
        TileText* subtitle = nullptr;
        ListItemOptions options = detail::rowOptions(rowLook, &subtitle, true);
        QPointer<StateContainer> c(&container);
        // The tap handler goes into the options before the item exists, so it shares a slot that
        // is filled right after construction. The slot holds a QPointer: a tap after the item or
        // the container has gone finds null and returns.
        auto self = std::make_shared<QPointer<ListItem>>();
        options.onTap = [self, c] {
            if (!c || !*self) return;
            (void)showCommonDialog<bool>(self->data(), new PortDialog(*c));
        };
        auto* item = new ListItem(rowLook.title, std::move(options));
        *self = item;
        // Selects the port alone out of the patch record, since the subtitle shows nothing else. A
        // port of 7890 is shown as "7890", without digit grouping.
        container.watch(item, select(patchClashConfigProvider, [](const PatchClashConfig& p) { return p.mixedPort; }),
                        [subtitle](const std::int64_t& port) { subtitle->setText(QString::number(port)); });
        return item;
    };
    return row;
}

// The external controller switch; while open its subtitle also shows the
// loopback address and the secret the core is given.
SettingRow externalControllerRow(const AppLocalizations& l) {
    SettingRow row = switchRow(QStringLiteral("ExternalControllerItem"), patchPath("external-controller"),
                               configLook(l.externalController(), l.externalControllerDesc(), "api"),
                               enumSwitch(&PatchClashConfig::externalController, ExternalControllerStatus::open,
                                          ExternalControllerStatus::close));
    const QString description = l.externalControllerDesc();
    // The capture copies the stock build function before the assignment replaces it. Were
    // row.build called from inside instead, the new function would call itself without end. The
    // description is copied too, because the closure outlives the reference l.
    row.build = [base = row.build, description](StateContainer& container) {
        ListItem* item = base(container);
        auto* subtitle = qobject_cast<TileText*>(item->tile()->subtitle());
        // Without a TileText subtitle there is nothing to extend, so the stock row is returned as
        // it is.
        if (!subtitle) return item;
        QPointer<StateContainer> c(&container);
        // Both watches share this function, and each delivers only its own value, so it reads
        // status and secret afresh from the container. The text is rebuilt from the description
        // every time; appending to the current text would pile up lines. While closed, only the
        // description is left. While open, the address follows on a second line, and the secret is
        // added there if it is not empty.
        auto refresh = [subtitle, c, description] {
            if (!c) return;
            const bool open = c->read(patchClashConfigProvider).externalController == ExternalControllerStatus::open;
            const std::string secret = c->read(controllerSecretProvider).value;
            QString text = description;
            if (open) {
                const auto address = enumText(ExternalControllerStatus::open);
                text += QStringLiteral("\n") + QString::fromLatin1(address.data(), qsizetype(address.size()));
                if (!secret.empty()) text += QStringLiteral("  secret: ") + QString::fromStdString(secret);
            }
            subtitle->setText(text);
        };
        container.watch(item,
                        select(patchClashConfigProvider,
                               [](const PatchClashConfig& p) { return p.externalController; }),
                        [refresh](const ExternalControllerStatus&) { refresh(); });
        // The secret has a provider of its own, so the watch on the patch record would miss a
        // change to it.
        container.watch(item, select(controllerSecretProvider, [](const SecretText& s) { return s.value; }),
                        [refresh](const std::string&) { refresh(); });
        return item;
    };
    return row;
}

}  // namespace

// The first entry is the unset value, which stands for the default agent. Remote values follow in
// their order, then the built-in ones, and a repeated value keeps its first place. With no remote
// choices the result has three entries; if a remote choice already has "clash-verge/v2.4.2", that
// built-in is skipped.
std::vector<Ua> userAgentOptions(const std::vector<UserAgentChoice>& remote) {
    std::vector<Ua> out{std::nullopt};
    auto add = [&out](const std::string& value) {
        // Compares an optional with a string, so the unset entry never equals a value, not even an
        // empty one.
        for (const auto& o : out)
            if (o == value) return;
        out.emplace_back(value);
    };
    for (const auto& choice : remote) add(choice.value);
    for (const char* builtIn : kBuiltInAgents) add(builtIn);
    return out;
}

// The first remote choice gives its label to the unset value, so the order of the remote list
// matters.
QString defaultUserAgentLabel(const std::vector<UserAgentChoice>& remote) {
    if (!remote.empty()) return QString::fromStdString(remote.front().label);
    return currentAppLocalizations().defaultText();
}

// A value is looked up among the remote choices to find its label, and shown raw if none has it.
// So a stored built-in agent, or one since dropped from the remote list, still has a readable
// text. An unset value takes the default label, with a prefix only in the dialog, where it sits
// beside the explicit choices.
QString userAgentLabel(const std::vector<UserAgentChoice>& remote, const Ua& value, bool inDialog) {
    if (!value) {
        const QString label = defaultUserAgentLabel(remote);
        return inDialog ? QStringLiteral("默认：") + label : label;
    }
    for (const auto& choice : remote)
        if (choice.value == *value) return QString::fromStdString(choice.label);
    return QString::fromStdString(*value);
}

std::vector<SettingRow> generalRows(const AppLocalizations& l) {
    std::vector<SettingRow> rows;
    rows.push_back(optionsRow<ConfigPatch, LogLevel>(
        QStringLiteral("LogLevelItem"), patchPath("log-level"), configLook(l.logLevel(), std::nullopt, "info_outline"),
        patchField(&PatchClashConfig::logLevel),
        [] {
            const auto values = allValues<LogLevel>();
            return std::vector<LogLevel>(values.begin(), values.end());
        },
        [](const LogLevel& v) { return nameOf(v); }));

    // The subtitle names the stored agent; the dialog names none by the
    // default. Dismissing the dialog changes nothing.
    SettingRow ua = optionsRow<ConfigPatch, Ua>(
        QStringLiteral("UaItem"), patchPath("global-ua"), configLook(QStringLiteral("UA"), std::nullopt, "computer"),
        patchField(&PatchClashConfig::globalUa), [] { return userAgentOptions(remoteAgents()); },
        [](const Ua& v) { return userAgentLabel(remoteAgents(), v, true); });
    // Wraps the stock build as in externalControllerRow. The options row has one label function,
    // which is written for the dialog; this extra watch passes false to get the subtitle without
    // the prefix.
    ua.build = [base = ua.build](StateContainer& container) {
        ListItem* item = base(container);
        auto* subtitle = qobject_cast<TileText*>(item->tile()->subtitle());
        container.watch(item, select(patchClashConfigProvider, [](const PatchClashConfig& p) { return p.globalUa; }),
                        [subtitle](const Ua& v) {
                            if (subtitle) subtitle->setText(userAgentLabel(remoteAgents(), v, false));
                        });
        return item;
    };
    rows.push_back(std::move(ua));

    // Keep-alive is stored as a number but edited as text, so the limits are checked twice: the
    // validator explains a refusal to the user, and the setter below ignores what it cannot use.
    InputRowSpec keepAlive;
    const QString seconds = l.seconds();
    keepAlive.subtitle = [seconds](const QString& v) { return v + QStringLiteral(" ") + seconds; };
    keepAlive.suffix = seconds;
    keepAlive.resetValue = QString::number(kDefaultKeepAlive);
    const QString interval = l.interval();
    keepAlive.validator = [interval](const QString& text) -> std::optional<QString> {
        const auto& l10n = currentAppLocalizations();
        if (text.isEmpty()) return l10n.emptyTip(interval);
        bool ok = false;
        // Spaces around the number are allowed: " 45 " gives 45. Text of spaces alone passes the
        // empty check above but fails here, as do "abc", "1.5" and numbers too large for 64 bits.
        const qint64 value = text.trimmed().toLongLong(&ok);
        if (!ok) return l10n.numberTip(interval);
        // An interval of 0 or less would stop the core's keep-alive probes.
        if (value <= 0) return l10n.profileAutoUpdateIntervalInvalidValidationDesc();
        return std::nullopt;
    };
    rows.push_back(inputRow(QStringLiteral("KeepAliveIntervalItem"), patchPath("keep-alive-interval"),
                            configLook(l.keepAliveIntervalDesc(), std::nullopt, "timer"),
                            SettingField<ConfigPatch, QString>{
                                patchClashConfigProvider,
                                [](const PatchClashConfig& p) { return QString::number(p.keepAliveInterval); },
                                [](PatchClashConfig& p, const QString& v) {
                                    bool ok = false;
                                    const qint64 value = v.trimmed().toLongLong(&ok);
                                    // Text that does not parse to a positive number leaves the
                                    // stored interval unchanged; "0" keeps a previous 30.
                                    if (ok && value > 0) p.keepAliveInterval = value;
                                }},
                            keepAlive));

    InputRowSpec testUrl;
    testUrl.subtitle = [](const QString& v) { return v; };
    testUrl.resetValue = QString::fromLatin1(AppSettingProps::defaultTestUrl);
    const QString testUrlLabel = l.testUrl();
    // The closure keeps its own copy of the label but fetches the localizations when it runs, as l
    // may no longer be valid by then.
    testUrl.validator = [testUrlLabel](const QString& text) -> std::optional<QString> {
        const auto& l10n = currentAppLocalizations();
        if (text.isEmpty()) return l10n.emptyTip(testUrlLabel);
        if (!StringExtension::isUrl(text.toStdString())) return l10n.urlTip(testUrlLabel);
        return std::nullopt;
    };
    rows.push_back(inputRow(
        QStringLiteral("TestUrlItem"), {QStringLiteral("appSettingProps"), QStringLiteral("testUrl")},
        configLook(l.testUrl(), std::nullopt, "timeline"),
        SettingField<std::remove_cv_t<decltype(appSettingProvider)>, QString>{
            appSettingProvider, [](const AppSettingProps& a) { return QString::fromStdString(a.testUrl); },
            [](AppSettingProps& a, const QString& v) { a.testUrl = v.toStdString(); }},
        testUrl));

    rows.push_back(portRow(l));
    rows.push_back(mapRow(QStringLiteral("HostsItem"), patchPath("hosts"),
                          configLook(l.hosts(), l.hostsDesc(), "view_list"), l.hosts(),
                          patchField(&PatchClashConfig::hosts)));
    rows.push_back(switchRow(QStringLiteral("Ipv6Item"), patchPath("ipv6"),
                             configLook(QStringLiteral("IPv6"), l.ipv6Desc(), "water"), patchField(&PatchClashConfig::ipv6)));
    rows.push_back(switchRow(QStringLiteral("AllowLanItem"), patchPath("allow-lan"),
                             configLook(l.allowLan(), l.allowLanDesc(), "device_hub"),
                             patchField(&PatchClashConfig::allowLan)));
    rows.push_back(switchRow(QStringLiteral("UnifiedDelayItem"), patchPath("unified-delay"),
                             configLook(l.unifiedDelay(), l.unifiedDelayDesc(), "compress"),
                             patchField(&PatchClashConfig::unifiedDelay)));
    // This switch belongs to the network settings, so path and provider both differ from the
    // neighbouring rows and must be changed together.
    rows.push_back(switchRow(QStringLiteral("AppendSystemDNSItem"),
                             {QStringLiteral("networkProps"), QStringLiteral("appendSystemDns")},
                             configLook(l.appendSystemDns(), l.appendSystemDnsTip(), "dns"),
                             SettingField<std::remove_cv_t<decltype(networkSettingProvider)>, bool>{
                                 networkSettingProvider, [](const NetworkProps& n) { return n.appendSystemDns; },
                                 [](NetworkProps& n, const bool& v) { n.appendSystemDns = v; }}));
    rows.push_back(switchRow(QStringLiteral("FindProcessItem"), patchPath("find-process-mode"),
                             configLook(l.findProcessMode(), l.findProcessModeDesc(), "polymer"),
                             enumSwitch(&PatchClashConfig::findProcessMode, FindProcessMode::always,
                                        FindProcessMode::off)));
    rows.push_back(switchRow(QStringLiteral("TcpConcurrentItem"), patchPath("tcp-concurrent"),
                             configLook(l.tcpConcurrent(), l.tcpConcurrentDesc(), "double_arrow"),
                             patchField(&PatchClashConfig::tcpConcurrent)));
    // On means memconservative and off means standard, so the order of the two arguments decides
    // the meaning of the switch.
    rows.push_back(switchRow(QStringLiteral("GeodataLoaderItem"), patchPath("geodata-loader"),
                             configLook(l.geodataLoader(), l.geodataLoaderDesc(), "memory"),
                             enumSwitch(&PatchClashConfig::geodataLoader, GeodataLoader::memconservative,
                                        GeodataLoader::standard)));
    rows.push_back(externalControllerRow(l));
    return rows;
}

QWidget* buildConfigPage(StateContainer& container) {
    const auto& l = currentAppLocalizations();
    // The row texts are fetched here, once per build of the page; a page already built keeps the
    // texts it was given.
    return makeBaseScaffold(l.basicConfig(), {}, generateListView(buildRows(generalRows(l), container)));
}

}  // namespace tessarin
