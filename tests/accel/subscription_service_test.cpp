// The subscription import against the panel stand-in: real downloads of
// its mirrors, real profile files in a temporary home, and the body judged
// by an in-test rule or by the real tessarinCore.
#include "accel/subscription/subscription_service.h"

#include "accel/api/user_api.h"
#include "accel/subscription/subscription_ports.h"
#include "providers/container/state_container.h"
#include "common/app_path.h"
#include "core/profile_download.h"
#include "panel_api_fixture.h"
#include "support/test_support.h"
#include "providers/actions/async_chain.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_lifecycle.h"
#include "core/core_service.h"
#include "platform/native_ipc.h"

#include "core/app_state_fakes.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <map>

namespace tessarin::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRejected = "configuration has no proxies";
// A body both judges refuse, and what the real core says of it.
constexpr const char* kRejectedBody = "mode: sideways\n";
// This has to equal the core's message word for word, because the tests compare it with what the
// service logs and raises.
constexpr const char* kCoreRejected = "\"mode\" must be one of rule, global, direct";

// The in-test rule: a configuration needs proxies.
std::string judge(const QByteArray& text) { return text.contains("proxies:") ? std::string() : kRejected; }

// The parameter of the suite: it decides whether SetUp starts a core process or leaves the
// controller null.
enum class Judge { inTestRule, realCore };

