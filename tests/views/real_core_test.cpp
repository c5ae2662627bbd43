// The proxy cards and the providers sheet against the real tessarinCore on
// loopback, with the panel stand-in's subscription: its proxies point at
// loopback listeners (one port closed) and its providers are served by the
// panel itself.

#include "views/dashboard/dashboard_tiles.h"
#include "views/dashboard/start_button.h"
#include "views/proxies/delay_test.h"
#include "views/proxies/providers_view.h"
#include "views/proxies/proxy_card.h"
#include "views/resources/resources_view.h"
#include "views_fixture.h"

#include "common/app_path.h"
#include "l10n/l10n.h"
#include "core/app_state_fakes.h"
#include "core/config_generator.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_lifecycle.h"
#include "core/core_service.h"
#include "panel_server.h"
#include "panel_subscription.h"
#include "platform/native_ipc.h"
#include "providers/actions/setup_action.h"
#include "providers/runtime/core_lists.h"
#include "providers/settings/settings_holders.h"
#include "support/test_support.h"

#include "accel/config/app_config.h"
#include "accel/config/app_config_service.h"
#include "accel/module/accel_module.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QFile>
#include <QLabel>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// Runs the views against a real core process. SetUp starts the panel server, builds service,
// lifecycle and controller on top of each other, and puts the controller into the services the
// container is started with. apply() then writes the panel's subscription as profile 1 and brings
// the core up with it; a test must call it before it uses the core. Real work happens on other
// threads and in the core, while the application's timers run on a manual clock, so run() and
// settle() drive both until something has finished.
class RealCoreViewsTest : public test::ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        panel::PanelOptions options;
        options.dataDir = panelData.path().toStdString();
        // Swallows the panel's console output, which would otherwise mix with the test log.
        options.console = [](const std::string&) {};
        panelServer = std::make_unique<panel::PanelServer>(options);
        // Port 0 asks the system for a free port; the call returns 0 only when listening failed.
        ASSERT_NE(panelServer->listen(0), 0);
        lib.init();
        service = std::make_unique<CoreService>(lib, sockets.filePath(QStringLiteral("core.sock")), events,
                                                coreScheduler);
        lifecycle = std::make_unique<CoreLifecycle>(*service, events, helper, admin, coreScheduler,
                                                    AppPath::join(test::binDir(), QStringLiteral("tessarinCore")));
        controller = std::make_unique<CoreController>(
            *service, *lifecycle,
            CoreControllerOptions{6000ms, AppPath::join(test::binDir(), QStringLiteral("assets/data"))});
        // The shared services are const, so they are copied, changed and replaced as a whole. This
        // comes before start(), so that the container is started with the real core.
        AppServices s = *services;
        s.core = controller.get();
        s.picker = &picker;
        services = std::make_shared<const AppServices>(s);
        start(settings);
        container->attachTo(host.get());
    }
    // Takes things down against the order of use: widgets first, then subscriptions and container,
    // then the core, and the panel after it. Controller, lifecycle and service hold references to
    // each other, so they go in the reverse order of their creation.
    void TearDown() override {
        pump();
        host.reset();
        kept.clear();
        container.reset();
        // SetUp returns early if the panel can't listen, and then there is no lifecycle to stop.
        if (lifecycle) {
            auto done = lifecycle->destroy();
            // The shutdown is asynchronous and has to finish while the objects it works with still
            // exist.
            test::waitFor(done);
        }
        controller.reset();
        lifecycle.reset();
        service.reset();
        panelServer.reset();
        ViewsTest::TearDown();
    }

    template <typename T>
    T run(QFuture<T> future) {
        // Each round lets pool threads finish, moves the manual clock by 10 ms and looks again,
        // for up to 20 s of real time. Without the advance, a future that waits on a timer of this
        // scheduler would never finish. EXPECT is used because ASSERT can't return from a function
        // with a result.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                QThreadPool::globalInstance()->waitForDone();
                scheduler.advance(10ms);
                return future.isFinished();
            },
            20s));
        if constexpr (std::is_void_v<T>) future.waitForFinished();
        else return future.result();
    }
    // The panel's subscription as the current profile, applied to a running core.
    void apply(bool withProviders, bool failingRules = false) {
        std::optional<panel::SubscriptionProviders> providers;
        // The provider addresses in the subscription point back at the panel itself, and
        // failingRules is passed on to make its rule provider fail.
        if (withProviders) providers = panel::SubscriptionProviders{panelServer->url().toStdString(), failingRules};
        const std::string text = panel::subscriptionYaml(panelServer->proxies(), 0, providers);
        // Profile "1" is the current one in these tests, so the text has to land exactly at its
        // path.
        const QString path = appPath().getProfilePath(QStringLiteral("1"));
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.data(), qint64(text.size()));
        // Closing flushes the text to disk before the core is told to load it.
        file.close();
        // The order matters: the connection must stand before the core is initialised, and the
        // profile can be applied only to an initialised core. Each step is waited for.
        run(coreAction().connectCore());
        run(coreAction().initCore());
        SetupAction::ApplyOptions forced;
        forced.force = true;
        run(setup().applyProfile(forced));
        // Groups in the container show that the core accepted the profile. A failed ASSERT leaves
        // only this helper, not the calling test.
        ASSERT_FALSE(container->read(groupsProvider).empty());
    }
    // This name and the one below must match the panel's subscription exactly. The first proxy has
    // a listener on loopback, the second points at a closed port.
    std::string openProxy() { return "香港 01"; }
    std::string closedProxy() { return "美国 维护中"; }
    // Like run(), but for a condition instead of a future: pool work and the manual clock advance
    // together until done() holds or 20 s have passed.
    std::string settle(std::function<bool()> done) {
        EXPECT_TRUE(test::waitUntil(
            [&] {
                QThreadPool::globalInstance()->waitForDone();
                scheduler.advance(10ms);
                return done();
            },
            20s));
        return {};
    }

    // Declared ahead of the server, so the directory is removed only after the server has been
    // destroyed.
    QTemporaryDir panelData;
    std::unique_ptr<panel::PanelServer> panelServer;
    QTemporaryDir sockets;
    NativeIpcLib lib;
    // Separate from the scheduler that run() and settle() advance. Nothing here moves it, so the
    // service's and lifecycle's timed actions don't fall due during a test.
    ManualScheduler coreScheduler;
    // Service and lifecycle both refer to it. Being declared before them, it is destroyed after
    // them.
    CoreEventManager events;
    test::FakeHelper helper;
    test::FakeAdmin admin;
    std::unique_ptr<CoreService> service;
    std::unique_ptr<CoreLifecycle> lifecycle;
    std::unique_ptr<CoreController> controller;
    test::FakeFilePicker picker;
};

