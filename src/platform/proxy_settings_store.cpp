/*
 * Translates a port and a bypass list into key and value texts for GNOME or KDE, and reads or
 * writes a single key by running that desktop's command-line tool. The keys that proxyValues hands
 * out are the ones read and write take, and a value that was read can go back to write as it is.
 * An empty Value means an unset key, which write turns into a reset or a deletion. Both classes
 * hold the command runner by reference, so it has to outlive them.
 */
#include "platform/proxy_settings_store.h"

#include "platform/proxy_bypass.h"

namespace tessarin {

namespace {

const QString kProxySchema = QStringLiteral("org.gnome.system.proxy");

QString gnomeKey(const QString& schema, const QString& key) { return schema + QLatin1Char(' ') + key; }

const QStringList kKdeFile{QStringLiteral("--file"), QStringLiteral("kioslaverc"), QStringLiteral("--group"),
                           QStringLiteral("Proxy Settings"), QStringLiteral("--key")};

// What kreadconfig5 prints for an absent key; no real value looks like it.
const QString kKdeUnset = QStringLiteral("\u0001unset\u0001");

}  // namespace

GnomeProxySettings::GnomeProxySettings(CommandRunner& runner, QString gsettings)
    : runner_(runner), gsettings_(std::move(gsettings)) {}

// Backslashes are doubled before quotes are escaped; in the other order the backslash put before a
// quote would itself be doubled. The text a'b becomes 'a\'b', outer quotes included.
QString GnomeProxySettings::variantString(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString GnomeProxySettings::variantStringArray(const QStringList& texts) {
    // An empty array shows no element type, so the GVariant text has to name it.
    if (texts.isEmpty()) return QStringLiteral("@as []");
    QStringList items;
    for (const QString& text : texts) items << variantString(text);
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

ProxySettingsStore::Values GnomeProxySettings::proxyValues(int port, const QStringList& bypass) const {
    const QString host = variantString(QStringLiteral("127.0.0.1"));
    const QString portText = QString::number(port);
    Values values;
    for (const char* child : {"http", "https", "socks"}) {
        const QString schema = kProxySchema + QLatin1Char('.') + QLatin1String(child);
        values.emplace_back(gnomeKey(schema, QStringLiteral("host")), host);
        values.emplace_back(gnomeKey(schema, QStringLiteral("port")), portText);
    }
    values.emplace_back(gnomeKey(kProxySchema, QStringLiteral("ignore-hosts")),
                        variantStringArray(gnomeBypassPatterns(bypass)));
    values.emplace_back(gnomeKey(kProxySchema, QStringLiteral("mode")), variantString(QStringLiteral("manual")));
    return values;
}

bool GnomeProxySettings::read(const QString& key, Value& value) {
    // The key splits at its space into the two arguments gsettings expects:
    // "org.gnome.system.proxy mode" runs as get org.gnome.system.proxy mode.
    const QStringList parts = key.split(QLatin1Char(' '));
    const CommandResult result = runner_.run(gsettings_, QStringList{QStringLiteral("get")} + parts);
    if (!result.ok()) return false;
    // A successful read leaves a text here and not an empty Value, since gsettings answers with
    // the schema's default for a key nobody set.
    value = result.output.trimmed();
    return true;
}

bool GnomeProxySettings::write(const QString& key, const Value& value) {
    QStringList arguments{value ? QStringLiteral("set") : QStringLiteral("reset")};
    arguments += key.split(QLatin1Char(' '));
    if (value) arguments << *value;
    return runner_.run(gsettings_, arguments).ok();
}

KdeProxySettings::KdeProxySettings(CommandRunner& runner) : runner_(runner) {}

ProxySettingsStore::Values KdeProxySettings::proxyValues(int port, const QStringList& bypass) const {
    // KDE writes a proxy as "scheme://host port"; type 1 is "manual".
    const QString http = QStringLiteral("http://127.0.0.1 %1").arg(port);
    return {
        {QStringLiteral("httpProxy"), http},
        {QStringLiteral("httpsProxy"), http},
        {QStringLiteral("socksProxy"), QStringLiteral("socks://127.0.0.1 %1").arg(port)},
        {QStringLiteral("NoProxyFor"), bypass.join(QLatin1Char(','))},
        {QStringLiteral("ReversedException"), QStringLiteral("false")},
        {QStringLiteral("ProxyType"), QStringLiteral("1")},
    };
}

bool KdeProxySettings::read(const QString& key, Value& value) {
    const CommandResult result =
        runner_.run(QStringLiteral("kreadconfig5"), kKdeFile + QStringList{key, QStringLiteral("--default"), kKdeUnset});
    if (!result.ok()) return false;
    QString text = result.output;
    // Only the line end added by the tool goes; other blanks belong to the value, which is
    // compared with what was set and may be written back.
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    value = text == kKdeUnset ? Value{} : Value{text};
    return true;
}

bool KdeProxySettings::write(const QString& key, const Value& value) {
    QStringList arguments = kKdeFile + QStringList{key};
    if (value) arguments << *value;
    else arguments << QStringLiteral("--delete");
    return runner_.run(QStringLiteral("kwriteconfig5"), arguments).ok();
}

// Running KIO processes keep their old settings until this signal. Its result is ignored, so a
// failed send does not count as a failed write.
void KdeProxySettings::changed() {
    runner_.run(QStringLiteral("dbus-send"),
                {QStringLiteral("--type=signal"), QStringLiteral("/KIO/Scheduler"),
                 QStringLiteral("org.kde.KIO.Scheduler.reparseSlaveConfiguration"), QStringLiteral("string:")});
}

}  // namespace tessarin
