// The bridge against the real tessarinCore: start, init, operations, the
// crash path and the helper service's start, end to end.
#include "core/core_controller.h"
#include "core/core_listener.h"
#include "core/helper_client.h"

#include "core/app_state_fakes.h"
#include "core/core_test_support.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace tessarin {
namespace {

using namespace std::chrono_literals;
using test::waitFor;
using test::waitUntil;

using test::binDir;

std::string profileYaml(quint16 openPort, quint16 deadPort) {
    const std::string open = std::to_string(openPort);
    const std::string dead = std::to_string(deadPort);
    return "mixed-port: 7890\n"
           "proxies:\n"
           "  - {name: fast, type: ss, server: 127.0.0.1, port: " + open + ", cipher: aes-128-gcm, password: x}\n"
           "  - {name: dead, type: trojan, server: 127.0.0.1, port: " + dead + ", password: x}\n"
           "  - {name: Beta, type: socks5, server: 127.0.0.1, port: " + open + "}\n"
           "proxy-groups:\n"
           "  - {name: Proxy, type: select, proxies: [dead, fast, Beta, Auto]}\n"
           "  - {name: Auto, type: url-test, proxies: [dead, fast], url: 'http://127.0.0.1:9/t'}\n"
           "rules:\n"
           "  - DOMAIN-SUFFIX,example.com,Proxy\n"
           "  - MATCH,Proxy\n";
}

quint16 deadPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();  // closed when probe goes
}

class RealCoreTest : public ::testing::Test {
protected:
    RealCoreTest() {
        lib.init();
        open.listen(QHostAddress::LocalHost, 0);
        dead = deadPort();
        service = std::make_unique<CoreService>(lib, sockets.filePath(QStringLiteral("core.sock")), events, scheduler);
        lifecycle = std::make_unique<CoreLifecycle>(*service, events, helper, admin, scheduler,
                                                    AppPath::join(binDir(), QStringLiteral("tessarinCore")));
        controller = std::make_unique<CoreController>(
            *service, *lifecycle, CoreControllerOptions{6000ms, AppPath::join(binDir(), QStringLiteral("assets/data"))});
    }
    ~RealCoreTest() override {
        tearDownLifecycle();
        controller.reset();
        service.reset();
    }

    // A test that hands the lifecycle a helper client of its own keeps a
    // guard that runs this before the client goes, even when an assertion
    // leaves the test early.
    void tearDownLifecycle() {
        if (!lifecycle) return;
        auto done = lifecycle->destroy();
        waitFor(done);
        lifecycle.reset();
    }

    void startCore() {
        auto started = controller->preload();
        ASSERT_TRUE(waitFor(started, 20s));
        ASSERT_EQ(started.result(), "");
        ASSERT_TRUE(controller->isCompleted());
    }
    void writeHomeFile(const QString& name, const std::string& text) {
        const QString path = home.appPath().homeDirPath() + "/" + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), qint64(text.size()));
    }
    template <typename T>
    T await(QFuture<T> future) {
        EXPECT_TRUE(waitFor(future, 15s));
        return future.result();
    }
    void initAndSetUp() {
        ASSERT_TRUE(await(controller->init(10)));
        writeHomeFile(QStringLiteral("config.yaml"), profileYaml(open.serverPort(), dead));
        ASSERT_EQ(await(controller->setupConfig(SetupParams{{}, "http://127.0.0.1:9/t"}, {}, SetupState{})), "");
    }

    test::LogCapture logs;
    test::TempHome home;
    QTemporaryDir sockets;
    QTcpServer open;
    quint16 dead = 0;
    NativeIpcLib lib;
    ManualScheduler scheduler;  // every bound moves only when a test says so
    CoreEventManager events;
    test::FakeHelper helper;
    test::FakeAdmin admin;
    std::unique_ptr<CoreService> service;
    std::unique_ptr<CoreLifecycle> lifecycle;
    std::unique_ptr<CoreController> controller;
};