TEST_F(RealCoreViewsTest, CardsTestRealConnectionsAndAGroupCardShowsItsResolvedProxy) {
    apply(false);
    // Builds a card under the host window. Without a test URL the card falls back on the
    // application's own, so the last argument decides under which URL its delay is looked up.
    auto card = [&](const std::string& group, const std::string& name, GroupType type,
                    std::optional<std::string> testUrl = std::nullopt) {
        auto* made = new ProxyCard(*container, ProxyCardData{group, Proxy{name, "Shadowsocks", std::nullopt}, type,
                                                             ProxyCardType::expand, std::move(testUrl)},
                                   host.get(), &clock);
        made->resize(240, int(getItemHeight(ProxyCardType::expand)));
        return made;
    };
    ProxyCard* open = card("节点选择", openProxy(), GroupType::Selector);
    ProxyCard* closed = card("节点选择", closedProxy(), GroupType::Selector);
    EXPECT_EQ(open->delayLook().show, DelayShow::bolt);
    // Both taps come before any waiting, so the two tests are under way at once, and each card
    // must show its own testing state.
    open->tapDelay();
    closed->tapDelay();
    EXPECT_EQ(open->delayLook().show, DelayShow::testing);
    EXPECT_EQ(closed->delayLook().show, DelayShow::testing);
    settle([&] { return open->delayLook().show != DelayShow::testing && closed->delayLook().show != DelayShow::testing; });
    EXPECT_EQ(open->delayLook().show, DelayShow::value);
    EXPECT_EQ(open->delayLook().color.rgba(), kDelayGreen);  // loopback answers in a few ms
    // Nothing listens on that port, so the connection attempt must end as a timeout and not as a
    // number.
    EXPECT_EQ(closed->delayLook().show, DelayShow::timeout);
    EXPECT_EQ(closed->delayLook().text, QStringLiteral("Timeout"));

    // The selector's card of the automatic group tests the proxy it resolves to.
    const std::string resolved = container->read(realSelectedProxyStateProvider("故障转移")).proxyName;
    ASSERT_FALSE(resolved.empty());
    ASSERT_NE(resolved, "故障转移");
    ProxyCard* group = card("节点选择", "故障转移", GroupType::Selector);
    // A grid hands its cards the group's test URL, under which the group test stores.
    const auto held = container->read(groupsProvider);
    // Copied into a local vector because getGroup returns a pointer into it; the copy has to live
    // as long as fallback is used.
    const std::vector<Group> all(held.begin(), held.end());
    const Group* fallback = getGroup(all, "故障转移");
    ASSERT_NE(fallback, nullptr);
    ProxyCard* target = card("故障转移", resolved, GroupType::Fallback, fallback->testUrl);
    const auto before = target->delay();
    group->tapDelay();
    // Zero doesn't count as a result here, only a value other than 0 ends the wait.
    settle([&] { return group->delay().has_value() && *group->delay() != 0; });
    EXPECT_NE(group->delay(), std::nullopt);
    // One measurement, seen from two cards: the tap on the group's card is stored for the resolved
    // proxy under the group's test URL, so both read the same number.
    EXPECT_EQ(target->delay(), group->delay());
    // Nothing may be recorded under the group's own name with the application's URL.
    EXPECT_EQ(measured("故障转移", appTestUrl()), std::nullopt);
    (void)before;
}

