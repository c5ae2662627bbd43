/*
 * Finds out which kinds of network connection are active, and the name of the current Wi-Fi
 * network, by asking NetworkManager over D-Bus. Change signals from Qt and from NetworkManager
 * both lead to refresh, which reads the connection types on a worker thread and reduces them to a
 * sorted list of kinds. Back on the application's thread, the listener gets that list if it
 * differs from the last one. An object has at most one such read running at a time.
 */
#include "platform/connectivity_platform.h"

#include "common/print.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QNetworkInformation>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <stdexcept>

namespace tessarin {

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");
constexpr unsigned kDeviceTypeWifi = 2;

// Blocks for up to timeoutMs, so the readers below are run on worker threads. An error reply, a
// timeout or an empty reply throws, which ends the whole read it belongs to.
QVariant property(const QDBusConnection& bus, const QString& path, const QString& interface, const QString& name,
                  int timeoutMs) {
    auto message =
        QDBusMessage::createMethodCall(kService, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("Get"));
    message << interface << name;
    const QDBusMessage reply = bus.call(message, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        throw std::runtime_error("NetworkManager did not give " + name.toStdString() + ": " +
                                 reply.errorMessage().toStdString());
    // The Get call wraps its answer in a D-Bus variant, so the real value lies one level deeper.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

QList<QDBusObjectPath> paths(const QVariant& value) {
    // An array of object paths can arrive still marshalled as a QDBusArgument; a list already
    // converted is taken as it is.
    if (value.canConvert<QDBusArgument>()) return qdbus_cast<QList<QDBusObjectPath>>(value.value<QDBusArgument>());
    return value.value<QList<QDBusObjectPath>>();
}

QStringList activeConnectionTypes(const QDBusConnection& bus, int timeoutMs) {
    QStringList types;
    const auto active = paths(property(bus, kPath, kService, QStringLiteral("ActiveConnections"), timeoutMs));
    // One call per connection follows the one for the list, so three connections take four calls,
    // each with its own timeout. A single failed call loses the entire list rather than giving a
    // partial one.
    for (const auto& path : active) {
        types << property(bus, path.path(), kService + QStringLiteral(".Connection.Active"), QStringLiteral("Type"),
                          timeoutMs)
                     .toString();
    }
    return types;
}

std::optional<std::string> activeSsid(const QDBusConnection& bus, int timeoutMs) {
    const auto devices = paths(property(bus, kPath, kService, QStringLiteral("Devices"), timeoutMs));
    for (const auto& device : devices) {
        const auto type =
            property(bus, device.path(), kService + QStringLiteral(".Device"), QStringLiteral("DeviceType"), timeoutMs)
                .toUInt();
        if (type != kDeviceTypeWifi) continue;
        const auto accessPoint = property(bus, device.path(), kService + QStringLiteral(".Device.Wireless"),
                                          QStringLiteral("ActiveAccessPoint"), timeoutMs)
                                     .value<QDBusObjectPath>();
        // NetworkManager gives "/" when the adapter is on no access point; there is no Ssid to ask
        // for, so the next adapter is tried.
        if (accessPoint.path().isEmpty() || accessPoint.path() == QStringLiteral("/")) continue;
        const QByteArray ssid = property(bus, accessPoint.path(), kService + QStringLiteral(".AccessPoint"),
                                         QStringLiteral("Ssid"), timeoutMs)
                                    .toByteArray();
        // The first adapter with a non-empty name wins. The property is raw bytes, read here as
        // UTF-8.
        if (!ssid.isEmpty()) return QString::fromUtf8(ssid).toStdString();
    }
    return std::nullopt;
}

}  // namespace

std::string connectionKindsText(const ConnectionKinds& kinds) {
    std::string out = "[";
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (i) out += ", ";
        out += toString(kinds[i]);
    }
    return out + "]";
}

bool containsKind(const ConnectionKinds& kinds, ConnectivityResult kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

NetworkManagerConnectivity::NetworkManagerConnectivity(QDBusConnection bus, int timeoutMs, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), timeoutMs_(timeoutMs) {}

NetworkManagerConnectivity::~NetworkManagerConnectivity() {
    unsubscribe();
}

std::optional<ConnectivityResult> NetworkManagerConnectivity::kindOfConnectionType(const QString& type) {
    if (type == QLatin1String("loopback")) return std::nullopt;
    if (type == QLatin1String("802-11-wireless") || type == QLatin1String("wifi-p2p")) return ConnectivityResult::wifi;
    if (type == QLatin1String("802-3-ethernet") || type == QLatin1String("pppoe")) return ConnectivityResult::ethernet;
    if (type == QLatin1String("gsm") || type == QLatin1String("cdma")) return ConnectivityResult::mobile;
    if (type == QLatin1String("bluetooth")) return ConnectivityResult::bluetooth;
    // The system's own TUN adapter shows as "tun".
    if (type == QLatin1String("vpn") || type == QLatin1String("wireguard") || type == QLatin1String("tun"))
        return ConnectivityResult::vpn;
    return ConnectivityResult::other;
}

// The types "802-11-wireless", "wifi-p2p", "tun" and "loopback" give just wifi and vpn: the second
// is a duplicate kind and loopback has none. An empty list, or loopback alone, gives the single
// kind none.
ConnectionKinds NetworkManagerConnectivity::kindsOf(const QStringList& connectionTypes) {
    ConnectionKinds kinds;
    for (const auto& type : connectionTypes) {
        const auto kind = kindOfConnectionType(type);
        if (kind && !containsKind(kinds, *kind)) kinds.push_back(*kind);
    }
    if (kinds.empty()) return {ConnectivityResult::none};
    // Sorted so that the same connections listed in another order compare equal to last_ and are
    // not reported again.
    std::sort(kinds.begin(), kinds.end());
    return kinds;
}

bool NetworkManagerConnectivity::available(QString* why) const {
    QString reason;
    if (!bus_.isConnected()) {
        reason = QStringLiteral("no system bus: ") + bus_.lastError().message();
    } else if (!bus_.interface() || !bus_.interface()->isServiceRegistered(kService).value()) {
        reason = QStringLiteral("NetworkManager is not running on the system bus");
    }
    // On success this sets an empty text, so nothing from an earlier call lingers in the caller's
    // string.
    if (why) *why = reason;
    return reason.isEmpty();
}

void NetworkManagerConnectivity::subscribe(Listener listener) {
    // The old listener goes first, even when the service turns out unavailable and the new one is
    // not taken.
    unsubscribe();
    QString why;
    if (!available(&why)) {
        commonPrint("Network connections are not followed: " + why.toStdString(), LogLevel::warning);
        return;
    }
    listener_ = std::move(listener);
    // Must be set before the refresh() below, which returns at once while it is false.
    subscribed_ = true;
    context_ = new QObject(this);
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        auto* info = QNetworkInformation::instance();
        connect(info, &QNetworkInformation::reachabilityChanged, context_, [this] { refresh(); });
        connect(info, &QNetworkInformation::transportMediumChanged, context_, [this] { refresh(); });
    }
    // Qt's backend does not tell of a VPN joining an existing medium, so
    // NetworkManager's own change signal is followed too; equal lists are
    // reported once.
    bus_.connect(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("PropertiesChanged"), this, SLOT(onNetworkManagerChanged()));
    refresh();
}

void NetworkManagerConnectivity::unsubscribe() {
    if (!subscribed_) return;
    subscribed_ = false;
    listener_ = nullptr;
    // Forgotten, so that the next subscription gets a first report even when nothing changed in
    // between.
    last_.reset();
    bus_.disconnect(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("PropertiesChanged"), this, SLOT(onNetworkManagerChanged()));
    // Deleting the context drops the Qt connections made with it; the D-Bus one is tied to this
    // object and needs the disconnect above.
    delete context_;
    context_ = nullptr;
}

void NetworkManagerConnectivity::onNetworkManagerChanged() {
    refresh();
}

void NetworkManagerConnectivity::refresh() {
    if (!subscribed_) return;
    if (refreshing_) {
        // Signals during a read are folded together: five of them set the same flag, and the
        // continuation starts one further read.
        refreshAgain_ = true;
        return;
    }
    refreshing_ = true;
    QtConcurrent::run([bus = bus_, timeoutMs = timeoutMs_] { return kindsOf(activeConnectionTypes(bus, timeoutMs)); })
        // The application is the context: in this Qt a continuation whose
        // context dies first asserts, and an unsubscribe deletes context_.
        .then(QCoreApplication::instance(),
              [self = QPointer<NetworkManagerConnectivity>(this)](QFuture<ConnectionKinds> done) {
                  // Neither unsubscribing nor destruction stops a running read, so its end checks
                  // for a gone object here and for a gone subscription below.
                  if (!self) return;
                  self->refreshing_ = false;
                  try {
                      // Rethrows what the worker threw; last_ then keeps its old value and the
                      // listener hears nothing.
                      const ConnectionKinds kinds = done.result();
                      if (self->subscribed_ && self->last_ != kinds) {
                          self->last_ = kinds;
                          if (self->listener_) self->listener_(kinds);
                      }
                  } catch (const std::exception& error) {
                      commonPrint(std::string("Network connections could not be read: ") + error.what(),
                                  LogLevel::warning);
                  }
                  if (std::exchange(self->refreshAgain_, false)) self->refresh();
              });
}

QFuture<std::optional<std::string>> NetworkManagerConnectivity::wifiSsid() {
    // An unavailable service gives an empty answer, but a read that fails later gives a future
    // holding the exception, so callers have to handle both.
    if (!available()) return QtFuture::makeReadyFuture(std::optional<std::string>());
    return QtConcurrent::run([bus = bus_, timeoutMs = timeoutMs_] { return activeSsid(bus, timeoutMs); });
}

}  // namespace tessarin
