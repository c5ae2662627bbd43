// The start, stop and apply roads against the real tessarinCore in a
// temporary home: the actions drive the bridge, the core answers.
#include "common/app_path.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_lifecycle.h"
#include "core/core_service.h"
#include "platform/native_ipc.h"

#include "core/app_state_fakes.h"
#include "providers/actions_fixture.h"
#include "support/test_support.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

using test::binDir;

// The real controller, with every call the actions make written down.
class RecordingCore final : public CoreOperations {
public:
    // Keeps only a reference, so the controller has to outlive this object; TearDown releases them
    // in that order.
    explicit RecordingCore(CoreController& real) : real_(real) {}
    // Counts calls made, whether or not they succeeded or have finished.
    [[nodiscard]] int count(const std::string& operation) const {
        return int(std::count(calls.begin(), calls.end(), operation));
    }

    QFuture<std::string> preload() override { return note("preload", real_.preload()); }
    QFuture<bool> init(std::int64_t version) override { return note("init", real_.init(version)); }
    QFuture<bool> isInit() override { return note("isInit", real_.isInit()); }
    [[nodiscard]] bool isCompleted() const override { return real_.isCompleted(); }
    QFuture<bool> shutdown(bool isUser) override { return note("shutdown", real_.shutdown(isUser)); }
    QFuture<bool> destroy() override { return note("destroy", real_.destroy()); }
    QFuture<ConfigTree> getConfig(std::int64_t id) override { return note("getConfig", real_.getConfig(id)); }
    QFuture<std::string> setupConfig(const SetupParams& params, const std::function<void()>& preloadInvoke,
                                     const SetupState& state) override {
        // Noted before the call is passed on, so anything preloadInvoke triggers during the call
        // is listed after it. The operations that go through note() are listed once the real call
        // has returned its future.
        calls.push_back("setupConfig");
        return real_.setupConfig(params, preloadInvoke, state);
    }
    QFuture<std::string> updateConfig(const UpdateParams& p) override {
        return note("updateConfig", real_.updateConfig(p));
    }
    QFuture<std::string> validateConfig(const QString& path) override {
        return note("validateConfig", real_.validateConfig(path));
    }
    QFuture<std::string> validateConfigWithData(const QByteArray& text) override {
        return note("validateConfigWithData", real_.validateConfigWithData(text));
    }
    QFuture<bool> startListener() override { return note("startListener", real_.startListener()); }
    QFuture<bool> stopListener() override { return note("stopListener", real_.stopListener()); }
    QFuture<Traffic> getTraffic(bool only) override { return note("getTraffic", real_.getTraffic(only)); }
    QFuture<Traffic> getTotalTraffic(bool only) override {
        return note("getTotalTraffic", real_.getTotalTraffic(only));
    }
    void resetTraffic() override {
        calls.push_back("resetTraffic");
        real_.resetTraffic();
    }
    QFuture<SharedGroups> getProxiesGroups(const std::string& testUrl, const DelayMap& delays,
                                           const SelectedMap& selected, ProxiesSortType sort) override {
        return note("getProxiesGroups", real_.getProxiesGroups(testUrl, delays, selected, sort));
    }
    QFuture<std::string> changeProxy(const ChangeProxyParams& p) override {
        return note("changeProxy", real_.changeProxy(p));
    }
    QFuture<std::vector<TrackerInfo>> getConnections() override { return note("getConnections", real_.getConnections()); }
    QFuture<void> closeConnection(const std::string& id) override { return note("closeConnection", real_.closeConnection(id)); }
    QFuture<std::string> updateGeoData(const UpdateGeoDataParams& params) override {
        return note("updateGeoData", real_.updateGeoData(params));
    }
    QFuture<void> closeConnections() override { return note("closeConnections", real_.closeConnections()); }
    QFuture<void> resetConnections() override { return note("resetConnections", real_.resetConnections()); }
    QFuture<std::vector<ExternalProvider>> getExternalProviders() override {
        return note("getExternalProviders", real_.getExternalProviders());
    }
    QFuture<std::optional<ExternalProvider>> getExternalProvider(const std::string& name) override {
        return note("getExternalProvider", real_.getExternalProvider(name));
    }
    QFuture<std::string> updateExternalProvider(const std::string& name) override {
        return note("updateExternalProvider", real_.updateExternalProvider(name));
    }
    QFuture<std::string> sideLoadExternalProvider(const std::string& text, const std::string& name) override {
        return note("sideLoadExternalProvider", real_.sideLoadExternalProvider(text, name));
    }
    QFuture<Delay> getDelay(const std::string& url, const std::string& proxyName) override {
        return note("getDelay", real_.getDelay(url, proxyName));
    }
    QFuture<std::string> deleteFile(const QString& path) override { return note("deleteFile", real_.deleteFile(path)); }