TEST_F(RealCoreViewsTest, TheStartButtonRunsAndStopsTheRealCoreAndTheCardCountsWhatItRelays) {
    // A mixed port of our own, so no other run's listener stands in the way.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 mixedPort = probe.serverPort();
    // The probe was needed only to learn a free port number. It must let go of the port before the
    // core can bind to it.
    probe.close();
    // Changed before apply(), so the configuration the core starts with already contains this
    // port.
    container->holder(patchClashConfigProvider).update([mixedPort](PatchClashConfig p) {
        p.mixedPort = mixedPort;
        return p;
    });
    // The button's texts: loaded here, so the test stands alone as ctest runs it.
    ASSERT_TRUE(AppLocalizations::load(*Locale::fromSetting(QStringLiteral("en"))).isFinished());
    apply(false);
    StartButton button(*container, nullptr, &clock, &debouncer);
    TrafficUsageTile traffic(*container);
    button.click();
    // Waits for a full second of run time, 1000 ms, so the label has begun to count before it is
    // checked.
    settle([&] { return container->read(isStartProvider) && container->read(runTimeProvider).value_or(0) >= 1000; });
    EXPECT_TRUE(button.isStart());
    // Only the first six characters are compared; the seconds depend on how long the wait took.
    EXPECT_EQ(button.label().left(6), QStringLiteral("00:00:"));
    EXPECT_EQ(traffic.upText(), (std::pair<QString, QString>{"0", "B"})) << "nothing relayed yet";

    // 2 KiB each way through the core's mixed port to an echo on loopback.
    QTcpServer echo;
    ASSERT_TRUE(echo.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&echo, &QTcpServer::newConnection, &echo, [&echo] {
        // Takes all waiting connections in one go, since a single signal doesn't guarantee a
        // single pending peer.
        while (QTcpSocket* peer = echo.nextPendingConnection())
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] { peer->write(peer->readAll()); });
    });
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, mixedPort);
    const QByteArray target = "127.0.0.1:" + QByteArray::number(echo.serverPort());
    QByteArray received;
    QObject::connect(&client, &QTcpSocket::readyRead, &client, [&] { received += client.readAll(); });
    ASSERT_TRUE(test::waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }, 5s));
    // Asks the core's HTTP proxy for a tunnel to the echo server. What follows the blank line of
    // its reply is the tunnelled data itself.
    client.write("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
    ASSERT_TRUE(test::waitUntil([&] { return received.contains("\r\n\r\n"); }, 5s));
    // Drops the proxy's reply header, so that only echoed bytes count towards the 2048 below.
    received.clear();
    client.write(QByteArray(2048, 'x'));
    // TCP may deliver the echo in several pieces, hence the collected size and not a single read.
    ASSERT_TRUE(test::waitUntil([&] { return received.size() >= 2048; }, 5s));
    // The tile follows the core's counters on a timer, so it lags behind the bytes already
    // received. 2048 bytes divided by 1024 are shown as 2 KB each way.
    settle([&] { return traffic.downText().second == QStringLiteral("KB"); });
    EXPECT_EQ(traffic.upText(), (std::pair<QString, QString>{"2", "KB"})) << "the core's own counters";
    EXPECT_EQ(traffic.downText(), (std::pair<QString, QString>{"2", "KB"}));
    client.disconnectFromHost();

    button.click();
    // Stopping is asynchronous too: the label and the totals are checked only once the state says
    // stopped.
    settle([&] { return !container->read(isStartProvider); });
    EXPECT_FALSE(button.isStart());
    EXPECT_EQ(button.label(), QStringLiteral("00:00:00"));
    EXPECT_EQ(traffic.upText(), (std::pair<QString, QString>{"0", "B"})) << "the totals go back to nothing on a stop";
}