QByteArray readFile(const QString& path) {
    QFile file(path);
    // The marker keeps a missing file apart from an empty one in comparisons. It holds no
    // "proxies:", so the in-test rule refuses it as well.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Builds the service on ports that mix real parts with recorders: real downloads, real profile
// files and the real settings store, but a plain vector as the profile list. The counters and
// lists filled by the ports let a test check which steps an import reached and which it left
// alone.
class SubscriptionImport : public PanelApiFixture, public ::testing::WithParamInterface<Judge> {
protected:
    void SetUp() override {
        PanelApiFixture::SetUp();
        if (GetParam() == Judge::realCore) startCore();
        // The login must succeed before the subscription is asked for. The address is read here,
        // before a test scripts that route with its own answer.
        ASSERT_TRUE(await(UserApi::login(demoEmail(), demoPassword())).success);
        const ApiResponse info = await(ApiClient::instance().get("/user/getSubscribe"));
        ASSERT_TRUE(info.success);
        sub = info.data["subscribe_url"].get<std::string>();
        // The last path segment of the address is the secret part; the log check searches for it.
        token = QString::fromStdString(sub).section('/', -1);
        // Download limits run on the manual clock, so a held download times out only when a test
        // advances it.
        request = std::make_unique<Request>(Request::Options{[] { return std::string("tessarin-test"); }, &clock});
        files = std::make_unique<ProfileFiles>(
            [this](const QString& path) {
                // Counted apart from the check on the bytes, so a test can tell a body refused
                // before saving from one that reached the file step.
                ++fileValidations;
                return controller ? controller->validateConfig(path) : readyFuture(judge(readFile(path)));
            },
            request.get(), ProfileFiles::Options{});
        SubscriptionService::Ports ports;
        ports.panelGet = [](const std::string& path) { return ApiClient::instance().get(path); };
        ports.download = [this](const QString& url) {
            auto download = request->getFileResponseForUrl(url);
            // Each download is kept because a race can end while its losing mirrors are still
            // running, and TearDown has to wait for those.
            downloads.push_back(download);
            return download;
        };
        ports.validate = [this](const QByteArray& text) {
            ++validations;
            return controller ? controller->validateConfigWithData(text) : readyFuture(judge(text));
        };
        ports.saveFile = [this](const Profile& p, const QByteArray& bytes) { return files->saveFile(p, bytes); };
        ports.profiles = [this] { return list; };
        ports.putProfile = [this](const Profile& p) { store(p); };
        // Stores the row like putProfile but also notes the id, so a test can see which profiles
        // were applied.
        ports.setProfileAndAutoApply = [this](const Profile& p) {
            store(p);
            applied.push_back(p.id);
        };
        // Only records the call. A profile sent this way keeps its row and file unchanged in these
        // tests.
        ports.updateProfile = [this](const Profile& p) {
            updatedFromOwnUrl.push_back(p.id);
            return readyVoid();
        };
        ports.currentProfileId = [this] { return currentId; };
        ports.applyProfileDebounce = [this] { ++applies; };
        ports.rememberedId = [this]() -> std::optional<std::int64_t> {
            const auto value = prefs->get(SubscriptionService::kProfileIdKey);
            // A stored value that is not an integer counts as no remembered profile.
            return value && value->is_number_integer() ? std::optional(value->get<std::int64_t>()) : std::nullopt;
        };
        ports.remember = [this](std::optional<std::int64_t> id) {
            (void)(id ? prefs->setInt(SubscriptionService::kProfileIdKey, *id)
                      : prefs->remove(SubscriptionService::kProfileIdKey));
        };
        ports.log = [this](const char*, LogLevel, const std::string& text) { lines.push_back(text); };
        // Kept so that a test can build further services on the same ports and destroy them at a
        // time of its choosing.
        servicePorts = ports;
        service = std::make_unique<SubscriptionService>(ports);
    }
    void TearDown() override {
        // Losing mirrors run on; the client must not go while they do.
        for (auto& held : server->heldCount(QStringLiteral("/sub/<arg>")) ? std::vector<int>{1} : std::vector<int>{})
            (void)held, server->releaseHeld(QStringLiteral("/sub/<arg>"));
        for (const auto& download : downloads) EXPECT_TRUE(waitFor(download));
        // Users go before what they use: the service calls into the files and the request, and the
        // files hold a pointer to the request.
        service.reset();
        files.reset();
        request.reset();
        // Present only with the real core. The shutdown is waited for before the objects go, and
        // these are then dropped in the reverse of the order in which startCore built them, as
        // each refers to the earlier ones.
        if (lifecycle) {
            EXPECT_TRUE(waitFor(lifecycle->destroy()));
        }
        controller.reset();
        lifecycle.reset();
        coreService.reset();
        PanelApiFixture::TearDown();
    }

    // The order follows the references: the service needs the initialised library, the lifecycle
    // needs the service, and the controller needs both. The preload yields an empty string on
    // success, so other text fails the set-up and is shown.
    void startCore() {
        lib.init();
        coreService = std::make_unique<CoreService>(lib, sockets.filePath(QStringLiteral("core.sock")), events,
                                                    coreClock);
        lifecycle = std::make_unique<CoreLifecycle>(*coreService, events, helper, admin, coreClock,
                                                    AppPath::join(binDir(), QStringLiteral("tessarinCore")));
        controller = std::make_unique<CoreController>(
            *coreService, *lifecycle,
            CoreControllerOptions{6000ms, AppPath::join(binDir(), QStringLiteral("assets/data"))});
        auto started = controller->preload();
        ASSERT_TRUE(waitFor(started, 20s));
        ASSERT_EQ(started.result(), "");
    }
    // Whether the judge in use accepts the text.
    bool valid(const QByteArray& text) {
        return controller ? await(controller->validateConfigWithData(text)).empty() : judge(text).empty();
    }
    // What the judge in use says of the refused body.
    std::string rejected() const { return controller ? kCoreRejected : kRejected; }

    // Replaces the row with the same id in place or appends a new one. Positions stay stable,
    // which the tests depend on when they read the import's profile from the front or back of the
    // list.
    void store(const Profile& p) {
        auto it = std::find_if(list.begin(), list.end(), [&](const Profile& q) { return q.id == p.id; });
        if (it == list.end()) list.push_back(p);
        else *it = p;
    }
    // The panel names these mirrors (by their "mirror" value) and no single URL.
    void mirrors(const std::vector<std::string>& names, const std::string& single = {}) {
        ApiJson urls = ApiJson::array();
        // The name "slow" becomes the subscription address followed by "?mirror=slow". With no
        // names the list is empty, and only the single address, if given, is left to fetch.
        for (const auto& name : names) urls.push_back(sub + "?mirror=" + name);
        const ApiJson body = {{"status", "success"},
                              {"message", "ok"},
                              {"data", {{"subscribe_url", single}, {"subscribe_list", urls}}}};
        panel::RouteScript script;
        script.status = 200;
        script.body = QByteArray::fromStdString(body.dump());
        server->script("/user/getSubscribe", script);
    }
    // Searches every line since SetUp. The lines are never cleared, so a match may come from an
    // earlier step of the same test.
    bool logged(const std::string& part) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    // Counts from the server's log, so a test that wants only its own step has to clear the
    // requests first.
    int subscriptionDownloads() const {
        return int(std::count_if(server->requests().begin(), server->requests().end(),
                                 [](const panel::LoggedRequest& r) { return r.path.startsWith("/sub/"); }));
    }
    // Writes the row and file directly, past the service and its validation, as a profile the user
    // already had. The id is chosen by the test, and the folder is created first since nothing may
    // have been saved yet.
    Profile ownProfile(std::int64_t id, const std::string& url, const QByteArray& bytes) {
        Profile p = Profile::normal("own " + std::to_string(id), url);
        p.id = id;
        QDir().mkpath(appPath().profilesPath());
        QFile file(appPath().getProfilePath(id));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        list.push_back(p);
        return p;
    }
    std::string failureOf(QFuture<void> future) {
        EXPECT_TRUE(waitFor(future));
        try {
            // Waiting on a finished future rethrows the exception stored in it, which is how the
            // message is obtained. A future without one falls through to the marker text.
            future.waitForFinished();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "<no failure>";
    }
    QByteArray fileOf(std::int64_t id) { return readFile(appPath().getProfilePath(id)); }

    QTemporaryDir sockets;
    NativeIpcLib lib;
    ManualScheduler coreClock;  // the bridge's bounds never run out here
    CoreEventManager events;
    FakeHelper helper;
    FakeAdmin admin;
    std::unique_ptr<CoreService> coreService;
    std::unique_ptr<CoreLifecycle> lifecycle;
    // Null under the in-test rule; the validating ports, valid() and rejected() choose their judge
    // by this pointer.
    std::unique_ptr<CoreController> controller;

    std::string sub;
    QString token;
    ManualScheduler clock;
    std::unique_ptr<Request> request;
    std::unique_ptr<ProfileFiles> files;
    // A copy of the ports given to the service, with lambdas bound to this fixture, so a service
    // built from it must not outlive the fixture.
    SubscriptionService::Ports servicePorts;
    std::unique_ptr<SubscriptionService> service;
    std::vector<Profile> list;
    std::vector<std::int64_t> applied;
    std::vector<std::string> lines;
    std::vector<QFuture<HttpResponse>> downloads;
    std::vector<std::int64_t> updatedFromOwnUrl;
    std::optional<std::int64_t> currentId;
    int applies = 0;
    int validations = 0;
    int fileValidations = 0;
};

// The winner is the first mirror with content, whatever its place in the
// list; an empty answer only counts as a failed mirror.
TEST_P(SubscriptionImport, FirstMirrorWithContentWins) {
    struct Case {
        std::vector<std::string> names;
        std::string winner;
    };
    // In the first case "1" answers ahead of "slow" although it is listed second. In the second,
    // "empty" answers but carries nothing, so the race goes on until "slow" delivers.
    for (const Case& c : {Case{{"slow", "1", "fail"}, "1"}, Case{{"empty", "slow"}, "slow"}}) {
        SCOPED_TRACE(c.winner);
        list.clear();
        mirrors(c.names);
        const auto result = await(service->fetchFastestSubscribeUrl());
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->url, sub + "?mirror=" + c.winner);
        EXPECT_TRUE(valid(result->response.body));
    }
    EXPECT_TRUE(logged("race empty body url="));
    // Subscription tokens never reach the log.
    for (const auto& line : lines) EXPECT_EQ(line.find(token.toStdString()), std::string::npos) << line;
}

TEST_P(SubscriptionImport, NewProfileTakesTheWinningUrlAndIsRemembered) {
    mirrors({"slow", "1", "fail"});
    ASSERT_TRUE(await(service->autoImportSubscription()));
    ASSERT_EQ(list.size(), 1u);
    const Profile& made = list.front();
    EXPECT_EQ(made.url, sub + "?mirror=1");
    EXPECT_EQ(made.label, "Tessarin 订阅.yaml");
    ASSERT_TRUE(made.subscriptionInfo.has_value());
    EXPECT_GT(made.subscriptionInfo->total, 0);
    EXPECT_TRUE(made.lastUpdateDate.has_value());
    EXPECT_TRUE(valid(fileOf(made.id)));
    // The id in the settings store has to match the new row, since later imports find their
    // profile by it.
    EXPECT_EQ(prefs->get(SubscriptionService::kProfileIdKey), ApiJson(made.id));
    EXPECT_FALSE(service->importing());
}

TEST_P(SubscriptionImport, NothingUsableTouchesNothing) {
    struct Case {
        std::vector<std::string> names;
        std::string single;
        const char* line;
    };
    // The first case has two mirrors that both fail to deliver content, the second has no address
    // at all. Both entry points must return false with no row, no validation and no remembered id.
    for (const Case& c : {Case{{"empty", "fail"}, "", "all race urls failed count=2"},
                          Case{{}, "", "no_available_url"}}) {
        SCOPED_TRACE(c.line);
        // Clearing on each pass makes the download count after the loop cover the last case alone.
        server->clearRequests();
        mirrors(c.names, c.single);
        EXPECT_FALSE(await(service->autoImportSubscription()));
        EXPECT_FALSE(await(service->forceRefreshAndReplaceSubscription()));
        EXPECT_TRUE(logged(c.line));
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(validations, 0);
        EXPECT_FALSE(prefs->get(SubscriptionService::kProfileIdKey).has_value());
    }
    EXPECT_EQ(subscriptionDownloads(), 0);  // the last case asked no mirror
    EXPECT_FALSE(QFile::exists(appPath().getProfilePath(1)));
}

// A single URL keeps its empty answer, and the import then aborts.
TEST_P(SubscriptionImport, SingleEmptyUrlAbortsTheImport) {
    mirrors({}, sub + "?mirror=empty");
    const auto result = await(service->fetchFastestSubscribeUrl());
    // Unlike in a race, an empty body from a single address is returned as a result. The caller
    // has to check the body before using it.
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->response.body.isEmpty());
    EXPECT_FALSE(await(service->autoImportSubscription()));
    EXPECT_TRUE(logged("single url empty body url="));
    EXPECT_TRUE(logged("empty content abort import"));
    EXPECT_TRUE(list.empty());
}

