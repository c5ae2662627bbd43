/*
 * Runs NetworkManagerConnectivity against a fake NetworkManager on a private message bus, so the
 * results do not depend on the machine's own network. The fixture starts the bus and opens two
 * connections to it: the fake answers on one, the platform under test asks on the other. A test
 * fills the fake's property table, calls serve(), and then either asks a question or edits the
 * table and announces a change. Both ends live on the test's thread, so answers and signals arrive
 * only while a wait helper or processEvents() turns the event loop.
 */
#include "platform/connectivity_platform.h"

#include "common/print.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>

#include <map>
#include <memory>
#include <utility>

namespace tessarin {
namespace {

using K = ConnectivityResult;

const QString kRoot = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kNm = QStringLiteral("org.freedesktop.NetworkManager");

// Answers property reads the way NetworkManager does, from a table that the
// test edits; every other call fails.
class FakeNetworkManager final : public QDBusVirtualObject {
public:
    using Key = std::tuple<QString, QString, QString>;  // path, interface, property
    // Looked up anew for every Get, so an edit shows in the next read without registering anything
    // again. No edit sends a signal by itself; announceChange() does that.
    std::map<Key, QVariant> properties;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Returning true even after an error reply tells Qt that the message has been dealt with,
        // so it sends no second answer of its own.
        if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties") ||
            message.member() != QLatin1String("Get") || message.arguments().size() != 2) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, "not served"));
            return true;
        }
        const auto found = properties.find(
            {message.path(), message.arguments()[0].toString(), message.arguments()[1].toString()});
        if (found == properties.end()) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, "no such property"));
            return true;
        }
        // The reply to a property Get is declared as a D-Bus variant, so the value is wrapped in
        // QDBusVariant. Sent bare, it would reach the caller with a different signature.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(found->second))));
        return true;
    }

    // Paths are numbered from 1: {"802-11-wireless", "tun"} gives /ActiveConnection/1 and
    // /ActiveConnection/2. A later, shorter list leaves the old Type entry of path 2 in the table,
    // but ActiveConnections no longer names it. An empty list is still served as a list, not as an
    // error.
    void setActive(const std::vector<QString>& types) {
        QList<QDBusObjectPath> paths;
        for (std::size_t i = 0; i < types.size(); ++i) {
            const QString path = kRoot + "/ActiveConnection/" + QString::number(i + 1);
            paths << QDBusObjectPath(path);
            properties[{path, kNm + ".Connection.Active", "Type"}] = types[i];
        }
        properties[{kRoot, kNm, "ActiveConnections"}] = QVariant::fromValue(paths);
    }
    // Lays out the chain from device list to device type to active access point to SSID. The wired
    // device comes first, so taking the first device without looking at its type would not find
    // the access point.
    void setWifi(const QByteArray& ssid) {
        const QString ethernet = kRoot + "/Devices/1";
        const QString wifi = kRoot + "/Devices/2";
        const QString ap = kRoot + "/AccessPoint/7";
        properties[{kRoot, kNm, "Devices"}] =
            QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(ethernet), QDBusObjectPath(wifi)});
        // The u suffix matters: the type held in the QVariant decides the type on the wire, and
        // this one has to go out as an unsigned integer.
        properties[{ethernet, kNm + ".Device", "DeviceType"}] = 1u;
        properties[{wifi, kNm + ".Device", "DeviceType"}] = 2u;
        // An object path cannot be empty on D-Bus, so "/" stands for no access point.
        properties[{wifi, kNm + ".Device.Wireless", "ActiveAccessPoint"}] =
            QVariant::fromValue(QDBusObjectPath(ssid.isEmpty() ? QStringLiteral("/") : ap));
        properties[{ap, kNm + ".AccessPoint", "Ssid"}] = ssid;
    }
};

// A private bus from the system's dbus-daemon standing in for the system
// bus, with our NetworkManager on it; ended with the test.
class NetworkManagerConnectivityTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        ASSERT_FALSE(daemon.isEmpty()) << "dbus-daemon is installed by scripts/setup.sh";
        // The daemon stays in the foreground, so that killing this process ends it, and prints its
        // address on standard output, where the next lines read it.
        bus.start(daemon, {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        ASSERT_TRUE(bus.waitForStarted());
        ASSERT_TRUE(test::waitUntil([&] { return bus.canReadLine(); }));
        address = QString::fromUtf8(bus.readLine()).trimmed();
        // Two named connections give the fake and the platform separate identities on the bus, so
        // their messages really travel through the daemon.
        service = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "nm-service"));
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "nm-client"));
        ASSERT_TRUE(service->isConnected() && client->isConnected());
    }
    void TearDown() override {
        client.reset();
        service.reset();
        // Qt keeps a named connection until it is told to drop it, and connectToBus() with a known
        // name hands back the old one. Without this the next test would get a connection to a bus
        // that has been killed.
        QDBusConnection::disconnectFromBus("nm-client");
        QDBusConnection::disconnectFromBus("nm-service");
        bus.kill();
        bus.waitForFinished();
    }
    void serve() {
        // SubPath sends calls for everything below kRoot to the same object, so devices and access
        // points need no registration of their own. The object comes before the service name, so
        // whoever sees the name can already reach it.
        ASSERT_TRUE(service->registerVirtualObject(kRoot, &nm, QDBusConnection::SubPath));
        ASSERT_TRUE(service->registerService(kNm));
    }
    void announceChange() {
        auto signal = QDBusMessage::createSignal(kRoot, "org.freedesktop.DBus.Properties", "PropertiesChanged");
        // The signal names the interface but carries no changed values, so a listener learns the
        // new list only by reading the property again.
        signal << kNm << QVariantMap{} << QStringList{};
        service->send(signal);
    }

    QProcess bus;
    QString address;
    std::unique_ptr<QDBusConnection> service;
    std::unique_ptr<QDBusConnection> client;
    FakeNetworkManager nm;
};