TEST_F(RealCoreViewsTest, AGroupTestOfTheSubscriptionBumpsTheSortOnce) {
    apply(false);
    const auto held = container->read(groupsProvider);
    const std::vector<Group> groups(held.begin(), held.end());
    const Group* select = getGroup(groups, "节点选择");
    ASSERT_NE(select, nullptr);
    // The number is compared before and after, and the difference must be 1 for the whole group,
    // however many proxies were tested. A bump for each proxy would reorder the list again and
    // again during one test.
    const std::int64_t before = container->read(sortNumProvider);
    auto test = delayTest(*container, select->all, select->testUrl);
    run(test);
    EXPECT_EQ(container->read(sortNumProvider), before + 1);
}

TEST_F(RealCoreViewsTest, ProvidersSyncUploadAndFailures) {
    // The file provider's file is the user's.
    const QString localFile = QString::fromStdString(
        providerFilePath(appPath().profilesPath().toStdString(), 1, "proxies", "local-nodes"));
    // Written before apply(), so the core finds the local provider's file when it loads the
    // profile.
    QDir().mkpath(QFileInfo(localFile).path());
    const QByteArray original = QByteArray::fromStdString(panel::providerProxiesYaml(panelServer->proxies()));
    {
        // The inner block closes the file, and so flushes it, before the core reads it.
        QFile file(localFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original);
    }
    apply(true, true);
    run(container->holder(providersProvider).syncProviders());
    // The subscription declares three providers, and the view is built only after all of them are
    // listed.
    settle([&] { return container->read(providersProvider).size() == 3; });
    auto* view = new ProvidersView(*container, host.get());
    host->show();
    pump();
    EXPECT_EQ(view->sectionTitles(), (QStringList{QStringLiteral("Proxy providers"), QStringLiteral("Rule providers")}));

    // Sync-all: the failing rule provider is the one failure listed.
    std::vector<std::vector<UpdatingMessage>> shown;
    GlobalState::Presenters presenters;
    // Setting presenters replaces the whole set, so the notice handler has to be given again; the
    // bad upload below is checked through it.
    presenters.notice = [this](const std::string& text) { notices.push_back(text); };
    presenters.updatingMessages = [&](const std::vector<UpdatingMessage>& messages) {
        shown.push_back(messages);
        return QtFuture::makeReadyFuture(std::optional<bool>(true));
    };
    globalState().setPresenters(presenters);
    run(view->updateProviders());
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(shown[0].size(), 1u);
    EXPECT_EQ(shown[0][0].label, "panel-rules");

    // A bad upload leaves the file byte for byte; a good one updates the count.
    const std::string path = *[&] {
        for (const auto& p : container->read(providersProvider))
            if (p.name == "local-nodes") return p.path;
        return std::optional<std::string>();
    }();
    // Here proxies is a number where a list belongs, so it is valid YAML but no provider file. It
    // must be refused with a notice and without touching the stored file.
    picker.picks.push_back(PickedFile{QStringLiteral("bad.yaml"), 9, QByteArray("proxies: 3"), {}});
    ProviderItem* local = nullptr;
    for (ProviderItem* item : view->items())
        if (item->provider().name == "local-nodes") local = item;
    ASSERT_NE(local, nullptr);
    run(local->handleSideLoadProvider());
    QFile unchanged(QString::fromStdString(path));
    ASSERT_TRUE(unchanged.open(QIODevice::ReadOnly));
    EXPECT_EQ(unchanged.readAll(), original);
    ASSERT_FALSE(notices.empty());

    const QByteArray good("proxies:\n  - {name: single, type: ss, server: 127.0.0.1, port: 9, cipher: aes-128-gcm, "
                          "password: x}\n");
    picker.picks.push_back(PickedFile{QStringLiteral("good.yaml"), good.size(), good, {}});
    // Looked up again instead of reusing the pointer, because the view may have rebuilt its rows
    // after the first attempt.
    for (ProviderItem* item : view->items())
        if (item->provider().name == "local-nodes") local = item;
    run(local->handleSideLoadProvider());
    // The new file holds a single proxy, so the provider's count must become 1 once the core's
    // updated list has arrived.
    settle([&] {
        for (const auto& p : container->read(providersProvider))
            if (p.name == "local-nodes") return p.count == 1;
        return false;
    });
}

