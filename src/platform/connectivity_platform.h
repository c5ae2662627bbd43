#pragma once

// The machine's network connections: which kinds are up (Wi-Fi, Ethernet,
// VPN, ...) and the name of the Wi-Fi network in use. Qt's network
// information tells when something changed; NetworkManager, asked over the
// system bus, tells what is up and the active access point's SSID. Without
// NetworkManager the platform logs why once and reports nothing.

#include "enum/enum_support.h"

#include <QDBusConnection>
#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

TESSARIN_ENUM(ConnectivityResult, bluetooth, wifi, ethernet, mobile, none, vpn, other)

using ConnectionKinds = std::vector<ConnectivityResult>;

// "[ConnectivityResult.wifi, ConnectivityResult.vpn]".
[[nodiscard]] std::string connectionKindsText(const ConnectionKinds& kinds);
[[nodiscard]] bool containsKind(const ConnectionKinds& kinds, ConnectivityResult kind);

class ConnectivityPlatform {
public:
    using Listener = std::function<void(const ConnectionKinds& kinds)>;
    virtual ~ConnectivityPlatform() = default;

    // One listener at a time; a new one replaces the old. It hears the
    // current list once the platform knows it, then every change, on the
    // thread that subscribed.
    virtual void subscribe(Listener listener) = 0;
    virtual void unsubscribe() = 0;
    // The SSID of the Wi-Fi network in use, or none.
    virtual QFuture<std::optional<std::string>> wifiSsid() = 0;
};

class NetworkManagerConnectivity final : public QObject, public ConnectivityPlatform {
    Q_OBJECT
public:
    explicit NetworkManagerConnectivity(QDBusConnection bus = QDBusConnection::systemBus(), int timeoutMs = 1000,
                                        QObject* parent = nullptr);
    ~NetworkManagerConnectivity() override;

    void subscribe(Listener listener) override;
    void unsubscribe() override;
    QFuture<std::optional<std::string>> wifiSsid() override;

    // Whether NetworkManager answers on the bus; when not, `why` says why.
    [[nodiscard]] bool available(QString* why = nullptr) const;

    // NetworkManager's connection type ("802-11-wireless", "vpn", ...) as a
    // kind; none for the loopback connection, which is no network.
    [[nodiscard]] static std::optional<ConnectivityResult> kindOfConnectionType(const QString& type);
    // The kinds of the active connections, each once, in declaration order;
    // [none] for an empty list.
    [[nodiscard]] static ConnectionKinds kindsOf(const QStringList& connectionTypes);

private slots:
    void onNetworkManagerChanged();

private:
    void refresh();

    QDBusConnection bus_;
    int timeoutMs_;
    Listener listener_;
    std::optional<ConnectionKinds> last_;
    bool subscribed_ = false;
    bool refreshing_ = false;
    bool refreshAgain_ = false;
    QObject* context_ = nullptr;  // receiver of the change signals, dropped on unsubscribe
};

}  // namespace tessarin