// Only the profile the import created is refreshed; the user's own
// profiles keep their rows and files.
TEST_P(SubscriptionImport, UserProfilesAreNeverTouched) {
    mirrors({"1"});
    const Profile a = ownProfile(11, "", "proxies: [a]\n");
    const Profile b = ownProfile(12, "http://127.0.0.1:1/b", "proxies: [b]\n");

    ASSERT_TRUE(await(service->autoImportSubscription()));
    ASSERT_EQ(list.size(), 3u);
    const std::int64_t id = list.back().id;
    ASSERT_TRUE(await(service->forceRefreshAndReplaceSubscription()));
    ASSERT_TRUE(await(service->autoImportSubscription()));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.back().id, id);
    // Three runs have finished, with two applications recorded, both for the import's profile and
    // none for the user's ids 11 and 12.
    EXPECT_EQ(applied, (std::vector<std::int64_t>{id, id}));
    EXPECT_EQ(list[0], a);
    EXPECT_EQ(list[1], b);
    EXPECT_EQ(fileOf(11), "proxies: [a]\n");
    EXPECT_EQ(fileOf(12), "proxies: [b]\n");

    // The remembered id now points at no row. The import must not bring back the old id or pick a
    // user's profile, but create a new one and remember that instead.
    list.pop_back();  // the user deleted it
    ASSERT_TRUE(await(service->autoImportSubscription()));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_NE(list.back().id, id);
    EXPECT_EQ(prefs->get(SubscriptionService::kProfileIdKey), ApiJson(list.back().id));
    // The client report is not waited for.
    const auto reports = [this] {
        return std::count_if(server->requests().begin(), server->requests().end(),
                             [](const panel::LoggedRequest& r) { return r.path == "/user/reportClient"; });
    };
    // Four imports succeeded above, three automatic and one forced, and each is matched by one
    // report. They may arrive after the import's future has finished, so the count is polled.
    EXPECT_TRUE(waitUntil([&] { return reports() == 4; })) << reports();
}