// The delay table on the displayed value, with the thresholds of the panel's
// remote configuration (a 20 % figure above 30 ms).
TEST_F(RealCoreViewsTest, TheDelayLineColoursTheDisplayedValue) {
    QNetworkAccessManager net;
    // The request goes to loopback, so a proxy set on the machine must not get in between.
    net.setProxy(QNetworkProxy::NoProxy);
    std::unique_ptr<QNetworkReply> reply(
        net.get(QNetworkRequest(QUrl(panelServer->url() + QStringLiteral("/web-config.json?form=plain")))));
    ASSERT_TRUE(test::waitUntil([&] { return reply->isFinished(); }));
    AppConfigService::resetForTest(AppConfig::fromJson(nlohmann::json::parse(reply->readAll().toStdString())));
    // Replaces the real core for this test, since the table needs exact delays that a live
    // measurement can't give.
    test::FakeCoreOperations fake;
    AppServices s = *services;
    s.core = &fake;
    s.displayedDelay = &AccelModule::getDisplayedDelay;
    // The services are swapped and the container started anew, so that the card gets both the fake
    // core and the conversion of displayed delays.
    services = std::make_shared<const AppServices>(s);
    start(settings);
    container->attachTo(host.get());
    setGroups({group("Proxy", GroupType::Selector, {proxy("HK")})});
    auto* card = new ProxyCard(*container, ProxyCardData{"Proxy", proxy("HK"), GroupType::Selector,
                                                         ProxyCardType::expand, std::nullopt},
                               host.get(), &clock);
    struct Case {
        std::int64_t measured;
        QString shown;
        QRgb color;
    };
    // Above 30 ms a fifth of the measurement is shown: 2995 gives 599, still green, and 3000 gives
    // 600, already amber. 20 lies below the limit and is shown as it is. -1 stands for a failed
    // test and bypasses the conversion.
    const Case cases[] = {
        {2995, QStringLiteral("599 ms"), kDelayGreen},
        {3000, QStringLiteral("600 ms"), kDelayAmber},
        {20, QStringLiteral("20 ms"), kDelayGreen},
        {-1, QStringLiteral("Timeout"), kDelayRed},
    };
    for (const auto& c : cases) {
        fake.answer("getDelay", Delay{"", "", c.measured});
        card->tapDelay();
        pump();
        EXPECT_EQ(card->delayLook().text, c.shown) << c.measured;
        EXPECT_EQ(card->delayLook().color.rgba(), c.color) << c.measured;
        // The map keeps the measured value.
        EXPECT_EQ(measured("HK", appTestUrl()), c.measured);
    }
    // The configuration is static, so it would carry over into later tests.
    AppConfigService::resetForTest();
}

