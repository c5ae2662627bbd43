/*
 * Checks how a profile becomes a running configuration, using the ActionsTest fixture and a fake
 * core that counts calls by name and gives prepared answers. An apply asks the core for the
 * profile's tree with getConfig, generates the text, writes it to the configuration file and sends
 * setupConfig; when the core accepts, the groups and external providers are fetched and the IP
 * check counter goes up. The digest in globalState decides whether an unforced apply is sent at
 * all. finish() waits for an action's future, pump() runs queued work, and elapse() moves time on
 * for debounced calls.
 */
#include "providers/actions/setup_action.h"

#include "common/app_path.h"
#include "core/config_generator.h"
#include "providers/actions_fixture.h"
#include "providers/runtime/core_lists.h"
#include "providers/runtime/network_state.h"
#include "support/allocation_count.h"

#include <gtest/gtest.h>

#include <QFileInfo>

// Supplies the counting behind test::allocationsHere, which the large configuration test reads
// before and after an apply.
TESSARIN_COUNT_ALLOCATIONS()

namespace tessarin {
namespace {

using namespace std::chrono_literals;
using test::ActionsTest;

// --- apply --------------------------------------------------------------------------

TEST_F(ActionsTest, AnUnchangedConfigurationIsSentAgainOnlyWhenForced) {
    finish(setup().applyProfile());
    EXPECT_EQ(core.count("setupConfig"), 1);
    EXPECT_EQ(checkIpNum(), 1);
    // Written whole and owner-only, and the digest of exactly that text.
    const QByteArray written = configYaml();
    // Stops here if nothing was written, since the digest and the later comparisons would
    // otherwise be made on an empty text.
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(QFileInfo(appPath().configFilePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther |
                                                                     QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_EQ(globalState().lastConfigDigest,
              QCryptographicHash::hash(written, QCryptographicHash::Md5).toHex().toStdString());

    // With the file gone, a rewrite by the second apply would be visible; left in place, an
    // identical text would hide it.
    QFile::remove(appPath().configFilePath());
    finish(setup().applyProfile());
    EXPECT_EQ(core.count("setupConfig"), 1);
    EXPECT_EQ(checkIpNum(), 1);
    EXPECT_TRUE(configYaml().isEmpty());  // nothing written either

    SetupAction::ApplyOptions forced;
    forced.force = true;
    finish(setup().applyProfile(forced));
    EXPECT_EQ(core.count("setupConfig"), 2);
    EXPECT_EQ(configYaml(), written);
    EXPECT_EQ(checkIpNum(), 2);
}

// A large profile's tree goes from the core's answer into the generation
// with no copy on the UI thread, where it held the window for a second; the
// tree is taken apart, not copied, and the text written whole.
TEST_F(ActionsTest, ALargeConfigurationIsGeneratedWithoutCopiesOnTheUiThread) {
    if (!test::kAllocationsCounted) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
    constexpr int kProxies = 40'000;
    Json proxies = Json::array();
    Json names = Json::array();
    // A name such as "node-0 with a name on the heap" has 30 characters, too long for the usual
    // in-place string buffer, so copying it costs an allocation that the counters see.
    for (int i = 0; i < kProxies; ++i) {
        const std::string name = "node-" + std::to_string(i) + " with a name on the heap";
        proxies.push_back(Json{{"name", name}, {"type", "ss"}, {"server", "s" + std::to_string(i) + ".example.com"}});
        names.push_back(name);
    }
    auto tree = std::make_shared<Json>(Json{{"proxies", std::move(proxies)},
                                            {"proxy-groups", Json::array({Json{{"name", "Proxy"},
                                                                               {"type", "select"},
                                                                               {"proxies", std::move(names)}}})},
                                            {"rules", Json::array({"MATCH,Proxy"})}});
    // Watches the tree without keeping it alive, as a second shared pointer would, and so shows
    // afterwards what became of it.
    const std::weak_ptr<Json> handed = tree;
    core.answer("getConfig", ConfigTree(std::move(tree)));
    SetupAction::ApplyOptions forced;
    forced.force = true;

    // Taken after the tree is built, so that the test's own allocations stay out of the
    // difference.
    const test::AllocationCount before = test::allocationsHere;
    finish(setup().applyProfile(forced));
    const test::AllocationCount after = test::allocationsHere;
    // One copy of the tree alone is several allocations per proxy.
    EXPECT_LT(after.allocations - before.allocations, std::uint64_t(kProxies / 4));
    // Frees are limited as well, to 10,000 for 40,000 proxies, because tearing the tree down on
    // this thread would cost as much as copying it.
    EXPECT_LT(after.frees - before.frees, std::uint64_t(kProxies / 4));

    // Taken apart by the generation, not copied and kept.
    const ConfigTree left = handed.lock();
    // Either the last owner has let go of the tree, or what is left was moved from, which leaves a
    // Json null.
    EXPECT_TRUE(!left || left->is_null());
    EXPECT_EQ(core.count("setupConfig"), 1);
    EXPECT_TRUE(notices.empty()) << notices.front();
    const QByteArray written = configYaml();
    EXPECT_TRUE(written.contains("node-0 with a name on the heap"));
    EXPECT_TRUE(written.contains("node-39999 with a name on the heap"));
    EXPECT_EQ(globalState().lastConfigDigest,
              QCryptographicHash::hash(written, QCryptographicHash::Md5).toHex().toStdString());
}

TEST_F(ActionsTest, TheCoresAnswerDecidesSuccess) {
    struct Case {
        std::string answer;
        bool success;
    };
    // The last answer contains the words "is empty" but does not end with them, and it counts as a
    // refusal: finding the phrase somewhere is not enough.
    for (const Case& c : {Case{"", true}, Case{"configuration is empty", true}, Case{"bad proxy: x", false},
                          Case{"is empty, or not", false}}) {
        SCOPED_TRACE(c.answer);
        notices.clear();
        core.clearCalls();
        // Without the reset, the digest kept from the first accepted case would make the next
        // unforced apply look unchanged, and setupConfig would not be sent.
        globalState().lastConfigDigest.reset();
        const auto before = checkIpNum();
        core.answer("setupConfig", c.answer);
        finish(setup().applyProfile());
        EXPECT_EQ(checkIpNum(), before + (c.success ? 1 : 0));
        EXPECT_EQ(core.count("getProxiesGroups") > 0, c.success);
        EXPECT_EQ(core.count("getExternalProviders") > 0, c.success);
        if (c.success) {
            EXPECT_TRUE(notices.empty());
            EXPECT_TRUE(globalState().lastConfigDigest.has_value());
        } else {
            EXPECT_EQ(notices, std::vector<std::string>{c.answer});
            // The core never took it: the digest is not kept.
            EXPECT_EQ(globalState().lastConfigDigest, std::nullopt);
        }
    }
    // After a refusal, an unforced apply of the same profile is sent again.
    core.clearCalls();
    finish(setup().applyProfile());
    EXPECT_EQ(core.count("setupConfig"), 1);
}

TEST_F(ActionsTest, NoCurrentProfileWritesAndSendsTheEmptyConfiguration) {
    container->holder(currentProfileIdProvider).setState(std::nullopt);
    // An answer ending in "is empty" counts as accepted, so the counter goes up and no notice
    // appears.
    core.answer("setupConfig", std::string("profile is empty"));
    finish(setup().applyProfile());
    EXPECT_EQ(core.count("getConfig"), 0);
    EXPECT_EQ(core.count("setupConfig"), 1);
    EXPECT_TRUE(QFileInfo::exists(appPath().configFilePath()));
    EXPECT_TRUE(configYaml().isEmpty());
    // The optional holds a value here, unlike the nullopt left by a refusal, so the empty
    // configuration is on record as applied.
    EXPECT_EQ(globalState().lastConfigDigest, std::string());
    EXPECT_EQ(checkIpNum(), 1);
    EXPECT_TRUE(notices.empty());
}

TEST_F(ActionsTest, TunAuthorisationHasThreeOutcomes) {
    container->holder(patchClashConfigProvider).update([](PatchClashConfig p) {
        p.tun.enable = true;
        return p;
    });
    // Refused: applied without TUN, and the stored switch turns off with a notice.
    authorizeAnswers = {AuthorizeCode::error};
    finish(setup().applyProfile());
    EXPECT_EQ(core.count("setupConfig"), 1);
    EXPECT_FALSE(configNode()["tun"]["enable"].as<bool>());
    EXPECT_FALSE(container->read(patchClashConfigProvider).tun.enable);
    EXPECT_EQ(notices, std::vector<std::string>{"TUN: only effective in administrator mode"});
    // The refusal switched the stored setting off, so it is turned on again for the next outcome.
    container->holder(patchClashConfigProvider).update([](PatchClashConfig p) {
        p.tun.enable = true;
        return p;
    });

    // Not needed (already elevated): applied with TUN.
    authorizeAnswers = {AuthorizeCode::none};
    core.clearCalls();
    // Not forced, yet sent: with TUN on the text differs from the last one, and so does its
    // digest.
    finish(setup().applyProfile());
    EXPECT_EQ(core.count("setupConfig"), 1);
    EXPECT_TRUE(configNode()["tun"]["enable"].as<bool>());

    // A fresh helper installation: the apply stops, the core restarts and
    // its restart applies the profile with TUN, the proxy still stopped.
    authorizeAnswers = {AuthorizeCode::success, AuthorizeCode::none};
    core.clearCalls();
    SetupAction::ApplyOptions forced;
    forced.force = true;
    finish(setup().applyProfile(forced));
    EXPECT_EQ(core.count("shutdown"), 1);
    EXPECT_EQ(core.count("preload"), 1);
    // The stopped apply sends nothing; the one call belongs to the apply made by the core's
    // restart.
    EXPECT_EQ(core.count("setupConfig"), 1);
    EXPECT_TRUE(configNode()["tun"]["enable"].as<bool>());
    EXPECT_EQ(runTime(), std::nullopt);
    // One request for the refusal, one for the elevated case and two for the installation, the
    // second of them from the restart.
    EXPECT_EQ(authorizations, 4);
}

TEST_F(ActionsTest, TheControllerSecretIsMadeOnceAndKeptAcrossAppliesAndRestarts) {
    container->holder(patchClashConfigProvider).update([](PatchClashConfig p) {
        p.externalController = ExternalControllerStatus::open;
        return p;
    });
    SetupAction::ApplyOptions forced;
    forced.force = true;
    finish(setup().applyProfile(forced));
    // The default in as() turns a missing secret into an empty string, so the size check fails
    // instead of a conversion throwing.
    const std::string secret = configNode()["secret"].as<std::string>("");
    EXPECT_EQ(secret.size(), 32u);
    EXPECT_EQ(configNode()["external-controller"].as<std::string>(), "127.0.0.1:9090");
    EXPECT_EQ(container->read(controllerSecretProvider).value, secret);

    finish(setup().applyProfile(forced));
    EXPECT_EQ(configNode()["secret"].as<std::string>(""), secret);

    // The application starts again from the stored document.
    const std::optional<Json> stored = finish(preferences().getConfigMap());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->dump().find(secret), std::string::npos);  // sealed at rest
    // Starts over from the stored settings, so the secret compared below has to come back from its
    // sealed form.
    start(Config::realFromJson(stored));
    finish(setup().applyProfile(forced));
    EXPECT_EQ(configNode()["secret"].as<std::string>(""), secret);
}

TEST_F(ActionsTest, AnApplyNobodyAwaitsShowsItsErrorOnce) {
    core.fail("getConfig", "profile file is broken");
    setup().applyProfileDebounce();
    elapse(600ms);
    EXPECT_EQ(notices, std::vector<std::string>{"profile file is broken"});

    core.fail("getConfig", "still broken");
    setup().autoApplyProfile();
    pump();
    EXPECT_EQ(core.count("getConfig"), 1);  // waits for the frame
    frames.frame();
    pump();
    EXPECT_EQ(notices.back(), "still broken");
    EXPECT_EQ(notices.size(), 2u);
    EXPECT_EQ(core.count("setupConfig"), 0);
}

TEST_F(ActionsTest, TheDebouncedApplyRunsOnceWithTheLastCallsOptions) {
    setup().applyProfileDebounce(false, false);
    elapse(300ms);
    // The second call restarts the 600 ms wait at 300, so the apply is due at 900: nothing at 899,
    // one at 900, and the first call's options are gone.
    setup().applyProfileDebounce(true, true);
    elapse(599ms);
    EXPECT_EQ(core.count("setupConfig"), 0);
    elapse(1ms);
    EXPECT_EQ(core.count("setupConfig"), 1);
    // Silent: no busy flag on the proxies page.
    EXPECT_FALSE(container->read(loadingProvider(LoadingTag::proxies)));
}

TEST_F(ActionsTest, ThePushOfChangedSettingsCarriesTheAuthorisedTun) {
    container->holder(patchClashConfigProvider).update([](PatchClashConfig p) {
        p.tun.enable = true;
        return p;
    });
    authorizeAnswers = {AuthorizeCode::error};
    finish(setup().updateConfigDebounce());
    EXPECT_EQ(core.count("updateConfig"), 0);
    elapse(600ms);
    ASSERT_EQ(core.count("updateConfig"), 1);
    // Carries the refusal: TUN was enabled in the settings, yet the core is told false.
    EXPECT_FALSE(Json::parse(core.argumentsOf("updateConfig")[0])["tun"]["enable"].get<bool>());

    core.answer("updateConfig", std::string("port in use"));
    (void)setup().updateConfigDebounce();
    elapse(600ms);
    EXPECT_EQ(notices, (std::vector<std::string>{"TUN: only effective in administrator mode", "port in use"}));
}

TEST_F(ActionsTest, ThePreviewGivesTheTextOrShowsTheError) {
    const std::string text = finish(setup().getProfileWithId(1));
    EXPECT_NE(text.find("MATCH,DIRECT"), std::string::npos);
    EXPECT_EQ(core.count("setupConfig"), 0);
    core.fail("getConfig", "no such profile");
    // A failure is reported as a notice and the caller gets an empty text, so the preview has no
    // exception to handle.
    EXPECT_EQ(finish(setup().getProfileWithId(1)), "");
    EXPECT_EQ(notices, std::vector<std::string>{"no such profile"});
}

// --- mode, full set-up, IP check ------------------------------------------------------------

TEST_F(ActionsTest, OnlyChangeModeMakesGlobalTheCurrentGroup) {
    // Three presses of updateMode end on rule without touching the current group or the IP check
    // counter; those are left to changeMode.
    for (int press = 0; press < 3; ++press) common().updateMode();
    EXPECT_EQ(container->read(patchClashConfigProvider).mode, Mode::rule);
    pump();
    EXPECT_EQ(container->read(currentProfileProvider)->currentGroupName, std::nullopt);
    EXPECT_EQ(checkIpNum(), 0);

    setup().changeMode(Mode::global);
    pump();
    EXPECT_EQ(container->read(patchClashConfigProvider).mode, Mode::global);
    EXPECT_EQ(container->read(currentProfileProvider)->currentGroupName, "GLOBAL");
    EXPECT_EQ(checkIpNum(), 1);
    // Leaving global mode does not restore the group: GLOBAL stays current, while the IP check
    // counter still goes up.
    setup().changeMode(Mode::direct);
    EXPECT_EQ(container->read(currentProfileProvider)->currentGroupName, "GLOBAL");
    EXPECT_EQ(checkIpNum(), 2);
}

TEST_F(ActionsTest, AFullSetUpWhileStoppedResetsTheListsAndForcesAnApply) {
    setup().fullSetup();  // before the end of start-up: nothing
    pump();
    EXPECT_EQ(core.count("setupConfig"), 0);

    container->holder(initProvider).setState(true);
    container->holder(delayDataSourceProvider).setDelay(Delay{"a", "http://t", 12});
    // Leaves a digest behind, so the apply from the full set-up would be skipped as unchanged if
    // it were not forced.
    finish(setup().applyProfile());
    setup().fullSetup();
    EXPECT_EQ(container->read(logsProvider).capacity(), 500u);
    EXPECT_EQ(container->read(requestsProvider).capacity(), 500u);
    EXPECT_TRUE(container->read(delayDataSourceProvider).empty());
    pump();
    EXPECT_EQ(core.count("setupConfig"), 2);  // unchanged, but forced
    EXPECT_EQ(runTime(), std::nullopt);
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

// A first sign-in imports its profile while the start sequence applies the
// empty one: the change comes before init, when a full set-up does nothing,
// so the end of start-up applies what is current now.
TEST_F(ActionsTest, AProfileChosenWhileStartingIsAppliedOnceInitIsSet) {
    const auto chosen = container->read(currentProfileIdProvider);
    ASSERT_TRUE(chosen.has_value());
    container->holder(currentProfileIdProvider).setState(std::nullopt);
    finish(setup().applyProfile());  // the start sequence's apply, with no profile
    container->holder(currentProfileIdProvider).setState(chosen);
    setup().fullSetup();  // what the change asks for while init is unset: nothing
    pump();
    // Drops the call of the empty apply, so the count below shows what afterInit() sends.
    core.clearCalls();

    container->holder(initProvider).setState(true);
    setup().afterInit();
    pump();
    EXPECT_EQ(core.count("setupConfig"), 1) << "the imported profile was never applied";
    // The empty apply left an empty file, so text here means the chosen profile was generated.
    EXPECT_FALSE(configYaml().isEmpty());

    // Nothing missed: no second apply.
    core.clearCalls();
    setup().afterInit();
    pump();
    EXPECT_EQ(core.count("setupConfig"), 0);
}

}  // namespace
}  // namespace tessarin