TEST_F(RealCoreTest, StartsDirectlyInitsCopiesGeodataAndAnswersOperations) {
    // A geodata file already in the home is kept as it is.
    writeHomeFile(QStringLiteral("GEOSITE.dat"), "mine");
    startCore();
    EXPECT_EQ(admin.checks, 1);
    EXPECT_TRUE(helper.startedWith.empty());
    ASSERT_NE(lifecycle->process(), nullptr);
    EXPECT_EQ(lifecycle->process()->arguments(), QStringList{service->transport().pipeName()});

    initAndSetUp();
    for (const char* name : kGeoDataFiles) {
        EXPECT_TRUE(QFileInfo::exists(home.appPath().geodataPath(QString::fromLatin1(name)))) << name;
    }
    QFile kept(home.appPath().geodataPath(QStringLiteral("GEOSITE.dat")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "mine");
    EXPECT_TRUE(await(controller->isInit()));

    // A delay test against a live and a dead server.
    const Delay live = await(controller->getDelay("http://127.0.0.1:9/t", "fast"));
    EXPECT_EQ(live.name, "fast");
    ASSERT_TRUE(live.value);
    EXPECT_GT(*live.value, 0);
    const Delay failed = await(controller->getDelay("http://127.0.0.1:9/t", "dead"));
    EXPECT_LT(failed.value.value_or(0), 0);

    // Groups in list order, members sorted by delay: measured, untested, failed.
    DelayMap delays{{"http://127.0.0.1:9/t", {{"fast", live.value}, {"dead", failed.value}}}};
    auto groups = await(controller->getProxiesGroups("http://127.0.0.1:9/t", delays, {}, ProxiesSortType::delay));
    ASSERT_NE(groups, nullptr);
    const Group* proxy = getGroup(*groups, "Proxy");
    ASSERT_NE(proxy, nullptr);
    std::vector<std::string> members;
    for (const auto& m : proxy->all) members.push_back(m.name);
    ASSERT_EQ(members.size(), 4u);
    // Auto now stands for fast (its best), so both measure like fast.
    EXPECT_EQ(members.back(), "dead");
    EXPECT_EQ(members[2], "Beta");

    // A changed selection shows in the next answer.
    EXPECT_EQ(await(controller->changeProxy(ChangeProxyParams{"Proxy", "Beta"})), "");
    groups = await(controller->getProxiesGroups("", {}, {}, ProxiesSortType::name));
    ASSERT_NE(groups, nullptr);
    proxy = getGroup(*groups, "Proxy");
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->now, "Beta");
    EXPECT_EQ(proxy->all.front().name, "Auto");

    // A profile's configuration with its rule lines under "rules".
    writeHomeFile(QStringLiteral("profiles/42.yaml"), profileYaml(open.serverPort(), dead));
    const Json config = *await(controller->getConfig(42));
    EXPECT_FALSE(config.contains("rule"));
    ASSERT_TRUE(config["rules"].is_array());
    EXPECT_EQ(config["rules"][0], "DOMAIN-SUFFIX,example.com,Proxy");
    // The core's error comes back as the failure.
    auto missing = controller->getConfig(7);
    ASSERT_TRUE(waitFor(missing));
    EXPECT_THROW(missing.waitForFinished(), CoreCallError);

    const Traffic traffic = await(controller->getTraffic(true));
    EXPECT_GE(traffic.up, 0);
    EXPECT_EQ(await(controller->validateConfigWithData("proxies: [")).empty(), false);
    EXPECT_EQ(QDir(home.appPath().tempDirPath()).entryList(QDir::Files), QStringList{});
}

TEST_F(RealCoreTest, StalledDelayTestGivesItsFallbackAfterTheLimit) {
    startCore();
    initAndSetUp();
    const auto pid = lifecycle->process()->processId();
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    auto delay = controller->getDelay("http://127.0.0.1:9/t", "fast");
    QCoreApplication::processEvents();
    scheduler.advance(5999ms);
    EXPECT_FALSE(delay.isFinished());
    scheduler.advance(1ms);
    ASSERT_TRUE(waitFor(delay));
    EXPECT_EQ(delay.result(), (Delay{"fast", "http://127.0.0.1:9/t", -1}));
    ::kill(pid_t(pid), SIGCONT);
}

TEST_F(RealCoreTest, KilledCoreTakesTheCrashPath) {
    test::FakeAppState state;
    Debouncer debouncer(scheduler);
    CoreListener listener(events, state, CoreListenerCalls::of(*controller), debouncer);
    startCore();
    state.status = CoreStatus::connected;
    const int stopsBefore = helper.stops;
    auto pending = controller->isInit();  // waits while the core dies
    lifecycle->process()->kill();
    ASSERT_TRUE(waitUntil([&] { return state.status == CoreStatus::disconnected; }));
    EXPECT_EQ(state.notices, std::vector<std::string>{"core done"});
    // The listener shut the core down: helper asked, process forgotten, calls answered.
    ASSERT_TRUE(waitUntil([&] { return helper.stops > stopsBefore; }));
    EXPECT_EQ(lifecycle->process(), nullptr);
    ASSERT_TRUE(waitFor(pending));
    EXPECT_FALSE(controller->isCompleted());
    bool logged = false;
    for (const auto& r : logs.records()) logged |= r.event == "core_crash" && r.fields.value("message", "") == "core done";
    EXPECT_TRUE(logged);

    // A start after the crash brings a new core.
    startCore();
}