// A body the core rejects is never written, and the sync raises the
// core's message.
TEST_P(SubscriptionImport, RejectedBodyWritesNothing) {
    mirrors({"1"});
    ASSERT_TRUE(await(service->autoImportSubscription()));
    const Profile own = list.front();
    const QByteArray before = fileOf(own.id);
    panel::RouteScript bad;
    bad.status = 200;
    bad.body = kRejectedBody;
    bad.contentType = "text/yaml";
    // Covers every address under /sub/, so the mirror that has just worked now returns the refused
    // body.
    server->script(QStringLiteral("/sub/<arg>"), bad);

    EXPECT_FALSE(await(service->autoImportSubscription()));
    EXPECT_TRUE(logged("validate failed message=" + rejected()));
    EXPECT_FALSE(await(service->forceRefreshAndReplaceSubscription()));
    auto latest = service->fetchLatestSubscription(own);
    ASSERT_TRUE(waitFor(latest));
    // The two import calls report a refusal as false, while the sync calls raise it. Reaching the
    // line after the wait means that nothing was raised.
    try {
        latest.waitForFinished();
        ADD_FAILURE() << "the sync took a rejected body";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), rejected());
    }
    EXPECT_EQ(failureOf(service->updateProfileWithLatestUrl(own)), rejected());
    // The bytes saved by the first import and the row made from them must be exactly as they were
    // before the three refusals and the raised error.
    EXPECT_EQ(fileOf(own.id), before);
    EXPECT_EQ(list.front(), own);
    EXPECT_EQ(fileValidations, 1);  // only the first import reached the file step
}

