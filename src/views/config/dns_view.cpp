/*
 * Builds the DNS settings page from a flat list of row descriptions. Each row joins a key path to
 * a field, a reader and a writer for one stored value, so an edit leaves the neighbouring settings
 * alone. dnsRows fixes the order, and buildDnsListView cuts the built widgets into groups by
 * index, so the two must change together. The page's reset button asks for confirmation, then puts
 * a default DNS record in place of the stored one.
 */
#include "views/config/dns_view.h"

#include "enum/enum_support.h"
#include "l10n/l10n.h"
#include "models/core_settings.h"
#include "pages/scaffold.h"
#include "providers/settings/settings_holders.h"
#include "widgets/buttons.h"
#include "widgets/list_rows.h"
#include "widgets/message_dialog.h"

#include <QCoreApplication>
#include <QScrollArea>

namespace tessarin {
namespace {

using DnsPatch = std::remove_cv_t<decltype(patchClashConfigProvider)>;

// Names a value by its place in the settings tree: dnsPath("use-hosts") gives patchClashConfig,
// dns, use-hosts. The last part is the stored key, which can be spelt differently from the C++
// member, here useHosts.
QStringList dnsPath(const char* key) {
    return {QStringLiteral("patchClashConfig"), QStringLiteral("dns"), QString::fromLatin1(key)};
}
// One level deeper than dnsPath: filterPath("geoip-code") gives patchClashConfig, dns,
// fallback-filter, geoip-code.
QStringList filterPath(const char* key) {
    return {QStringLiteral("patchClashConfig"), QStringLiteral("dns"), QStringLiteral("fallback-filter"),
            QString::fromLatin1(key)};
}

// Turns a member pointer into a reader and a writer. Both lambdas capture the pointer by value,
// since they outlive this call. The reader returns a copy; the writer assigns that one member and
// leaves the rest of the PatchClashConfig as it was.
template <typename V>
SettingField<DnsPatch, V> dnsField(V Dns::*member) {
    return {patchClashConfigProvider, [member](const PatchClashConfig& p) { return p.dns.*member; },
            [member](PatchClashConfig& p, const V& v) { p.dns.*member = v; }};
}
// FallbackFilter is a class of its own inside Dns, so its member pointers don't fit dnsField and
// need this second helper.
template <typename V>
SettingField<DnsPatch, V> filterField(V FallbackFilter::*member) {
    return {patchClashConfigProvider, [member](const PatchClashConfig& p) { return p.dns.fallbackFilter.*member; },
            [member](PatchClashConfig& p, const V& v) { p.dns.fallbackFilter.*member = v; }};
}

// Text fields: a text of blanks is refused and the stored text is trimmed.
SettingField<DnsPatch, QString> textField(std::string Dns::*member) {
    return {patchClashConfigProvider,
            [member](const PatchClashConfig& p) { return QString::fromStdString(p.dns.*member); },
            [member](PatchClashConfig& p, const QString& v) { p.dns.*member = v.trimmed().toStdString(); }};
}
SettingField<DnsPatch, QString> filterTextField(std::string FallbackFilter::*member) {
    return {patchClashConfigProvider,
            [member](const PatchClashConfig& p) { return QString::fromStdString(p.dns.fallbackFilter.*member); },
            [member](PatchClashConfig& p, const QString& v) {
                p.dns.fallbackFilter.*member = v.trimmed().toStdString();
            }};
}
// The entries go through trimmedEntries on writing; the reader returns the list just as it is
// stored.
SettingField<DnsPatch, std::vector<std::string>> listField(std::vector<std::string> Dns::*member) {
    return {patchClashConfigProvider, [member](const PatchClashConfig& p) { return p.dns.*member; },
            [member](PatchClashConfig& p, const std::vector<std::string>& v) { p.dns.*member = trimmedEntries(v); }};
}
SettingField<DnsPatch, std::vector<std::string>> filterListField(std::vector<std::string> FallbackFilter::*member) {
    return {patchClashConfigProvider, [member](const PatchClashConfig& p) { return p.dns.fallbackFilter.*member; },
            [member](PatchClashConfig& p, const std::vector<std::string>& v) {
                p.dns.fallbackFilter.*member = trimmedEntries(v);
            }};
}

// Works together with textField and filterTextField: the validator refuses a text that trims to
// nothing, and those writers do the trimming. So "  " is refused, while " CN " passes and is
// stored as "CN". A nullopt result means the text is accepted. The label is captured by value
// because the validator runs after this call has returned.
InputRowSpec notBlank(const QString& label) {
    InputRowSpec spec;
    spec.subtitle = [](const QString& v) { return v; };
    spec.validator = [label](const QString& text) -> std::optional<QString> {
        if (text.trimmed().isEmpty()) return currentAppLocalizations().emptyTip(label);
        return std::nullopt;
    };
    return spec;
}

RowLook dnsLook(QString title, std::optional<QString> subtitle = std::nullopt) {
    return RowLook{std::move(title), std::move(subtitle), {}};
}

// The length is passed along with the pointer, so the conversion doesn't rely on a terminating
// zero after the name.
QString modeName(const DnsMode& mode) {
    return QString::fromLatin1(enumName(mode).data(), qsizetype(enumName(mode).size()));
}

}  // namespace

// The index of a row matters: 0 is the override switch, 1 to 15 are the options, 16 to 20 the
// fallback filter. Adding, removing or moving a row across these borders means changing the
// offsets in buildDnsListView too.
std::vector<SettingRow> dnsRows(const AppLocalizations& l) {
    std::vector<SettingRow> rows;
    // The stored value is the bool itself, held by its own provider outside PatchClashConfig.
    // Hence the path has a single part, and a reset of the DNS record doesn't touch this switch.
    rows.push_back(switchRow(QStringLiteral("OverrideItem"), {QStringLiteral("overrideDns")},
                             dnsLook(l.overrideDns(), l.overrideDnsDesc()),
                             SettingField<std::remove_cv_t<decltype(overrideDnsProvider)>, bool>{
                                 overrideDnsProvider, [](const bool& v) { return v; },
                                 [](bool& stored, const bool& v) { stored = v; }}));
    rows.push_back(switchRow(QStringLiteral("StatusItem"), dnsPath("enable"), dnsLook(l.status(), l.statusDesc()),
                             dnsField(&Dns::enable)));
    rows.push_back(inputRow(QStringLiteral("ListenItem"), dnsPath("listen"), dnsLook(l.listen()),
                            textField(&Dns::listen), notBlank(l.listen())));
    rows.push_back(switchRow(QStringLiteral("UseHostsItem"), dnsPath("use-hosts"), dnsLook(l.useHosts()),
                             dnsField(&Dns::useHosts)));
    rows.push_back(switchRow(QStringLiteral("UseSystemHostsItem"), dnsPath("use-system-hosts"),
                             dnsLook(l.useSystemHosts()), dnsField(&Dns::useSystemHosts)));
    rows.push_back(
        switchRow(QStringLiteral("IPv6Item"), dnsPath("ipv6"), dnsLook(QStringLiteral("IPv6")), dnsField(&Dns::ipv6)));
    rows.push_back(switchRow(QStringLiteral("RespectRulesItem"), dnsPath("respect-rules"),
                             dnsLook(l.respectRules(), l.respectRulesDesc()), dnsField(&Dns::respectRules)));
    rows.push_back(switchRow(QStringLiteral("PreferH3Item"), dnsPath("prefer-h3"),
                             dnsLook(QStringLiteral("PreferH3"), l.preferH3Desc()), dnsField(&Dns::preferH3)));
    // The choices come from allValues and their labels from the enumerator names, so this row
    // holds no list of modes that would have to be kept in step with DnsMode.
    rows.push_back(optionsRow<DnsPatch, DnsMode>(
        QStringLiteral("DnsModeItem"), dnsPath("enhanced-mode"), dnsLook(l.dnsMode()), dnsField(&Dns::enhancedMode),
        [] {
            const auto values = allValues<DnsMode>();
            return std::vector<DnsMode>(values.begin(), values.end());
        },
        modeName));
    rows.push_back(inputRow(QStringLiteral("FakeIpRangeItem"), dnsPath("fake-ip-range"), dnsLook(l.fakeipRange()),
                            textField(&Dns::fakeIpRange), notBlank(l.fakeipRange())));
    rows.push_back(listRow(QStringLiteral("FakeIpFilterItem"), dnsPath("fake-ip-filter"), dnsLook(l.fakeipFilter()),
                           l.fakeipFilter(), listField(&Dns::fakeIpFilter), true));
    rows.push_back(listRow(QStringLiteral("DefaultNameserverItem"), dnsPath("default-nameserver"),
                           dnsLook(l.defaultNameserver(), l.defaultNameserverDesc()), l.defaultNameserver(),
                           listField(&Dns::defaultNameserver), true));
    // The field is written out here because listField takes vectors, while this member is an
    // ordered map.
    rows.push_back(mapRow(QStringLiteral("NameserverPolicyItem"), dnsPath("nameserver-policy"),
                          dnsLook(l.nameserverPolicy(), l.nameserverPolicyDesc()), l.nameserverPolicy(),
                          SettingField<DnsPatch, OrderedMap<std::string>>{
                              patchClashConfigProvider,
                              [](const PatchClashConfig& p) { return p.dns.nameserverPolicy; },
                              [](PatchClashConfig& p, const OrderedMap<std::string>& v) {
                                  p.dns.nameserverPolicy = trimmedEntries(v);
                              }},
                          true));
    rows.push_back(listRow(QStringLiteral("NameserverItem"), dnsPath("nameserver"),
                           dnsLook(l.nameserver(), l.nameserverDesc()), l.nameserver(), listField(&Dns::nameserver), true));
    rows.push_back(listRow(QStringLiteral("FallbackItem"), dnsPath("fallback"), dnsLook(l.fallback(), l.fallbackDesc()),
                           l.fallback(), listField(&Dns::fallback), true));
    rows.push_back(listRow(QStringLiteral("ProxyServerNameserverItem"), dnsPath("proxy-server-nameserver"),
                           dnsLook(l.proxyNameserver(), l.proxyNameserverDesc()), l.proxyNameserver(),
                           listField(&Dns::proxyServerNameserver), true));
    // Index 16, the first fallback-filter row. From here on the filter helpers are used, because
    // the values sit one record deeper.
    rows.push_back(switchRow(QStringLiteral("GeoipItem"), filterPath("geoip"), dnsLook(QStringLiteral("Geoip")),
                             filterField(&FallbackFilter::geoip)));
    rows.push_back(inputRow(QStringLiteral("GeoipCodeItem"), filterPath("geoip-code"), dnsLook(l.geoipCode()),
                            filterTextField(&FallbackFilter::geoipCode), notBlank(l.geoipCode())));
    rows.push_back(listRow(QStringLiteral("GeositeItem"), filterPath("geosite"), dnsLook(QStringLiteral("Geosite")),
                           QStringLiteral("Geosite"), filterListField(&FallbackFilter::geosite), true));
    rows.push_back(listRow(QStringLiteral("IpcidrItem"), filterPath("ipcidr"), dnsLook(l.ipcidr()), l.ipcidr(),
                           filterListField(&FallbackFilter::ipcidr), true));
    rows.push_back(listRow(QStringLiteral("DomainItem"), filterPath("domain"), dnsLook(l.domain()), l.domain(),
                           filterListField(&FallbackFilter::domain), true));
    return rows;
}

QWidget* buildDnsListView(StateContainer& container) {
    const auto& l = currentAppLocalizations();
    const auto rows = buildRows(dnsRows(l), container);
    std::vector<QWidget*> items{rows[0]};
    // The end iterator is exclusive, so this takes indices 1 to 15. The filter group starts at 16
    // and runs to the end, and row 0 stays above both sections without a title.
    const std::vector<QWidget*> options(rows.begin() + 1, rows.begin() + 16);
    const std::vector<QWidget*> filter(rows.begin() + 16, rows.end());
    for (QWidget* w : generateSection(options, l.options())) items.push_back(w);
    for (QWidget* w : generateSection(filter, l.fallbackFilter())) items.push_back(w);
    return generateListView(items);
}

// Returns a future at once; the record changes later, when the dialog is answered. The
// continuation runs in the application object's thread.
QFuture<bool> requestDnsReset(QWidget* context, StateContainer& container) {
    const auto& l = currentAppLocalizations();
    // The container may be destroyed while the dialog is open. The QPointer then reads null and
    // the result is false.
    QPointer<StateContainer> c(&container);
    return showMessage(context, l.resetTip(), l.reset())
        .then(QCoreApplication::instance(), [c](std::optional<bool> confirmed) {
            // An empty optional also differs from true, so closing the dialog without an answer
            // changes nothing.
            if (confirmed != true || !c) return false;
            // Changes a copy and replaces dns alone, so other members such as tun keep their
            // values. The fallback filter is part of Dns and goes back to its defaults with it.
            c->holder(patchClashConfigProvider).update([](const PatchClashConfig& p) {
                PatchClashConfig next = p;
                next.dns = Dns{};
                return next;
            });
            return true;
        });
}

QWidget* buildDnsPage(StateContainer& container) {
    auto* reset = new CommonIconButton(IconButtonRole::standard, QStringLiteral("replay"));
    reset->setToolTip(currentAppLocalizations().reset());
    QPointer<StateContainer> c(&container);
    // The button is the context object, so the connection ends with it. Dropping the returned
    // future doesn't cancel the pending continuation.
    QObject::connect(reset, &QAbstractButton::clicked, reset, [reset, c] {
        if (c) (void)requestDnsReset(reset, *c);
    });
    return makeBaseScaffold(QStringLiteral("DNS"), {reset}, buildDnsListView(container));
}

}  // namespace tessarin
