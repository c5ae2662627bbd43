// The subscription service's and the logout's ports on the application
// state: the action holders over the core fake, in a temporary home.
#include "accel/module/accel_controller.h"
#include "accel/subscription/subscription_ports.h"

#include "common/app_path.h"
#include "common/shared_preferences.h"
#include "common/net/request.h"
#include "providers/actions_fixture.h"
#include "providers/database/profiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// Adds a settings store and a request object to what the base fixture sets up.
class ApplicationPortsTest : public test::ActionsTest {
protected:
    void SetUp() override {
        test::ActionsTest::SetUp();
        // Loaded from a path under the temporary home and published as a finished future, so code
        // that waits for the store gets this one at once.
        prefs = SharedPreferences::load(home.file(QStringLiteral("shared_preferences.json")));
        installSharedPreferences(QtFuture::makeReadyFuture(prefs));
        request = std::make_unique<Request>(Request::Options{[] { return std::string("tessarin-test"); }, &scheduler});
    }
    // The request holds a pointer to the base fixture's scheduler, so it goes first. Installing
    // nullopt takes the store out again, or the next test could find this one's.
    void TearDown() override {
        request.reset();
        installSharedPreferences(std::nullopt);
        test::ActionsTest::TearDown();
    }
    // A failed ASSERT here returns from this helper only; the calling test runs on with the
    // failure recorded.
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    std::shared_ptr<SharedPreferences> prefs;
    std::unique_ptr<Request> request;
};

TEST_F(ApplicationPortsTest, SubscriptionPortsReachTheCoreAndTheProfileActions) {
    const auto ports = applicationSubscriptionPorts(*container, *request);
    core.answer("validateConfigWithData", std::string("proxy \"a\" has no server"));
    EXPECT_EQ(finish(ports.validate("proxies: [a]\n")), "proxy \"a\" has no server");
    EXPECT_EQ(core.argumentsOf("validateConfigWithData"), std::vector<std::string>{"proxies: [a]\n"});

    // No profile files handed in: a clear error, nothing written.
    auto save = ports.saveFile(Profile::normal("x", "https://sub.example.com/x"), "proxies: []\n");
    // waitForFinished() rethrows the exception kept in the future. Waiting with a limit first ends
    // the test if the future never finishes, where waitForFinished() would block.
    ASSERT_TRUE(test::waitFor(save));
    EXPECT_THROW(save.waitForFinished(), std::logic_error);

    EXPECT_EQ(ports.currentProfileId(), 1);
    Profile made = Profile::normal("自动订阅", "https://sub.example.com/x");
    // A fixed id, so the profile can be found again in the list below.
    made.id = 77;
    ports.putProfile(made);
    pump();
    const auto listed = ports.profiles();
    // The new profile and one that was there before.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [](const Profile& p) { return p.id == 77; }));
    EXPECT_EQ(ports.currentProfileId(), 1) << "a current profile stays current";

    EXPECT_EQ(ports.rememberedId(), std::nullopt);
    ports.remember(77);
    EXPECT_EQ(ports.rememberedId(), 77);
    // Passing nullopt erases the remembered id, so the next read is empty rather than still 77.
    ports.remember(std::nullopt);
    EXPECT_EQ(ports.rememberedId(), std::nullopt);
}

TEST_F(ApplicationPortsTest, LogoutClearsTheRunAndTheProfilesAndForgetsTheImport) {
    const auto ports = applicationSubscriptionPorts(*container, *request);
    ports.remember(1);
    writeFile(appPath().getProfilePath(1), "proxies: []\n");
    // The groups and the traffic get values that are not empty first, so a logout that left them
    // alone would fail the checks below.
    container->holder(groupsProvider).setState({group("Proxy")});
    container->holder(totalTrafficProvider).setState(Traffic{3, 4});

    AccelController::Deps deps;
    deps.container = container.get();
    deps.scheduler = &scheduler;
    finish(AccelController(deps).handleFullLogout());
    pump();
    EXPECT_TRUE(container->read(profilesProvider).empty());
    // The profile's file has to go along with its entry in the list.
    EXPECT_FALSE(QFile::exists(appPath().getProfilePath(1)));
    EXPECT_EQ(container->read(currentProfileIdProvider), std::nullopt);
    EXPECT_TRUE(container->read(groupsProvider).empty());
    EXPECT_EQ(container->read(totalTrafficProvider), Traffic{});
    EXPECT_EQ(core.count("resetTraffic"), 1);
    EXPECT_EQ(ports.rememberedId(), std::nullopt);
}

}  // namespace
}  // namespace tessarin
