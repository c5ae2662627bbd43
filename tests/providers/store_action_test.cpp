/*
 * Runs the store action over real files and checks three jobs: saving the settings document,
 * clearing all data and pruning profile files without a stored profile. A change to a holder arms
 * a debounce timer through the listener, and moving the manual clock by 600 ms starts the write.
 * The write ends outside that clock, so the tests poll the settings file for the document.
 * Deletions are judged by the paths the fake core was asked to delete. The container exists only
 * after start(), which the clearing and pruning fixtures call in SetUp.
 */
#include "providers/actions/store_action.h"
#include "providers/app_services.h"
#include "providers/database/profiles.h"
#include "providers/settings/settings_holders.h"

#include "common/preferences.h"
#include "common/print.h"
#include "database/database.h"
#include "providers/holders_fixture.h"
#include "support/fake_core_operations.h"
#include "support/fake_services.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <set>

namespace tessarin {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// A container seeded with a settings document, over a settings store and a
// database in a temporary home, with fakes for the core, the login and the
// exit, and timers on a ManualScheduler.
class StoreActionTest : public test::HolderTest {
protected:
    // The container is not built here, so each test can hand start() its own seed. The services
    // hold plain pointers to the fixture's members, which outlive the container because TearDown()
    // drops it first.
    void SetUp() override {
        test::HolderTest::SetUp();
        installPreferences(std::make_unique<Preferences>(SharedPreferences::open(storePath())));
        AppServices s;
        s.scheduler = &scheduler;
        s.debouncer = &debouncer;
        s.core = &core;
        s.storedLogin = &login;
        s.exit = &exit;
        services = std::make_shared<const AppServices>(s);
    }
    void TearDown() override {
        // Undone in reverse: the subscription ends while its container still lives, and the
        // preferences are taken away only after the container is gone.
        saving.close();
        container.reset();
        installPreferences(nullptr);
        test::HolderTest::TearDown();
    }

    // The container of the run: the services, the seeded settings, and the
    // listener that saves them.
    void start(const Config& config = {}) {
        std::vector<Override> overrides{servicesProvider.overrideWithValue(services)};
        for (auto& o : buildConfigOverrides(config)) overrides.push_back(std::move(o));
        // Assigning a new container destroys the one from an earlier start(). A test that starts
        // twice closes the saving subscription first, since it belongs to the old container.
        container = std::make_unique<StateContainer>(std::move(overrides));
        saving = keepSettingsSaved(*container);
    }

    StoreAction& store() { return container->holder(storeActionProvider); }
    QString storePath() const { return home.file("shared_preferences.json"); }

    // The settings file as written, or null while there is none.
    Json storedFile() const {
        QFile file(storePath());
        if (!file.open(QIODevice::ReadOnly)) return nullptr;
        // With exceptions off, unreadable text gives a discarded value instead of a throw, so a
        // poll that meets a half-written file just tries again.
        return Json::parse(file.readAll().toStdString(), nullptr, false);
    }
    // The document stored under "config", or null.
    Json storedConfig() const {
        const Json file = storedFile();
        if (!file.is_object() || !file.contains("config")) return nullptr;
        // The document is stored as a string inside the JSON file, hence the second parse. Unlike
        // the first, this one throws on bad text.
        return Json::parse(file["config"].get<std::string>());
    }
    bool waitForStoredConfig() {
        return test::waitUntil([&] { return !storedConfig().is_null(); });
    }