// The sync takes the latest subscription only for the import's own
// profile; the user's profiles go the ordinary way from their own URL.
TEST_P(SubscriptionImport, SyncRefreshesOnlyTheImportsProfile) {
    mirrors({"1"});
    const Profile b = ownProfile(12, "http://127.0.0.1:1/b", "proxies: [b]\n");
    ASSERT_TRUE(await(service->autoImportSubscription()));
    Profile own = list.back();
    // The label is changed, the date cleared and the file deleted so that the sync has to show
    // both sides: it restores the date and the file but keeps the name the user gave.
    own.label = "mine";
    own.lastUpdateDate.reset();
    list.back() = own;
    // Making the profile current is what lets the check below see the refreshed profile being
    // applied once.
    currentId = own.id;
    QFile::remove(appPath().getProfilePath(own.id));

    server->clearRequests();
    EXPECT_EQ(failureOf(service->updateProfileWithLatestUrl(own)), "<no failure>");
    EXPECT_EQ(list.back().label, "mine");
    EXPECT_EQ(list.back().url, sub + "?mirror=1");
    EXPECT_TRUE(list.back().lastUpdateDate.has_value());
    EXPECT_TRUE(valid(fileOf(own.id)));
    EXPECT_EQ(applies, 1);
    EXPECT_TRUE(updatedFromOwnUrl.empty());

    server->clearRequests();
    EXPECT_EQ(failureOf(service->updateProfileWithLatestUrl(b)), "<no failure>");
    // The user's profile is handed to the ordinary update with its own id, and no subscription
    // address is contacted for it.
    EXPECT_EQ(updatedFromOwnUrl, std::vector<std::int64_t>{12});
    EXPECT_EQ(subscriptionDownloads(), 0);
    EXPECT_EQ(fileOf(12), "proxies: [b]\n");

    // With neither mirrors nor a single address the sync raises an error instead of returning
    // quietly, and the count of applications stays at 1.
    mirrors({}, "");
    EXPECT_EQ(failureOf(service->updateProfileWithLatestUrl(own)), "获取订阅URL失败");
    EXPECT_EQ(applies, 1);
}

// The application keeps the import's profile id in the settings store;
// logout forgets it.
TEST_P(SubscriptionImport, ApplicationPortsKeepTheIdInTheSettingsStore) {
    StateContainer container;
    // These are the application's own ports, not the fixture's recorders, so this covers the code
    // that reads and writes the stored id.
    const auto ports = applicationSubscriptionPorts(container, *request);
    EXPECT_EQ(ports.rememberedId(), std::nullopt);
    ports.remember(42);
    EXPECT_EQ(ports.rememberedId(), 42);
    std::shared_ptr<SharedPreferences> reopened;  // what the next start reads
    // The value can be read back at once but reaches the file later, so the file is loaded afresh
    // on each try until it shows 42.
    EXPECT_TRUE(waitUntil([&] {
        reopened = SharedPreferences::load(home.file(QStringLiteral("shared_preferences.json")));
        return reopened->get(SubscriptionService::kProfileIdKey) == ApiJson(42);
    }));
    EXPECT_TRUE(await(forgetSubscriptionProfile()));
    EXPECT_EQ(ports.rememberedId(), std::nullopt);
}

