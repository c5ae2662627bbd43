// The global state's start: what the desktop and the start-up road told
// seeds the run's state before anything is built.
#include "app/global_state_init.h"

#include "common/preferences.h"
#include "common/shared_preferences.h"
#include "database/database.h"
#include "providers/derived/view_derived.h"
#include "providers/runtime/view_holders.h"
#include "support/fake_services.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

// Runs initGlobalState on a temporary home with a fake desktop brightness and reads the seeded
// values back from the container. Each run goes through start(), which sets the fake's answer,
// fills in the init data and waits for the result; its window callback notes the brightness the
// container holds at that moment. The database, the settings stores and the startup values are
// process-wide, so SetUp prepares them for each test and TearDown takes them out again.
class GlobalStateInitTest : public ::testing::Test {
protected:
    void SetUp() override {
        globalState().resetStartupValues();
        installDatabase(std::make_unique<Database>(home.file("database.sqlite")));
        installSharedPreferences(SharedPreferences::open(home.file("shared_preferences.json")));
        installPreferences(nullptr);
    }
    void TearDown() override {
        // The container goes first, while the database and the settings stores are still
        // installed.
        container.reset();
        globalState().resetStartupValues();
        installPreferences(nullptr);
        installSharedPreferences(std::nullopt);
        installDatabase(nullptr);
    }

    StateContainer* start(Brightness desktop, std::int64_t version) {
        brightness.answer = desktop;
        AppServices services;
        services.brightness = &brightness;
        GlobalStateInit init;
        init.services = std::make_shared<const AppServices>(services);
        init.package = {"Tessarin", "tessarin", "1.0.0", "1"};
        init.coreDigest = std::string(64, 'a');
        init.version = version;
        // Called during initGlobalState, and reads through the fixture's pointer, so the container
        // must already be in place by then.
        init.initWindow = [this](const Config&) { windowSawBrightness = container->read(currentBrightnessProvider); };
        QFuture<StateContainer*> started = initGlobalState(std::move(init), container);
        EXPECT_TRUE(test::waitFor(started));
        return started.result();
    }

    test::TempHome home;
    // Declared before the container, so it is destroyed after it: the services point to this
    // object and don't own it.
    test::FakePlatformBrightness brightness;
    std::unique_ptr<StateContainer> container;
    std::optional<Brightness> windowSawBrightness;
};

TEST_F(GlobalStateInitTest, TheDesktopsBrightnessAndTheVersionSeedTheFirstFrame) {
    struct Case {
        Brightness desktop;
        std::int64_t version;
    };
    for (const Case c : {Case{Brightness::dark, 10}, Case{Brightness::light, 6}}) {
        // Starts the second case from nothing, so values left from dark and 10 can't pass for
        // light and 6.
        container.reset();
        globalState().resetStartupValues();
        StateContainer* run = start(c.desktop, c.version);
        ASSERT_EQ(run, container.get());
        EXPECT_EQ(run->read(systemBrightnessProvider), c.desktop);
        EXPECT_EQ(run->read(versionProvider), c.version);
        // The window is prepared in the desktop's brightness, and so are its colours.
        EXPECT_EQ(windowSawBrightness, c.desktop);
        EXPECT_EQ(run->read(appColorSchemeProvider).brightness, c.desktop);
    }
}

}  // namespace
}  // namespace tessarin