TEST(ConnectionKinds, NetworkManagerTypesMapToKindsOnceEach) {
    // Loopback adds nothing, and none is the answer only when no other kind is left. Repeats
    // collapse: vpn with ethernet twice gives {ethernet, vpn}. The tun and wireguard types both
    // count as vpn, and a type without a kind of its own, such as bridge, becomes other.
    const std::vector<std::pair<QStringList, ConnectionKinds>> rows = {
        {{}, {K::none}},
        {{"loopback"}, {K::none}},
        {{"802-11-wireless", "loopback"}, {K::wifi}},
        {{"vpn", "802-3-ethernet", "802-3-ethernet"}, {K::ethernet, K::vpn}},
        {{"tun", "802-11-wireless"}, {K::wifi, K::vpn}},
        {{"wireguard", "gsm", "bluetooth", "bridge"}, {K::bluetooth, K::mobile, K::vpn, K::other}},
    };
    for (const auto& [types, kinds] : rows) {
        EXPECT_EQ(NetworkManagerConnectivity::kindsOf(types), kinds) << types.join(',').toStdString();
    }
    EXPECT_EQ(connectionKindsText({K::wifi, K::vpn}), "[ConnectivityResult.wifi, ConnectivityResult.vpn]");
}

TEST_F(NetworkManagerConnectivityTest, ReportsTheListAtOnceThenEveryDistinctChange) {
    nm.setActive({"802-11-wireless", "loopback"});
    serve();
    NetworkManagerConnectivity platform(*client);
    ASSERT_TRUE(platform.available());
    std::vector<ConnectionKinds> reported;
    platform.subscribe([&](const ConnectionKinds& kinds) { reported.push_back(kinds); });
    ASSERT_TRUE(test::waitUntil([&] { return reported.size() == 1; }));
    EXPECT_EQ(reported[0], (ConnectionKinds{K::wifi}));

    nm.setActive({"802-11-wireless", "tun"});
    announceChange();
    ASSERT_TRUE(test::waitUntil([&] { return reported.size() == 2; }));
    EXPECT_EQ(reported[1], (ConnectionKinds{K::wifi, K::vpn}));

    announceChange();  // nothing changed: not reported again
    nm.setActive({"802-3-ethernet"});
    announceChange();
    ASSERT_TRUE(test::waitUntil([&] { return reported.size() == 3; }));
    EXPECT_EQ(reported[2], (ConnectionKinds{K::ethernet}));

    platform.unsubscribe();
    nm.setActive({});
    announceChange();
    // A round trip over the same bus lets the signal arrive first.
    auto roundTrip = platform.wifiSsid();
    ASSERT_TRUE(test::waitFor(roundTrip));
    // Runs whatever is still queued, so that a late report would be counted by the check below.
    QCoreApplication::processEvents();
    EXPECT_EQ(reported.size(), 3u);
}

TEST_F(NetworkManagerConnectivityTest, GivesTheActiveAccessPointsSsidOrNone) {
    serve();
    NetworkManagerConnectivity platform(*client);
    nm.setWifi("Home \xc3\xa9");
    auto answer = platform.wifiSsid();
    ASSERT_TRUE(test::waitFor(answer));
    EXPECT_EQ(answer.result(), "Home \xc3\xa9");

    nm.setWifi({});  // the Wi-Fi device is not associated
    answer = platform.wifiSsid();
    ASSERT_TRUE(test::waitFor(answer));
    // No association is an answer without a value, while the refused read further down must
    // surface as an exception from result().
    EXPECT_EQ(answer.result(), std::nullopt);

    nm.properties.erase({kRoot, kNm, "Devices"});  // NetworkManager refuses: the question fails
    answer = platform.wifiSsid();
    ASSERT_TRUE(test::waitFor(answer));
    EXPECT_THROW(answer.result(), std::exception);
}

TEST_F(NetworkManagerConnectivityTest, WithoutNetworkManagerItSaysWhyAndReportsNothing) {
    std::vector<std::string> lines;
    CommonPrint::attach([&](LogLevel, const std::string& line) { lines.push_back(line); });
    // serve() was not called, so the bus works but nobody owns the NetworkManager name. That is
    // not treated as a failed question: the SSID future finishes with nullopt instead of throwing.
    NetworkManagerConnectivity platform(*client);
    QString why;
    EXPECT_FALSE(platform.available(&why));
    EXPECT_TRUE(why.contains("NetworkManager"));
    bool reported = false;
    platform.subscribe([&](const ConnectionKinds&) { reported = true; });
    auto answer = platform.wifiSsid();
    ASSERT_TRUE(test::waitFor(answer));
    EXPECT_EQ(answer.result(), std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_FALSE(reported);
    // The sink writes into the local vector, so it is detached before that vector goes away.
    CommonPrint::attach(nullptr);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("NetworkManager is not running"), std::string::npos) << lines.back();
}

}  // namespace
}  // namespace tessarin