TEST_F(RealCoreViewsTest, AResourceRowSyncsItsFileThroughTheCoreAndShowsItsError) {
    ASSERT_TRUE(AppLocalizations::load(*Locale::fromSetting(QStringLiteral("en"))).isFinished());
    const std::string geo = panelServer->url().toStdString() + "/geo/";
    // Set before apply(), so the core receives both addresses with its first configuration. Only
    // the ASN address asks the panel to fail.
    container->holder(patchClashConfigProvider).update([&](const PatchClashConfig& config) {
        PatchClashConfig next = config;
        next.geoXUrl.geoip = geo + "GEOIP.dat";
        next.geoXUrl.asn = geo + "ASN.mmdb?fail=1";
        return next;
    });
    apply(false);
    std::vector<std::string> tips;
    GlobalState::Presenters presenters;
    // Collects dialog messages and answers at once, so a failure neither blocks the test nor goes
    // unseen.
    presenters.dialog = [&tips](const std::optional<std::string>&, const std::string& message, bool) {
        tips.push_back(message);
        return QtFuture::makeReadyFuture(std::optional<bool>(true));
    };
    globalState().setPresenters(std::move(presenters));
    // The rows are picked by position: 0 is the GeoIP file and 3 the ASN file, matching the two
    // addresses set above.
    GeoDataListItem geoip(*container, geoItems()[0]);
    GeoDataListItem asn(*container, geoItems()[3]);
    // Taken before the update, to show afterwards that the failure changed neither the file's size
    // nor its time, or that it is still absent.
    const auto asnBefore = asn.fileInfo();

    run(geoip.handleUpdateGeoDataItem());
    EXPECT_FALSE(geoip.isUpdating());
    ASSERT_TRUE(geoip.fileInfo().has_value());
    // 4096 bytes are 4 times 1024, which the row's line renders as 4KB.
    EXPECT_EQ(geoip.fileInfo()->size, 4096);  // the panel's file, now in the home
    EXPECT_TRUE(geoip.fileLine()->text().startsWith(QStringLiteral("4KB")));
    EXPECT_TRUE(tips.empty());

    run(asn.handleUpdateGeoDataItem());
    // The updating state has to end after a failure too, or the row would appear busy for good.
    EXPECT_FALSE(asn.isUpdating());
    ASSERT_EQ(tips.size(), 1u);
    // The message carries the name of the failed core call, which shows that the error came back
    // through the core.
    EXPECT_NE(tips[0].find("updateGeoData"), std::string::npos) << tips[0];
    EXPECT_EQ(asn.fileInfo(), asnBefore);  // the failed download left the file as it was
    // The dialog handler refers to the local tips vector, so it must be removed before this
    // function returns.
    globalState().setPresenters({});
    resetLocalizationForTesting();
}

}  // namespace
}  // namespace tessarin
