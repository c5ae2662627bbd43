#pragma once

// A run of the action holders over the core-operations fake: a settings
// document with one standard profile current, a settings store and a
// database in a temporary home, and every timer on a ManualScheduler.

#include "common/preferences.h"
#include "common/print.h"
#include "common/shared_preferences.h"
#include "providers/actions/common_action.h"
#include "providers/actions/core_action.h"
#include "providers/actions/proxies_action.h"
#include "providers/actions/setup_action.h"
#include "providers/app_services.h"
#include "providers/database/profiles.h"
#include "providers/global_state.h"
#include "providers/holders_fixture.h"
#include "providers/derived/run_derived.h"
#include "providers/runtime/core_lists.h"
#include "providers/runtime/families.h"
#include "providers/runtime/network_state.h"
#include "providers/runtime/run_state.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"
#include "support/fake_core_operations.h"
#include "support/fake_services.h"

#include <QCryptographicHash>
#include <QFile>
#include <QThreadPool>

#include <yaml-cpp/yaml.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace tessarin::test {

using namespace std::chrono_literals;

class ActionsTest : public HolderTest {
protected:
    void SetUp() override {
        HolderTest::SetUp();
        installPreferences(std::make_unique<Preferences>(SharedPreferences::open(home.file("prefs.json"))));
        insertProfile(1);
        AppServices s;
        s.scheduler = &scheduler;
        s.debouncer = &debouncer;
        s.core = &core;
        s.frames = &frames;
        s.authorizeCore = [this] {
            ++authorizations;
            QPromise<AuthorizeCode> promise;
            promise.start();
            promise.addResult(authorizeAnswers.empty() ? AuthorizeCode::none : authorizeAnswers.front());
            if (!authorizeAnswers.empty()) authorizeAnswers.pop_front();
            promise.finish();
            return promise.future();
        };
        s.checkForUpdate = [this] {
            ++updateChecks;
            QPromise<void> promise;
            promise.start();
            promise.finish();
            return promise.future();
        };
        services = std::make_shared<const AppServices>(s);
        core.answerAlways("getConfig", Json{{"proxies", Json::array()}, {"proxy-groups", Json::array()},
                                           {"rules", Json::array({"MATCH,DIRECT"})}});
        core.answerAlways("getProxiesGroups", std::vector<Group>{group("Proxy")});
        GlobalState& global = globalState();
        global.needsInitStatus = true;
        global.lastConfigDigest.reset();
        GlobalState::Presenters presenters;
        presenters.notice = [this](const std::string& text) { notices.push_back(text); };
        global.setPresenters(std::move(presenters));
        global.setUserAgentSources({});
        settings.currentProfileId = 1;
        start(settings);
    }
    void TearDown() override {
        pump();
        globalState().setPresenters({});
        kept.clear();
        container.reset();
        installPreferences(nullptr);
        HolderTest::TearDown();
    }

    // A fresh container seeded with `config` (what a restart of the
    // application reads back).
    void start(const Config& config) {
        kept.clear();
        container.reset();
        Profile profile;
        profile.id = 1;
        profile.label = "one";
        std::vector<Override> overrides{servicesProvider.overrideWithValue(services),
                                        profilesProvider.overrideWithValue({profile})};
        for (auto& o : buildConfigOverrides(config)) overrides.push_back(std::move(o));
        container = std::make_unique<StateContainer>(std::move(overrides));
        // The run keeps its settings alive, as the saving listener does.
        kept.push_back(container->listen(configProvider, [](const auto&, const auto&) {}));
        kept.push_back(container->listen(currentProfileProvider, [](const auto&, const auto&) {}));
    }

    static Group group(const std::string& name) {
        Group g;
        g.name = name;
        return g;
    }

    // Lets workers, database reads and posted continuations run until
    // nothing is left in flight; time on the ManualScheduler stands still.
    // A flow resumes one turn of the loop after each future it awaits has
    // ended, even one that ends on this thread: enough turns for a whole apply.
    void pump() {
        for (int round = 0; round < 8; ++round) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
        drain();
        for (int round = 0; round < 6; ++round) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
    }
    // Moves the clock in 10 ms steps, letting everything due run.
    void elapse(std::chrono::milliseconds total) {
        pump();
        for (auto done = 0ms; done < total; done += 10ms) {
            scheduler.advance(std::min(10ms, total - done));
            pump();
        }
    }
    template <typename T>
    T finish(QFuture<T> future, std::chrono::milliseconds limit = 5s) {
        for (auto waited = 0ms; waited < limit && !future.isFinished(); waited += 10ms) elapse(10ms);
        EXPECT_TRUE(future.isFinished());
        if constexpr (std::is_void_v<T>) future.waitForFinished();
        else return future.result();
    }

    SetupAction& setup() { return container->holder(setupActionProvider); }
    CoreAction& coreAction() { return container->holder(coreActionProvider); }
    CommonAction& common() { return container->holder(commonActionProvider); }
    ProxiesAction& proxies() { return container->holder(proxiesActionProvider); }
    std::optional<std::int64_t> runTime() { return container->read(runTimeProvider); }
    std::int64_t checkIpNum() { return container->read(checkIpNumProvider); }

    static QByteArray configYaml() {
        QFile file(appPath().configFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static YAML::Node configNode() { return YAML::Load(configYaml().toStdString()); }

    ManualScheduler scheduler;
    Debouncer debouncer{scheduler};
    FakeCoreOperations core;
    ManualFrameTasks frames;
    std::deque<AuthorizeCode> authorizeAnswers;
    int authorizations = 0;
    int updateChecks = 0;
    std::shared_ptr<const AppServices> services;
    Config settings;
    std::vector<std::string> notices;
    std::vector<Subscription> kept;
};

}  // namespace tessarin::test