    // Names in the order they were noted. There is no lock, so the operations must be called from
    // one thread.
    std::vector<std::string> calls;

private:
    // The future is an argument, so the real operation has already been started when the name is
    // added. It is handed back without being waited for.
    template <typename F>
    F note(const char* operation, F future) {
        calls.push_back(operation);
        return future;
    }
    CoreController& real_;
};

// Puts the real service, lifecycle and controller in place of the fixture's fake core, while
// settings, database and action timers stay those of the base fixture. Calls go from the actions
// through the recorder to the controller and on to a tessarinCore process.
class ActionsRealCoreTest : public test::ActionsTest {
protected:
    // The base SetUp comes first because it creates the home directory, the services and the
    // settings used here. The core objects are then built from the inside out, each one taking
    // references to those before it.
    void SetUp() override {
        test::ActionsTest::SetUp();
        lib.init();
        service = std::make_unique<CoreService>(lib, sockets.filePath(QStringLiteral("core.sock")), events,
                                                coreScheduler);
        lifecycle = std::make_unique<CoreLifecycle>(*service, events, helper, admin, coreScheduler,
                                                    AppPath::join(binDir(), QStringLiteral("tessarinCore")));
        controller = std::make_unique<CoreController>(
            *service, *lifecycle,
            CoreControllerOptions{6000ms, AppPath::join(binDir(), QStringLiteral("assets/data"))});
        recording = std::make_unique<RecordingCore>(*controller);
        // The shared services are const, so a copy gets the new core pointer. The container built
        // by the base SetUp still holds the old services, hence the second start().
        AppServices s = *services;
        s.core = recording.get();
        services = std::make_shared<const AppServices>(s);
        start(settings);
        writeProfile(kProfile);
    }
    // The container goes first, since its holders reach the core through the recorder. The
    // lifecycle is then shut down and waited for while the objects it refers to still exist, and
    // the rest is released in reverse order of construction.
    void TearDown() override {
        pump();
        kept.clear();
        container.reset();
        // Null if SetUp ended before it got this far.
        if (lifecycle) {
            auto done = lifecycle->destroy();
            test::waitFor(done);
        }
        recording.reset();
        controller.reset();
        lifecycle.reset();
        service.reset();
        test::ActionsTest::TearDown();
    }

    // Replaces the file of profile 1, the one the fixture makes current. The directory may not
    // exist yet, and the text is flushed when the file object goes out of scope on return.
    static void writeProfile(const std::string& text) {
        const QString path = appPath().getProfilePath(QStringLiteral("1"));
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.data(), qint64(text.size()));
    }

    // Real processes answer in real time; the actions' clock moves along.
    template <typename T>
    T run(QFuture<T> future) {
        // The fixture's finish() measures its limit on the manual clock, which could run through
        // it before a real process has answered. Here the 20 seconds go to waitUntil, and each
        // poll moves the manual clock by 10 ms so that timers the future depends on can fire.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                // Workers finish before the clock moves, so their results are not overtaken by a
                // timer.
                QThreadPool::globalInstance()->waitForDone();
                scheduler.advance(10ms);
                return future.isFinished();
            },
            20s));
        if constexpr (std::is_void_v<T>) future.waitForFinished();
        else return future.result();
    }
    // Connecting starts the core and has to precede initCore. A failed ASSERT leaves only this
    // helper.
    void connected() {
        run(coreAction().connectCore());
        run(coreAction().initCore());
        ASSERT_EQ(container->read(coreStatusProvider), CoreStatus::connected);
    }
    // There may be no process object at all, so the pointer is tested before its state.
    bool coreRunning() const {
        return lifecycle->process() && lifecycle->process()->state() == QProcess::Running;
    }

    // The smallest useful profile: one proxy, a group that offers it and a rule that sends
    // everything to the group. The group is what makes the group list non-empty after an apply. No
    // traffic is sent, so nothing has to listen on port 1080.
    static constexpr const char* kProfile =
        "proxies:\n"
        "  - {name: local, type: socks5, server: 127.0.0.1, port: 1080}\n"
        "proxy-groups:\n"
        "  - {name: Proxy, type: select, proxies: [local]}\n"
        "rules:\n"
        "  - MATCH,Proxy\n";

    // Members are destroyed in reverse order, so the library, events, helper and admin declared
    // ahead of the service and lifecycle outlive them.
    QTemporaryDir sockets;
    NativeIpcLib lib;
    ManualScheduler coreScheduler;  // the bridge's own bounds never run out here
    CoreEventManager events;
    test::FakeHelper helper;
    test::FakeAdmin admin;
    std::unique_ptr<CoreService> service;
    std::unique_ptr<CoreLifecycle> lifecycle;
    std::unique_ptr<CoreController> controller;
    std::unique_ptr<RecordingCore> recording;
};