TEST_F(RealCoreTest, FailedSpawnSendsCoreDoneAndStillGivesEmptyText) {
    lifecycle = std::make_unique<CoreLifecycle>(*service, events, helper, admin, scheduler,
                                                sockets.filePath(QStringLiteral("no-such-core")));
    controller = std::make_unique<CoreController>(*service, *lifecycle);
    auto started = controller->preload();
    ASSERT_TRUE(waitFor(started));
    EXPECT_EQ(started.result(), "");
    EXPECT_TRUE(logs.containsLine("Failed to start core process: "));
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& r : logs.records())
            if (r.event == "core_crash") return true;
        return false;
    }));
}

TEST_F(RealCoreTest, CoreThatNeverConnectsEndsTheStartAtTheBound) {
    // A program that runs but never connects. (Not cat: with no input it may
    // be gone before the test looks.)
    QTemporaryDir dir;
    const QString silent = dir.filePath(QStringLiteral("silent-core"));
    QFile script(silent);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexec sleep 60\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    lifecycle = std::make_unique<CoreLifecycle>(*service, events, helper, admin, scheduler, silent);
    auto started = lifecycle->start();
    ASSERT_TRUE(waitUntil([&] { return lifecycle->process() && lifecycle->process()->state() == QProcess::Running; }));
    scheduler.advance(20s);
    ASSERT_TRUE(waitFor(started));
    EXPECT_EQ(started.result(), "core did not connect within 20000 ms");
}

TEST_F(RealCoreTest, ElevatedStartGoesThroughTheHelperAndFallsBackToDirect) {
    QHttpServer fakeHelper;
    QProcess helperCore;
    QByteArray startBody = "ok";
    std::vector<QJsonObject> starts;
    fakeHelper.route("/start", QHttpServerRequest::Method::Post, [&](const QHttpServerRequest& request) {
        const auto body = QJsonDocument::fromJson(request.body()).object();
        starts.push_back(body);
        if (startBody.isEmpty()) helperCore.start(body["path"].toString(), {body["arg"].toString()});
        return startBody.isEmpty() ? QHttpServerResponse(QHttpServerResponder::StatusCode::Ok)
                                   : QHttpServerResponse("text/plain", startBody);
    });
    fakeHelper.route("/stop", QHttpServerRequest::Method::Post, [&] {
        helperCore.kill();
        return QHttpServerResponse(QHttpServerResponder::StatusCode::Ok);
    });
    const quint16 port = fakeHelper.listen(QHostAddress::LocalHost, 0);
    ASSERT_NE(port, 0);
    const QString corePath = AppPath::join(binDir(), QStringLiteral("tessarinCore"));
    HelperServiceClient client(corePath, port);
    admin.admin = true;
    lifecycle = std::make_unique<CoreLifecycle>(*service, events, client, admin, scheduler, corePath);
    const auto teardown = qScopeGuard([this] { tearDownLifecycle(); });

    // The helper answers "ok": refused, so the core is spawned directly.
    auto direct = lifecycle->start();
    ASSERT_TRUE(waitFor(direct, 20s));
    EXPECT_EQ(direct.result(), "");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["path"].toString(), corePath);
    EXPECT_EQ(starts[0]["arg"].toString(), service->transport().pipeName());
    EXPECT_NE(lifecycle->process(), nullptr);

    // Status 200 with an empty body: the helper's core connects, no handle here.
    auto stopped = lifecycle->shutdown(true);
    ASSERT_TRUE(waitFor(stopped, 20s));
    startBody.clear();
    auto viaHelper = lifecycle->start();
    ASSERT_TRUE(waitFor(viaHelper, 20s));
    EXPECT_EQ(viaHelper.result(), "");
    EXPECT_EQ(starts.size(), 2u);
    EXPECT_EQ(lifecycle->process(), nullptr);
    EXPECT_EQ(helperCore.state(), QProcess::Running);

    // A shutdown asks the helper to stop its core and waits for the disconnect.
    auto down = lifecycle->shutdown(true);
    ASSERT_TRUE(waitFor(down, 20s));
    EXPECT_TRUE(down.result());
    EXPECT_FALSE(lifecycle->isCompleted());
    helperCore.waitForFinished(5000);
    // The client goes before the fixture: tear down while it lives.
    auto gone = lifecycle->destroy();
    ASSERT_TRUE(waitFor(gone));
    lifecycle.reset();
}

