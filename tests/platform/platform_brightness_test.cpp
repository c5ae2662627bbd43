/*
 * Checks how light or dark is chosen from the desktop portal's setting, with the palette as the
 * fallback. Each portal test starts a private dbus-daemon and opens two connections to it, one
 * serving a small portal and one used by the code under test. Both live on the test's thread, so a
 * wait has to run the event loop for the portal to answer. One test relies on message order: a
 * read made after a signal shows that the signal has had its chance to arrive.
 */
#include "platform/platform_brightness.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>

#include <memory>
#include <optional>

namespace tessarin {
namespace {

// Our own portal settings service on the test's bus: answers the
// "color-scheme" read the way the desktop portal does (a variant in a variant).
class PortalSettings final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Left empty, the portal answers with an error, as if it had no such setting.
    std::optional<uint> scheme;

public slots:
    // Exported as a slot, so its name and parameter types form the D-Bus method that clients call.
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        if (nameSpace != "org.freedesktop.appearance" || key != "color-scheme" || !scheme) {
            // Sending an error marks the call as answered, so the empty value returned next
            // doesn't go out as a second reply.
            QDBusContext::sendErrorReply("org.freedesktop.portal.Error.NotFound", "Requested setting not found");
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(*scheme))));
    }
};

// A private session bus from the system's dbus-daemon, ended with the test.
class PortalBrightnessTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        ASSERT_FALSE(daemon.isEmpty()) << "dbus-daemon is installed by scripts/setup.sh";
        // Without forking, the daemon stays the direct child that TearDown kills. It prints its
        // address to standard output, from where it is read below.
        bus.start(daemon, {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        ASSERT_TRUE(bus.waitForStarted());
        ASSERT_TRUE(test::waitUntil([&] { return bus.canReadLine(); }));
        address = QString::fromUtf8(bus.readLine()).trimmed();
        // The two connections need different names, because Qt would hand back the same connection
        // for a name already in use.
        service = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "portal-service"));
        ASSERT_TRUE(service->isConnected());
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "portal-client"));
        ASSERT_TRUE(client->isConnected());
    }
    void TearDown() override {
        // The handles are dropped before the connections are closed by name, and the daemon goes
        // last, so nothing is still using the bus when it ends.
        client.reset();
        service.reset();
        QDBusConnection::disconnectFromBus("portal-client");
        QDBusConnection::disconnectFromBus("portal-service");
        bus.kill();
        bus.waitForFinished();
    }

    void servePortal() {
        // The object goes up before the service name, so a client that can see the name also finds
        // the object.
        ASSERT_TRUE(service->registerObject("/org/freedesktop/portal/desktop", &portal,
                                            QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service->registerService("org.freedesktop.portal.Desktop"));
    }

    // Builds a new source for each question and fixes the palette's answer, so the result shows
    // which of the two decided. The scheme has to be set on the portal beforehand.
    Brightness ask(Brightness palette) {
        DesktopPortalBrightness source(*client, [palette] { return palette; });
        auto answer = source.currentBrightness();
        EXPECT_TRUE(test::waitFor(answer));
        return answer.result();
    }

    QProcess bus;
    QString address;
    std::unique_ptr<QDBusConnection> service;
    std::unique_ptr<QDBusConnection> client;
    PortalSettings portal;
};

TEST_F(PortalBrightnessTest, ThePortalsColorSchemeDecides) {
    servePortal();
    struct Case {
        std::optional<uint> scheme;
        Brightness palette;
        Brightness expected;
    };
    const Case cases[] = {
        {1, Brightness::light, Brightness::dark},   // prefers dark
        {2, Brightness::dark, Brightness::light},   // prefers light
        {0, Brightness::dark, Brightness::dark},    // no preference: the palette
        {0, Brightness::light, Brightness::light},
        {7, Brightness::dark, Brightness::dark},    // unknown value: the palette
        {std::nullopt, Brightness::dark, Brightness::dark},  // the portal has no such setting
    };
    for (const auto& c : cases) {
        portal.scheme = c.scheme;
        // Prints -1 for the case without a setting, which has no number to show.
        EXPECT_EQ(ask(c.palette), c.expected) << (c.scheme ? int(*c.scheme) : -1);
    }
}

TEST_F(PortalBrightnessTest, TheColorSchemeSettingChangeIsToldUntilTheContextDies) {
    servePortal();
    DesktopPortalBrightness source(*client);
    // Stands for the listener. The watch is tied to this object's life, not to that of the source.
    auto context = std::make_unique<QObject>();
    int told = 0;
    source.watchChanges(context.get(), [&] { ++told; });
    // The bus learns of the watch asynchronously; a read over it settles that.
    portal.scheme = 1;
    // Uses the same client connection as the watch. The bus handles one connection's messages in
    // order, so by the time this answer is back the watch is in place.
    ASSERT_EQ(ask(Brightness::light), Brightness::dark);
    auto announce = [&](const char* nameSpace, const char* key) {
        auto signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                                 "SettingChanged");
        signal << QString(nameSpace) << QString(key) << QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u)));
        service->send(signal);
    };
    // Sent first on purpose: if it were wrongly passed on, the next signal would raise the count
    // to 2 and the later check would fail.
    announce("org.freedesktop.appearance", "accent-color");  // another setting: not told
    announce("org.freedesktop.appearance", "color-scheme");
    ASSERT_TRUE(test::waitUntil([&] { return told == 1; }));
    // A read over the same bus after the signal: anything more would have arrived by now.
    portal.scheme = 1;
    EXPECT_EQ(ask(Brightness::light), Brightness::dark);
    QCoreApplication::processEvents();
    EXPECT_EQ(told, 1);

    // The source is still alive here, so the count can stay at 1 only if the end of the context
    // stops the callback.
    context.reset();
    announce("org.freedesktop.appearance", "color-scheme");
    EXPECT_EQ(ask(Brightness::light), Brightness::dark);
    QCoreApplication::processEvents();
    EXPECT_EQ(told, 1);
}

TEST_F(PortalBrightnessTest, ABusWithoutAPortalGivesThePalettesAnswer) {
    // Nobody has registered the portal's name on this bus, so the read fails and the palette
    // decides. Both values are tried to rule out a fixed default.
    EXPECT_EQ(ask(Brightness::dark), Brightness::dark);
    EXPECT_EQ(ask(Brightness::light), Brightness::light);
}

TEST(PortalBrightness, NoBusGivesThePalettesAnswer) {
    QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tessarin-bus"),
                                                         "no-bus");
    ASSERT_FALSE(none.isConnected());
    DesktopPortalBrightness source(none, [] { return Brightness::dark; });
    auto answer = source.currentBrightness();
    // Checked without waiting: with no connection there is nothing to ask, so the answer has to be
    // ready when the call returns.
    ASSERT_TRUE(answer.isFinished());
    EXPECT_EQ(answer.result(), Brightness::dark);
    QDBusConnection::disconnectFromBus("no-bus");

    // Without a GUI application there is no palette: light.
    EXPECT_EQ(DesktopPortalBrightness::paletteBrightness(), Brightness::light);
}

}  // namespace
}  // namespace tessarin

#include "platform_brightness_test.moc"
