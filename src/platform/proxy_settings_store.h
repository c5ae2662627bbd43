#pragma once

#include "platform/command_runner.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace tessarin {

// A desktop's proxy settings as keys with text values in the store's own
// text form, so what was read can be written back unchanged.
class ProxySettingsStore {
public:
    using Value = std::optional<QString>;  // none: the key is unset
    using Values = std::vector<std::pair<QString, QString>>;

    virtual ~ProxySettingsStore() = default;
    [[nodiscard]] virtual QString desktop() const = 0;
    // The values that send traffic to 127.0.0.1:port, bypassing the patterns;
    // in the order they are written (the switch itself last).
    [[nodiscard]] virtual Values proxyValues(int port, const QStringList& bypass) const = 0;
    // False when the store cannot be read; `value` is then untouched.
    virtual bool read(const QString& key, Value& value) = 0;
    virtual bool write(const QString& key, const Value& value) = 0;
    // Tells the desktop that the settings changed, where it needs telling.
    virtual void changed() {}
};

// GNOME through gsettings (org.gnome.system.proxy and its http, https and
// socks children). Keys are "<schema> <key>"; values are GVariant texts.
class GnomeProxySettings final : public ProxySettingsStore {
public:
    explicit GnomeProxySettings(CommandRunner& runner, QString gsettings = QStringLiteral("gsettings"));
    [[nodiscard]] QString desktop() const override { return QStringLiteral("GNOME"); }
    [[nodiscard]] Values proxyValues(int port, const QStringList& bypass) const override;
    bool read(const QString& key, Value& value) override;
    bool write(const QString& key, const Value& value) override;

    // A GVariant string and string array as gsettings prints them.
    [[nodiscard]] static QString variantString(const QString& text);
    [[nodiscard]] static QString variantStringArray(const QStringList& texts);

private:
    CommandRunner& runner_;
    QString gsettings_;
};

// KDE through kreadconfig5/kwriteconfig5 on kioslaverc's "Proxy Settings",
// then KIO's signal to reread them.
class KdeProxySettings final : public ProxySettingsStore {
public:
    explicit KdeProxySettings(CommandRunner& runner);
    [[nodiscard]] QString desktop() const override { return QStringLiteral("KDE"); }
    [[nodiscard]] Values proxyValues(int port, const QStringList& bypass) const override;
    bool read(const QString& key, Value& value) override;
    bool write(const QString& key, const Value& value) override;
    void changed() override;

private:
    CommandRunner& runner_;
};

}  // namespace tessarin