TEST_F(RealCoreTest, HelperThatAcceptsButStartsNothingFallsBackToADirectStart) {
    QHttpServer fakeHelper;
    int stops = 0;
    int starts = 0;
    fakeHelper.route("/start", QHttpServerRequest::Method::Post, [&] {
        ++starts;
        return QHttpServerResponse(QHttpServerResponder::StatusCode::Ok);
    });
    fakeHelper.route("/stop", QHttpServerRequest::Method::Post, [&] {
        ++stops;
        return QHttpServerResponse(QHttpServerResponder::StatusCode::Ok);
    });
    const quint16 port = fakeHelper.listen(QHostAddress::LocalHost, 0);
    ASSERT_NE(port, 0);
    const QString corePath = AppPath::join(binDir(), QStringLiteral("tessarinCore"));
    ManualScheduler clientClock;  // the helper answers at once: its calls' limits never matter here
    HelperServiceClient client(corePath, port, 2s, &clientClock);
    admin.admin = true;
    lifecycle = std::make_unique<CoreLifecycle>(*service, events, client, admin, scheduler, corePath);
    const auto teardown = qScopeGuard([this] { tearDownLifecycle(); });

    ASSERT_TRUE(waitUntil([&] { return service->transport().readySignal()->isCompleted(); }));
    const auto timersBefore = scheduler.pendingCount();
    auto started = lifecycle->start();
    // The helper said yes (its call is over once its limit is disarmed) and
    // the wait for its core is armed; nothing is spawned yet.
    ASSERT_TRUE(waitUntil(
        [&] { return starts == 1 && clientClock.pendingCount() == 0 && scheduler.pendingCount() > timersBefore; }));

    EXPECT_EQ(lifecycle->process(), nullptr);
    EXPECT_FALSE(started.isFinished());
    scheduler.advance(10s);
    ASSERT_TRUE(waitFor(started, 20s));
    EXPECT_EQ(started.result(), "");
    EXPECT_NE(lifecycle->process(), nullptr);
    EXPECT_TRUE(lifecycle->isCompleted());
    EXPECT_EQ(stops, 1);  // the helper was told to stop whatever it started
    auto gone = lifecycle->destroy();
    ASSERT_TRUE(waitFor(gone));
    lifecycle.reset();
}

TEST_F(RealCoreTest, SilentPeerOnTheHelperPortCannotHoldTheStart) {
    // Accepts and reads, never answers: each helper call ends at its overall limit.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // Counted by request, not by connection: a call aborted before its
    // request was written leaves its connection for the next call.
    QByteArray received;
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection())
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] { received += socket->readAll(); });
    });
    const auto asked = [&](QByteArrayView request) { return received.count(request); };
    const QString corePath = AppPath::join(binDir(), QStringLiteral("tessarinCore"));
    HelperServiceClient client(corePath, silent.serverPort(), 2s, &scheduler);
    admin.admin = true;
    lifecycle = std::make_unique<CoreLifecycle>(*service, events, client, admin, scheduler, corePath);
    const auto teardown = qScopeGuard([this] { tearDownLifecycle(); });

    auto started = lifecycle->start();
    ASSERT_TRUE(waitUntil([&] { return asked("POST /start ") == 1; }));
    EXPECT_FALSE(started.isFinished());
    scheduler.advance(2s);
    ASSERT_TRUE(waitFor(started, 20s));
    EXPECT_EQ(started.result(), "");
    EXPECT_NE(lifecycle->process(), nullptr);
    auto gone = lifecycle->destroy();
    // The stop call meets the same silence and the same limit.
    ASSERT_TRUE(waitUntil([&] { return asked("POST /stop ") == 1; }));
    EXPECT_FALSE(gone.isFinished());
    scheduler.advance(2s);
    ASSERT_TRUE(waitFor(gone));
    lifecycle.reset();
}

TEST_F(RealCoreTest, UnreachableHelperMeansFalse) {
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    HelperServiceClient client(QStringLiteral("/x"), port);
    auto started = client.startCoreByHelper(QStringLiteral("pipe"));
    auto stopped = client.stopCoreByHelper();
    ASSERT_TRUE(waitFor(started));
    ASSERT_TRUE(waitFor(stopped));
    EXPECT_FALSE(started.result());
    EXPECT_FALSE(stopped.result());
}

}  // namespace
}  // namespace tessarin