// One import at a time; a held mirror ends by the download limit and
// releases the flag.
TEST_P(SubscriptionImport, OneImportAtATimeAndHeldMirrorsTimeOut) {
    mirrors({}, sub);
    panel::RouteScript hold;
    hold.hold = true;
    server->script(QStringLiteral("/sub/<arg>"), hold);

    auto first = service->autoImportSubscription();
    EXPECT_TRUE(service->importing());
    auto second = service->autoImportSubscription();
    auto third = service->forceRefreshAndReplaceSubscription();
    // Both refusals have to be finished on return, without waiting for the running import; the
    // later checks read their results directly.
    ASSERT_TRUE(second.isFinished() && third.isFinished());
    EXPECT_FALSE(second.result());
    EXPECT_FALSE(third.result());
    EXPECT_TRUE(logged("auto import skipped importing=true"));
    EXPECT_TRUE(logged("force refresh replace skipped importing=true"));

    // The download must be under way before the clock moves, or the advance could pass before its
    // limit was set.
    ASSERT_TRUE(waitUntil([&] { return server->heldCount(QStringLiteral("/sub/<arg>")) == 1; }));
    clock.advance(60s);
    EXPECT_FALSE(await(first));
    EXPECT_FALSE(service->importing());
    EXPECT_TRUE(logged("single url failed url="));
    // The timeout ended the client's side only; the server still holds the reply until it is let
    // go.
    server->releaseHeld(QStringLiteral("/sub/<arg>"));
}

// The service may go while mirrors are still held: every caller's future
// ends (cancelled) once they answer, none is left open.
TEST_P(SubscriptionImport, CallersEndWhenTheServiceGoesMidDownload) {
    const Profile own = ownProfile(7, sub, "proxies: []\n");
    // Remembering the id makes this the import's own profile, so the update case takes the path
    // that downloads the latest subscription rather than the ordinary update port.
    servicePorts.remember(own.id);
    struct Case {
        const char* name;
        std::vector<std::string> mirrorNames;
        std::function<QFuture<void>(SubscriptionService&)> start;
    };
    // Each entry point that can be waiting on a download is started once. Converting to
    // QFuture<void> drops the result type but follows the same operation, so one check of
    // cancellation fits them all.
    const std::vector<Case> cases = {
        {"single", {}, [](SubscriptionService& s) { return QFuture<void>(s.fetchFastestSubscribeUrl()); }},
        {"race", {"a", "b"}, [](SubscriptionService& s) { return QFuture<void>(s.fetchFastestSubscribeUrl()); }},
        {"latest", {}, [&](SubscriptionService& s) { return QFuture<void>(s.fetchLatestSubscription(own)); }},
        {"update", {}, [&](SubscriptionService& s) { return s.updateProfileWithLatestUrl(own); }},
    };
    panel::RouteScript hold;
    hold.hold = true;
    server->script(QStringLiteral("/sub/<arg>"), hold);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mirrors(c.mirrorNames, c.mirrorNames.empty() ? sub : std::string());
        auto owner = std::make_unique<SubscriptionService>(servicePorts);
        const QFuture<void> pending = c.start(*owner);
        // A case with no mirror names still downloads the single address, so it expects 1 held
        // request; the race with "a" and "b" expects 2.
        const int held = std::max<int>(1, int(c.mirrorNames.size()));
        ASSERT_TRUE(waitUntil([&] { return server->heldCount(QStringLiteral("/sub/<arg>")) == held; }));
        // The service is destroyed while its downloads are open, so their later answers must not
        // touch it and yet must still end the caller's future.
        owner.reset();
        server->releaseHeld(QStringLiteral("/sub/<arg>"));
        ASSERT_TRUE(waitFor(pending));
        EXPECT_TRUE(pending.isCanceled());
        // Both downloads of a race are waited for, so that no request of one case runs on into the
        // next.
        for (const auto& download : downloads) ASSERT_TRUE(waitFor(download));
    }
    EXPECT_EQ(fileOf(own.id), "proxies: []\n");
    // No body got as far as the judge, which shows that the work stopped with the service even
    // though the replies did arrive.
    EXPECT_EQ(validations, 0);
}

INSTANTIATE_TEST_SUITE_P(Judges, SubscriptionImport, ::testing::Values(Judge::inTestRule, Judge::realCore),
                         [](const ::testing::TestParamInfo<Judge>& info) {
                             // The suffix names the judge in the test output, for example
                             // SingleEmptyUrlAbortsTheImport/RealCore, so a failure shows which of
                             // the two it belongs to.
                             return info.param == Judge::realCore ? "RealCore" : "InTestRule";
                         });

}  // namespace
}  // namespace tessarin::test