// One core session from connect to stop. The counts add up over the whole test, so later numbers
// include the earlier steps.
TEST_F(ActionsRealCoreTest, ConnectsAppliesStartsStopsAndRestarts) {
    connected();
    for (const char* name : kGeoDataFiles)
        EXPECT_TRUE(QFileInfo::exists(appPath().geodataPath(QString::fromLatin1(name)))) << name;
    EXPECT_EQ(recording->count("init"), 1);

    // Apply: the written file is the generated text, owner-only, and the core took it.
    SetupAction::ApplyOptions forced;
    forced.force = true;
    run(setup().applyProfile(forced));
    // Generates the text a second time, independently of the apply. The comparison therefore needs
    // the generation to give the same bytes for the same profile and settings.
    const std::string generated = run(setup().getProfileWithId(1));
    ASSERT_FALSE(generated.empty());
    EXPECT_EQ(configYaml().toStdString(), generated);
    EXPECT_EQ(QFileInfo(appPath().configFilePath()).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    // The message is evaluated only when the check fails, and then the list has a first element.
    EXPECT_TRUE(notices.empty()) << notices.front();
    EXPECT_EQ(checkIpNum(), 1);
    ASSERT_FALSE(container->read(groupsProvider).empty());

    // Start: the listeners go on and samples arrive every second.
    container->holder(initProvider).setState(true);
    run(setup().updateStatus(true));
    EXPECT_EQ(recording->count("startListener"), 1);
    // With 100 ms per poll and a sample every second, three samples take dozens of polls. They
    // also span at least two seconds, which the run time check below relies on.
    ASSERT_TRUE(test::waitUntil([&] {
        scheduler.advance(100ms);
        return container->read(trafficsProvider).size() >= 3;
    }));
    EXPECT_GE(container->read(runTimeProvider).value_or(0), 2000);
    // The start's debounced apply has gone through before the restart.
    ASSERT_TRUE(test::waitUntil([&] {
        // The forced apply accounts for the first getExternalProviders call, and the second marks
        // the end of the start's own apply. Restarting before that would mix the pending apply
        // into the restart and upset the counts.
        scheduler.advance(10ms);
        return recording->count("getExternalProviders") == 2;
    }));
    // One setup from the forced apply and one from the start.
    EXPECT_EQ(recording->count("setupConfig"), 2);

    // Restart while started: a new core, started again, one tick.
    const qint64 before = lifecycle->process()->processId();
    run(coreAction().restartCore());
    // An ASSERT, because the next line dereferences the process pointer.
    ASSERT_TRUE(coreRunning());
    EXPECT_NE(lifecycle->process()->processId(), before);
    // The first start made one call and the restart one more, so the restart switched the
    // listeners on exactly once.
    EXPECT_EQ(recording->count("startListener"), 2);
    EXPECT_TRUE(setup().tickArmed());
    EXPECT_TRUE(notices.empty()) << notices.front();

    // Stop: the listeners go off, the core keeps running.
    run(setup().updateStatus(false));
    EXPECT_EQ(recording->count("stopListener"), 1);
    // An empty run time is how the state says "not started".
    EXPECT_EQ(container->read(runTimeProvider), std::nullopt);
    EXPECT_FALSE(setup().tickArmed());
    EXPECT_TRUE(coreRunning());
    EXPECT_TRUE(controller->isCompleted());
}

// The AND rule opens two parentheses and closes one, so the core rejects the configuration. The
// start has to give up there, leaving no run time and no tick.
TEST_F(ActionsRealCoreTest, AProfileTheCoreRefusesGivesOneNoticeAndNoStart) {
    connected();
    writeProfile("proxies:\n"
                 "  - {name: local, type: socks5, server: 127.0.0.1, port: 1080}\n"
                 "proxy-groups:\n"
                 "  - {name: Proxy, type: select, proxies: [local]}\n"
                 "rules:\n"
                 "  - AND,((DOMAIN,a.example),Proxy\n");
    run(setup().updateStatus(true, true));
    // Exactly one notice, although the start and the apply inside it could each have reported the
    // error. The ASSERT also guards the index below.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("parentheses"), std::string::npos) << notices[0];
    EXPECT_EQ(container->read(runTimeProvider), std::nullopt);
    EXPECT_FALSE(setup().tickArmed());
    // The fixture cleared the digest and nothing was applied before this start. It must stay
    // empty, or a refused configuration would be remembered as the last one applied.
    EXPECT_EQ(globalState().lastConfigDigest, std::nullopt);
}

// The roads share one container and run in sequence, each starting from the state the last one
// left. The first needs a core that is not connected yet, so connected() is not called here, and
// the next two need a running one.
TEST_F(ActionsRealCoreTest, EveryFirstStartRoadLeavesTheCoresGroups) {
    // Set before start(), because the container takes its settings from this document when it is
    // built. The last road depends on it.
    settings.appSettingProps.autoRun = true;
    start(settings);
    SetupAction::ApplyOptions forced;
    forced.force = true;
    struct Road {
        const char* name;
        std::function<void()> run;
    };
    const Road roads[] = {
        {"a start on a disconnected core", [&] { run(setup().updateStatus(true)); }},
        {"a restart while started", [&] { run(coreAction().restartCore()); }},
        {"the restart after a helper install",
         [&] {
             // The state is copied, changed and set as a whole. Turning TUN on is what makes the
             // next apply ask for authorization.
             PatchClashConfig tun = container->read(patchClashConfigProvider);
             tun.tun.enable = true;
             container->holder(patchClashConfigProvider).setState(tun);
             // Good for one request only: the fixture takes it off the queue, and later requests
             // get "none".
             authorizeAnswers.push_back(AuthorizeCode::success);
             const int before = authorizations;
             const qint64 pid = lifecycle->process()->processId();
             run(setup().applyProfile(forced));
             EXPECT_GT(authorizations, before);
             // A different process id proves the core was really replaced and did not just take a
             // new configuration.
             EXPECT_NE(lifecycle->process()->processId(), pid);
         }},
        {"an automatic start",
         [&] {
             // The previous road left the core started, so it is stopped first. Resetting
             // needsInitStatus then makes initStatus() behave as on the first launch.
             run(setup().updateStatus(false));
             globalState().needsInitStatus = true;
             container->holder(groupsProvider).setState(GroupList{});
             run(setup().initStatus());
         }},
    };
    for (const Road& road : roads) {
        // Emptied before every road, so groups found afterwards must have been fetched on that
        // road and can't be left over from the one before.
        container->holder(groupsProvider).setState(GroupList{});
        road.run();
        EXPECT_TRUE(coreRunning()) << road.name;
        EXPECT_TRUE(container->read(runTimeProvider).has_value()) << road.name;
        EXPECT_FALSE(container->read(groupsProvider).empty()) << road.name;
        // Notices are never cleared between roads. Once one road causes a notice, the roads after
        // it fail this check too, and the first name reported is the one to look at.
        EXPECT_TRUE(notices.empty()) << road.name << ": " << notices.front();
    }
}

}  // namespace
}  // namespace tessarin