    ManualScheduler scheduler;
    Debouncer debouncer{scheduler};
    test::FakeCoreOperations core;
    test::FakeStoredLogin login;
    test::FakeApplicationExit exit;
    std::shared_ptr<const AppServices> services;
    Subscription saving;
};

// --- saving ---------------------------------------------------------------------------

TEST_F(StoreActionTest, ThreeChangesWithinTheWaitAreWrittenOnceWithAllThree) {
    start();
    container->holder(themeSettingProvider).update([](ThemeProps t) {
        t.themeMode = ThemeMode::dark;
        return t;
    });
    scheduler.advance(200ms);
    container->holder(appSettingProvider).update([](AppSettingProps a) {
        a.autoLaunch = true;
        return a;
    });
    scheduler.advance(200ms);
    container->holder(overrideDnsProvider).setState(true);
    // The changes fall at 0, 200 and 400 ms, so the save is due at 1000 ms and this step stops at
    // 999. A timer that kept its first deadline would have fired at 600, inside this step.
    scheduler.advance(599ms);
    // No save has started: one timer, restarted by each change.
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    // Gives a write that started too early the chance to reach the file before its absence is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(storedConfig().is_null());

    scheduler.advance(1ms);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    ASSERT_TRUE(waitForStoredConfig());
    const Json saved = storedConfig();
    EXPECT_EQ(saved["themeProps"]["themeMode"], "dark");
    EXPECT_EQ(saved["appSettingProps"]["autoLaunch"], true);
    EXPECT_EQ(saved["overrideDns"], true);
}

TEST_F(StoreActionTest, AWindowMoveIsSavedSixHundredMillisecondsLater) {
    start();
    container->holder(windowSettingProvider).update([](WindowProps w) {
        w.top = 40;
        w.left = 120;
        return w;
    });
    scheduler.advance(599ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(storedConfig().is_null());
    scheduler.advance(1ms);
    ASSERT_TRUE(waitForStoredConfig());
    EXPECT_EQ(storedConfig()["windowProps"]["top"], 40.0);
    EXPECT_EQ(storedConfig()["windowProps"]["left"], 120.0);
}

// One script and one rule go in with the seed and two empty arrays come out, while the flag
// changed in the same run is written as usual.
TEST_F(StoreActionTest, ScriptsAndRulesLoadedWithTheDocumentAreSavedEmpty) {
    Config loaded;
    loaded.scripts = {Script{7, "old script", DateTime::now()}};
    Rule rule;
    rule.content = "example.com";
    rule.ruleTarget = "DIRECT";
    loaded.rules = {rule};
    loaded.ipv6Migrated = true;
    start(loaded);
    container->holder(overrideDnsProvider).setState(true);
    scheduler.advance(600ms);
    ASSERT_TRUE(waitForStoredConfig());
    const Json saved = storedConfig();
    EXPECT_EQ(saved["scripts"], Json::array());
    EXPECT_EQ(saved["rules"], Json::array());
    EXPECT_EQ(saved["overrideDns"], true);
}

TEST_F(StoreActionTest, TheSavedDocumentHasEveryPartAsItWasSeeded) {
    Config loaded;
    loaded.currentProfileId = 77;
    loaded.excludeSSIDs = {"cafe"};
    loaded.hotKeyActions = {HotKeyAction{HotAction::mode, 4, {KeyboardModifier::control}}};
    loaded.windowProps.width = 900;
    start(loaded);
    EXPECT_EQ(container->read(configProvider).currentProfileId, 77);
    container->holder(overrideDnsProvider).setState(true);
    scheduler.advance(600ms);
    ASSERT_TRUE(waitForStoredConfig());
    Config expected = loaded;
    expected.overrideDns = true;
    // Both sides are compared as Config values, so key order and number format in the file play no
    // part.
    EXPECT_EQ(Config::fromJson(storedConfig()), expected);
}

TEST_F(StoreActionTest, TheFlushWritesAPendingSaveAtOnce) {
    start();
    container->holder(currentProfileIdProvider).setState(12);
    ASSERT_EQ(scheduler.pendingCount(), 1u);
    // The clock stands still in this test, so the document can only come from the flush and not
    // from the timer.
    auto flushed = store().flushPendingSave();
    EXPECT_EQ(scheduler.pendingCount(), 0u);  // the debounced one will not write again
    ASSERT_TRUE(test::waitFor(flushed));
    EXPECT_EQ(storedConfig()["currentProfileId"], 12);

    auto nothing = store().flushPendingSave();  // nothing pending: nothing written
    EXPECT_TRUE(nothing.isFinished());
}

TEST_F(StoreActionTest, TheSavingListenerKeepsEverySettingsHolderAlive) {
    start();
    container->holder(vpnSettingProvider).update([](VpnProps v) {
        v.enable = !v.enable;
        return v;
    });
    const bool enabled = container->read(vpnSettingProvider).enable;
    // Disposes of holders nobody uses. Without the listener's hold on it, the VPN holder would be
    // built anew from the seed and lose the flip.
    container->flushDisposals();
    EXPECT_EQ(container->read(vpnSettingProvider).enable, enabled);  // not back to its seed
}

// --- clearing all data ----------------------------------------------------------------

class ClearTest : public StoreActionTest {
protected:
    void SetUp() override {
        StoreActionTest::SetUp();
        start();
        // Something in the store, a database file, and a profiles folder with nesting.
        ASSERT_TRUE(test::waitFor(preferences().saveConfigJson(Json{{"overrideDns", true}})));
        insertProfile(1);
        QDir profiles(home.appPath().profilesPath());
        ASSERT_TRUE(profiles.mkpath("providers/1"));
        for (const char* name : {"1.yaml", "2.yaml", "providers/1/sub.yaml"}) {
            QFile f(profiles.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }

    bool cleared() {
        auto done = store().handleClear();
        return test::waitFor(done);
    }

    // Every entry below the profiles folder, as absolute paths.
    std::set<std::string> profileEntries() const {
        const QString root = home.appPath().profilesPath();
        return {(root + "/1.yaml").toStdString(), (root + "/2.yaml").toStdString(),
                (root + "/providers").toStdString(), (root + "/providers/1").toStdString(),
                (root + "/providers/1/sub.yaml").toStdString()};
    }
};

TEST_F(ClearTest, LeavesNoKeysNoDatabaseAndEveryProfileEntryWithTheCoreThenExits) {
    std::vector<std::string> seenAtExit;
    // Copies the deletions requested up to the moment of the exit. If one were sent later, this
    // copy would be shorter than the final list.
    exit.onExit = [&] { seenAtExit = core.argumentsOf("deleteFile"); };
    // A save still pending must not write the document back.
    container->holder(overrideDnsProvider).setState(true);

    ASSERT_TRUE(cleared());
    // Goes past the 600 ms wait of the change made above, so a timer left armed would fire now and
    // put the document back into the emptied store.
    scheduler.advance(1000ms);
    QCoreApplication::processEvents();

    EXPECT_EQ(storedFile(), Json::object());
    EXPECT_FALSE(QFileInfo::exists(home.appPath().databasePath()));
    EXPECT_EQ(login.clears, 1);
    EXPECT_EQ(exit.exits, 1);

    const auto sent = core.argumentsOf("deleteFile");
    EXPECT_EQ(std::set<std::string>(sent.begin(), sent.end()), profileEntries());
    // The set comparison hides repeats; the count rejects a path sent twice.
    EXPECT_EQ(sent.size(), profileEntries().size());
    // Listing order: a folder comes before what it holds.
    auto position = [&](const std::string& suffix) {
        // Gives the index of the first path with that ending, or the list's size if there is none.
        // "/providers" matches only the folder itself, as "/providers/1" ends differently.
        for (std::size_t i = 0; i < sent.size(); ++i)
            if (QString::fromStdString(sent[i]).endsWith(QString::fromStdString(suffix))) return i;
        return sent.size();
    };
    EXPECT_LT(position("/providers"), position("/providers/1"));
    EXPECT_LT(position("/providers/1"), position("/providers/1/sub.yaml"));
    EXPECT_EQ(seenAtExit, sent);  // the exit came last
}

TEST_F(ClearTest, AFailingStepIsLoggedAndTheRestAndTheExitStillRun) {
    test::LogCapture logs;
    login.failure = "credential store locked";
    core.failAlways("deleteFile", "core gone");

    ASSERT_TRUE(cleared());
    EXPECT_EQ(storedFile(), Json::object());
    EXPECT_FALSE(QFileInfo::exists(home.appPath().databasePath()));
    // All five deletions are asked for even though each one fails.
    EXPECT_EQ(core.count("deleteFile"), static_cast<int>(profileEntries().size()));
    EXPECT_EQ(exit.exits, 1);
    EXPECT_TRUE(logs.containsLine("credential store locked"));
    EXPECT_TRUE(logs.containsLine("clear preferences"));
}

TEST_F(ClearTest, WithoutAnExitHandedInTheFailureIsLogged) {
    // The shared services are const, so the change is made on a copy, and a new container has to
    // be started to pick it up.
    AppServices s = *services;
    s.exit = nullptr;
    services = std::make_shared<const AppServices>(s);
    saving.close();
    start();
    test::LogCapture logs;
    ASSERT_TRUE(cleared());
    EXPECT_TRUE(logs.containsLine("application exit"));
    EXPECT_FALSE(QFileInfo::exists(home.appPath().databasePath()));
}

// --- pruning ------------------------------------------------------------------------------

class PruneTest : public StoreActionTest {
protected:
    void SetUp() override {
        StoreActionTest::SetUp();
        start();
        insertProfile(11);
        // Waits for the stored profile to load into the holder, so that a late load cannot
        // overwrite what a test puts there.
        ASSERT_TRUE(test::waitUntil([&] { return container->read(profilesProvider).size() == 1; }));
        QDir profiles(home.appPath().profilesPath());
        ASSERT_TRUE(profiles.mkpath("."));
        // Profile 11 has a database row and 99 has none, which makes 99.yaml the only orphan.
        for (const char* name : {"11.yaml", "99.yaml"}) {
            QFile f(profiles.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }
    QString stray() const { return home.appPath().getProfilePath(99); }
};

TEST_F(PruneTest, AStrayNumberedFileGoesThroughTheCoreAndALiveOneStays) {
    auto pruned = store().shakingStore();
    ASSERT_TRUE(test::waitFor(pruned));
    // Waiting above only shows that the future ended; this call rethrows an error it carries, so a
    // failed prune fails the test.
    pruned.waitForFinished();
    EXPECT_EQ(core.argumentsOf("deleteFile"), std::vector<std::string>{stray().toStdString()});
}

TEST_F(PruneTest, TheIdsComeFromTheDatabaseNotFromAHolderStillLoading) {
    // A holder that holds no profile yet must not make the stored one's file an orphan.
    container->holder(profilesProvider).setState({});
    auto pruned = store().shakingStore();
    ASSERT_TRUE(test::waitFor(pruned));
    pruned.waitForFinished();
    // With ids taken from the emptied holder, 11.yaml would be in this list as well.
    EXPECT_EQ(core.argumentsOf("deleteFile"), std::vector<std::string>{stray().toStdString()});
}

TEST_F(PruneTest, TheCoresMessageIsRaised) {
    // A text in the core's answer to a deletion is an error message, and the action turns it into
    // an exception on its future.
    core.answer("deleteFile", std::string("outside the profiles folder"));
    auto pruned = store().shakingStore();
    ASSERT_TRUE(test::waitFor(pruned));
    try {
        pruned.waitForFinished();
        // FAIL() records the failure and returns instead of throwing, so the catch below does not
        // swallow it.
        FAIL() << "no error raised";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "outside the profiles folder");
    }
}

TEST_F(PruneTest, NothingOrphanedAsksTheCoreNothing) {
    QFile::remove(stray());
    auto pruned = store().shakingStore();
    ASSERT_TRUE(test::waitFor(pruned));
    pruned.waitForFinished();
    EXPECT_EQ(core.count("deleteFile"), 0);
}

}  // namespace
}  // namespace tessarin
