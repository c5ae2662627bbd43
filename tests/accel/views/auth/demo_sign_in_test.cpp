// A new user's first sign-in, wired as the application wires it: the start
// stage over the panel stand-in, the real sign-in page, the subscription
// import on the state container's actions, the core listener that applies a
// new current profile, and the real tessarinCore judging what is written.

#include "accel/api/api_client.h"
#include "accel/auth/auth_service.h"
#include "accel/module/accel_controller.h"
#include "accel/subscription/subscription_ports.h"
#include "accel/subscription/subscription_service.h"
#include "accel/usage/subscribe_usage.h"
#include "accel/views/account/profile_view.h"
#include "accel/views/auth/accel_splash_page.h"
#include "accel/views/auth/login_page.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/kit/service_widgets.h"
#include "app/core_app_state.h"
#include "common/app_path.h"
#include "common/diagnostic_log.h"
#include "common/preferences.h"
#include "core/app_state_fakes.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_lifecycle.h"
#include "core/core_listener.h"
#include "core/core_service.h"
#include "core/profile_download.h"
#include "database/database.h"
#include "database/profiles_dao.h"
#include "l10n/l10n.h"
#include "platform/clipboard.h"
#include "platform/frame_tasks.h"
#include "platform/native_ipc.h"
#include "platform/recording_url_launcher.h"
#include "providers/actions/core_action.h"
#include "providers/actions/setup_action.h"
#include "providers/app_services.h"
#include "providers/database/profiles.h"
#include "providers/global_state.h"
#include "providers/runtime/core_lists.h"
#include "providers/runtime/run_state.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"
#include "support/fake_services.h"
#include "support/test_support.h"
#include "views/auth/auth_page_fixture.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <QThreadPool>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <set>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

using test::binDir;

// An unreadable or missing file comes back as an empty array, the same as a file with nothing in
// it. A caller that needs real content has to check for that, as the test does for the written
// configuration.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The "name" of every entry of a list in a configuration text.
std::set<std::string> namesIn(const QByteArray& text, const char* list) {
    // A set keeps the names sorted and drops duplicates. The sorting is needed: std::includes,
    // which compares these sets later, works on sorted ranges only.
    std::set<std::string> names;
    // A missing key gives a node that is not a sequence, so the result is an empty set and no
    // error. Text that is not valid YAML, or an entry without a "name", throws instead.
    const YAML::Node node = YAML::Load(text.toStdString())[list];
    if (node.IsSequence())
        for (const auto& entry : node) names.insert(entry["name"].as<std::string>());
    return names;
}

// Owns the application's parts one by one, because most of them hold references or raw pointers to
// others. SetUp builds them from the bottom up (core, downloads, container, listener, import) and
// TearDown releases them in an order where users go before what they use. A new part needs its
// place in both.
class DemoSignInTest : public test::AuthPageFixture {
protected:
    void SetUp() override {
        // The base goes first: the server, home and prefs used below are not declared in this
        // class.
        test::AuthPageFixture::SetUp();
        // Start-up loads a language before anything is downloaded; failed
        // downloads are worded in it.
        ASSERT_TRUE(test::waitFor(AppLocalizations::load(Locale("en"))));
        // The panel's own configuration document, in its plain form (the
        // sealed one needs the development key in the deployment file).
        AppConfigService::setConfigUrls({server->url().toStdString() + "/web-config.json?form=plain"});
        // The version belongs to the whole process, so the old one is kept for TearDown to put
        // back.
        previousVersion = QCoreApplication::applicationVersion();
        // The project's version, as the application sets it: not below the
        // panel's minimum, so no forced update.
        QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
        // The database and the preferences are installed globally and not handed to the container.
        // They therefore have to be in place before the container is built, and are taken out only
        // after it has gone.
        installDatabase(std::make_unique<Database>(home.file("database.sqlite")));
        installPreferences(std::make_unique<Preferences>(QtFuture::makeReadyFuture(prefs)));

        // The core and the services as the application's runtime builds them.
        lib.init();
        // The socket lies in a temporary directory of this fixture, so two runs cannot meet on one
        // path.
        coreService = std::make_unique<CoreService>(lib, sockets.filePath(QStringLiteral("core.sock")), events,
                                                    coreClock);
        lifecycle = std::make_unique<CoreLifecycle>(*coreService, events, helper, admin, coreClock,
                                                    AppPath::join(binDir(), QStringLiteral("tessarinCore")));
        controller = std::make_unique<CoreController>(
            *coreService, *lifecycle,
            CoreControllerOptions{6000ms, AppPath::join(binDir(), QStringLiteral("assets/data"))});
        // The user agent is asked for through a lambda, at the time of use, so the sources set
        // further down still count.
        request = std::make_unique<Request>(Request::Options{[] { return globalState().ua(); }, &requestClock});
        files = std::make_unique<ProfileFiles>(ProfileFiles::validatorOf(*controller), request.get(),
                                               ProfileFiles::Options{});
        // A bundle of plain pointers that owns nothing. It is copied into the provider override
        // below, so a field set after that copy would never reach the container, and the objects
        // pointed to must outlive the container.
        AppServices s;
        s.scheduler = &clock;
        s.debouncer = &debouncer;
        s.core = controller.get();
        s.profileFiles = files.get();
        s.frames = &frames;
        // Captures the pointer by value, so the copied bundle depends on the ProfileFiles object
        // and not on this local variable.
        s.checkAndUpdateAndCopy = [f = files.get()](const Profile& profile) {
            return f->checkAndUpdateAndCopy(profile);
        };

        // The global state outlives a single test. The status flag and the digest are set to
        // first-run values here, so nothing an earlier test left behind decides how this one
        // starts.
        GlobalState& global = globalState();
        global.needsInitStatus = true;
        global.lastConfigDigest.reset();
        GlobalState::Presenters presenters;
        // Notices are collected and not shown; the sign-in test expects the list to stay empty.
        presenters.notice = [this](const std::string& text) { coreNotices.push_back(text); };
        global.setPresenters(std::move(presenters));
        global.setUserAgentSources({});

        // A first run: no profile, none current.
        std::vector<Override> overrides{servicesProvider.overrideWithValue(std::make_shared<const AppServices>(s))};
        for (auto& o : buildConfigOverrides(Config{})) overrides.push_back(std::move(o));
        container = std::make_unique<StateContainer>(std::move(overrides));
        // The callback does nothing on purpose. What counts is the subscription held in kept,
        // which gives configProvider a listener until TearDown clears it.
        kept.push_back(container->listen(configProvider, [](const auto&, const auto&) {}));
        coreAppState = std::make_unique<ContainerCoreAppState>(*container, frames);
        // Built before the core is connected below, so it is already there for what the core
        // reports while starting. It holds on to coreAppState, which is why TearDown drops the
        // listener first.
        listener = std::make_unique<CoreListener>(events, *coreAppState, CoreListenerCalls::of(*controller), debouncer);

        // Start-up's core steps: connected, initialised, the run marked ready.
        run(container->holder(coreActionProvider).connectCore());
        run(container->holder(coreActionProvider).initCore());
        ASSERT_EQ(container->read(coreStatusProvider), CoreStatus::connected);
        container->holder(initProvider).setState(true);

        // Last, since its ports reach into both the container and the request object; TearDown
        // resets it before either of them.
        subscriptions = std::make_unique<SubscriptionService>(applicationSubscriptionPorts(*container, *request));
    }

    // GoogleTest calls this even when an assertion ended SetUp early, so the members may still be
    // null here.
    void TearDown() override {
        // The pages go first: the splash page holds a callback that reaches through this fixture
        // into subscriptions.
        window.reset();
        // The losing mirrors of the race run on; each ends with one line.
        EXPECT_TRUE(settle([&] {
            return raceCount("race response url=") + raceCount("race failed url=") ==
                   raceCount("race request start url=");
        }));
        subscriptions.reset();
        // Runs what the import left queued while the container and the listener still exist to
        // receive it.
        pump();
        listener.reset();
        coreAppState.reset();
        // The held subscriptions belong to the container's providers, so they are dropped before
        // it.
        kept.clear();
        container.reset();
        // Null when SetUp stopped before the core was built. Otherwise the shutdown has to finish
        // while the service and the controller are still alive.
        if (lifecycle) {
            EXPECT_TRUE(test::waitFor(lifecycle->destroy(), 20s));
        }
        // From here on users go before what they use: files points to request and controller,
        // controller refers to lifecycle and service, and lifecycle refers to service.
        files.reset();
        request.reset();
        controller.reset();
        lifecycle.reset();
        coreService.reset();
        // The notice presenter captured this fixture, so it must not stay in the global state
        // after the fixture is destroyed.
        globalState().setPresenters({});
        globalState().lastConfigDigest.reset();
        installPreferences(nullptr);
        installDatabase(nullptr);
        QCoreApplication::setApplicationVersion(previousVersion);
        test::AuthPageFixture::TearDown();
    }

    // Lets workers and posted continuations run; the container's clock
    // moves on in 10 ms steps while the real processes answer.
    bool settle(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
        // Each poll drains the thread pool, moves clock by 10 ms and only then tests the
        // condition, so a condition met on the fifth poll has cost 50 ms of container time.
        // waitForDone has no time limit of its own: a worker that never returns blocks here
        // whatever limit says.
        return test::waitUntil(
            [&] {
                QThreadPool::globalInstance()->waitForDone();
                clock.advance(10ms);
                return condition();
            },
            limit);
    }
    // A future that never ends fails the test instead of hanging it.
    template <typename T>
    T run(QFuture<T> future) {
        // Goes through settle because many of these futures need workers, posted events or the
        // clock to move before they can end; a plain wait on this thread would stall them.
        if (!settle([&] { return future.isFinished(); })) {
            ADD_FAILURE() << "the future did not finish";
            if constexpr (std::is_void_v<T>) {
                return;
            } else {
                // Lets the caller go on after the recorded failure, which requires a T that can be
                // default-constructed.
                return T{};
            }
        }
        if constexpr (std::is_void_v<T>) {
            // The future has already finished, so this does not block. It is called because it
            // rethrows an exception stored in the future, which would otherwise pass unnoticed for
            // a void result.
            future.waitForFinished();
        } else {
            return future.result();
        }
    }
    void pump() {
        // Several rounds, because a handled event can start pool work that posts another event.
        // Unlike settle, this leaves the clock where it is.
        for (int round = 0; round < 3; ++round) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
    }
    int raceCount(const std::string& part) const {
        const auto lines = logs.lines();
        // Counts lines, not occurrences: a line that holds the text twice still counts once.
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string& line) { return line.find(part) != std::string::npos; }));
    }
    std::vector<Profile> storedProfiles() {
        // Asks the database itself and not the provider's list, so it shows what was really
        // stored. The tests call it inside settle conditions; the run in here then settles within
        // a settle and moves the clock further.
        return run(database().get(database().profilesDao().query()));
    }

    // Declared first, so it is destroyed after the other members of this class.
    test::LogCapture logs;
    QString previousVersion;
    QTemporaryDir sockets;
    NativeIpcLib lib;
    ManualScheduler coreClock;     // the bridge's own bounds never run out here
    ManualScheduler requestClock;  // nor the downloads' limits
    ManualScheduler clock;
    // Takes clock by reference and so must be declared after it. Its delays pass only when a test
    // moves that clock.
    Debouncer debouncer{clock};
    EventLoopFrameTasks frames;
    CoreEventManager events;
    test::FakeHelper helper;
    test::FakeAdmin admin;
    // Held by pointer so that SetUp can build these parts late and TearDown can end them in a
    // chosen order.
    std::unique_ptr<CoreService> coreService;
    std::unique_ptr<CoreLifecycle> lifecycle;
    std::unique_ptr<CoreController> controller;
    std::unique_ptr<Request> request;
    std::unique_ptr<ProfileFiles> files;
    std::unique_ptr<StateContainer> container;
    std::vector<Subscription> kept;
    std::unique_ptr<ContainerCoreAppState> coreAppState;
    std::unique_ptr<CoreListener> listener;
    std::unique_ptr<SubscriptionService> subscriptions;
    RecordingUrlLauncher launcher;
    std::vector<std::string> coreNotices;
};

// Follows one sign-in in three stages: the panel's answer is held to look at the import midway,
// then released; the new profile is compared in the provider, the preferences and the database;
// last, the generated configuration is compared with what the core loaded.
TEST_F(DemoSignInTest, TheDemoAccountGetsItsServiceProfileAppliedByTheCore) {
    // The log's cache files too, so the token check below reads them.
    diagnosticLog().setPersistence(true);
    // A destructor does this so that persistence is switched off even when an ASSERT leaves the
    // test early. The flush comes first, while writing is still on.
    struct Unpersist {
        ~Unpersist() {
            diagnosticLog().flush();
            diagnosticLog().setPersistence(false);
        }
    } unpersist;
    // Home is a bare label, so its text is enough to recognise it later.
    auto* splash = push<AccelSplashPage>(
        SplashPorts::application([this] { return subscriptions->autoImportSubscription(); }),
        [] { return new QLabel(QStringLiteral("home")); }, launcher, AccelSplashPage::Exporter{}, environment());
    ASSERT_TRUE(settle([&] { return splash->flow().screen() != SplashScreen::loading; }));
    ASSERT_EQ(splash->flow().screen(), SplashScreen::signIn) << splash->flow().state().errorMessage.value_or("");
    // A QPointer, because the page is deleted during the test: it turns null then, and the check
    // after home appears relies on that.
    QPointer<LoginPage> login = qobject_cast<LoginPage*>(splash->current());
    ASSERT_TRUE(login);
    // Nothing exists yet, so the profile and the configuration file found later can only come from
    // this sign-in.
    EXPECT_TRUE(container->read(profilesProvider).empty());
    EXPECT_FALSE(QFile::exists(appPath().configFilePath()));

    // The panel keeps the subscription back, so the import is seen running.
    hold(QStringLiteral("/user/getSubscribe"));
    type(login->emailField(), QString::fromStdString(demoEmail()));
    type(login->passwordField(), QString::fromStdString(demoPassword()));
    QTest::mouseClick(login->loginButton(), Qt::LeftButton);
    // Once the request is held the import cannot move on, so the expectations up to the release
    // look at a state that stands still.
    ASSERT_TRUE(settle([&] { return server->heldCount(QStringLiteral("/user/getSubscribe")) == 1; }));
    EXPECT_TRUE(AuthService::isLoggedIn());
    EXPECT_EQ(splash->flow().screen(), SplashScreen::loading);
    EXPECT_NE(splash->current(), login.data());
    EXPECT_EQ(splash->loadingLabel()->text(), QStringLiteral("正在同步订阅..."));
    EXPECT_TRUE(subscriptions->importing());
    EXPECT_TRUE(container->read(profilesProvider).empty());
    // The rule goes before the waiting request is answered. Left in force, it would also hold the
    // direct request for the same path made further down.
    server->unscript(QStringLiteral("/user/getSubscribe"));
    server->releaseHeld(QStringLiteral("/user/getSubscribe"));

    ASSERT_TRUE(settle([&] { return splash->flow().screen() == SplashScreen::home; }));
    EXPECT_FALSE(subscriptions->importing());
    auto* home = qobject_cast<QLabel*>(splash->current());
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->text(), QStringLiteral("home"));
    EXPECT_TRUE(settle([&] { return login.isNull(); })) << "the sign-in page goes once home shows";

    // The service profile: named and counted from the panel's answer, stored,
    // remembered as the import's own, and current.
    const ApiResponse subscribe = run(ApiClient::instance().get("/user/getSubscribe"));
    ASSERT_TRUE(subscribe.success);
    // Any working mirror may win the race, so the test asks only that the winner is on the list.
    // The list alone does not exclude a failing mirror, hence the separate check for
    // "mirror=fail".
    std::vector<std::string> mirrors;
    for (const auto& url : subscribe.data["subscribe_list"]) mirrors.push_back(url.get<std::string>());
    // Must be fatal: front() on an empty list is undefined.
    ASSERT_EQ(container->read(profilesProvider).size(), 1u);
    const Profile made = container->read(profilesProvider).front();
    EXPECT_EQ(made.label, "Tessarin 订阅.yaml");
    EXPECT_NE(std::find(mirrors.begin(), mirrors.end(), made.url), mirrors.end()) << made.url;
    EXPECT_EQ(made.url.find("mirror=fail"), std::string::npos);
    ASSERT_TRUE(made.subscriptionInfo.has_value());
    EXPECT_GT(made.subscriptionInfo->total, 0);
    EXPECT_EQ(container->read(currentProfileIdProvider), made.id);
    EXPECT_EQ(prefs->get(SubscriptionService::kProfileIdKey), ApiJson(made.id));
    // Polled, since the row in the database may arrive later than the entry in the provider's
    // list.
    ASSERT_TRUE(settle([&] {
        const auto stored = storedProfiles();
        return stored.size() == 1 && stored.front().id == made.id;
    }));
    const Profile stored = storedProfiles().front();
    EXPECT_EQ(stored.label, made.label);
    EXPECT_EQ(stored.url, made.url);

    // The new current profile is applied: "config.yaml" is generated from it
    // and the core has loaded it (its groups come back from the core).
    const QByteArray profileText = readFile(appPath().getProfilePath(made.id));
    const std::set<std::string> proxies = namesIn(profileText, "proxies");
    const std::set<std::string> groups = namesIn(profileText, "proxy-groups");
    // These must not be empty: std::includes is true for any empty second range, and the
    // comparisons below would then pass without comparing anything.
    ASSERT_FALSE(proxies.empty());
    ASSERT_FALSE(groups.empty());
    auto coreGroups = [&] {
        std::set<std::string> names;
        for (const auto& group : container->read(groupsProvider)) names.insert(group.name);
        return names;
    };
    // Asks for a subset and not for equality. Groups {A, B} in the profile are satisfied by {A, B,
    // C} from the core, but not by {A}.
    ASSERT_TRUE(settle([&] {
        const auto loaded = coreGroups();
        return std::includes(loaded.begin(), loaded.end(), groups.begin(), groups.end());
    })) << "the core never reported the profile's groups";
    // Read only after the core has reported the groups, so the file is not looked at before it has
    // been applied.
    const QByteArray written = readFile(appPath().configFilePath());
    ASSERT_FALSE(written.isEmpty());
    const std::set<std::string> writtenProxies = namesIn(written, "proxies");
    const std::set<std::string> writtenGroups = namesIn(written, "proxy-groups");
    EXPECT_TRUE(std::includes(writtenProxies.begin(), writtenProxies.end(), proxies.begin(), proxies.end()));
    EXPECT_TRUE(std::includes(writtenGroups.begin(), writtenGroups.end(), groups.begin(), groups.end()));
    // Stricter than the name checks: the file must match, byte for byte, what the setup action
    // yields for this profile.
    EXPECT_EQ(written.toStdString(), run(container->holder(setupActionProvider).getProfileWithId(made.id)));
    // An empty message is the core's acceptance; anything else would be its complaint.
    EXPECT_EQ(run(controller->validateConfig(appPath().configFilePath())), "");
    // front() runs only when the expectation fails, which means the list is not empty.
    EXPECT_TRUE(coreNotices.empty()) << coreNotices.front();
    // Neither the password nor the session token reached a log.
    const std::string token = AuthService::token().value_or("");
    ASSERT_FALSE(token.empty());
    for (const std::string& secret : {demoPassword(), token}) EXPECT_FALSE(logs.containsLine(secret));

    // No 6 characters of the subscription token in a log line or a file under
    // the home, bar the database: it keeps the address the profile updates from.
    const std::string address = subscribe.data["subscribe_url"].get<std::string>();
    // Takes what follows the last slash: "a/b/abcdef12" gives "abcdef12". Without a slash, npos +
    // 1 wraps to 0 and the whole address is used.
    const std::string subscriptionToken = address.substr(address.rfind('/') + 1);
    // A shorter token would leave the loop below without a single round, and the check would pass
    // unseen.
    ASSERT_GE(subscriptionToken.size(), 6u);
    diagnosticLog().flush();
    // Each text is paired with its origin, so a failure can say where the piece was found.
    std::vector<std::pair<std::string, QByteArray>> texts;
    for (const std::string& line : logs.lines()) texts.emplace_back("a log line", QByteArray::fromStdString(line));
    for (const std::string& line : logs.console()) texts.emplace_back("the console", QByteArray::fromStdString(line));
    int logFiles = 0;
    // Written with this-> because the label pointer named home hides the fixture's member in this
    // function.
    QDirIterator walk(this->home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        // Matching the start of the name also leaves out the side files that SQLite puts next to
        // the database, such as its journal.
        if (QFileInfo(path).fileName().startsWith(QStringLiteral("database.sqlite"))) continue;
        // Adds 1 for a path inside the log directory and 0 otherwise. The count proves that the
        // walk really met the persisted log.
        logFiles += path.startsWith(this->home.appPath().diagnosticLogsPath());
        texts.emplace_back(path.toStdString(), readFile(path));
    }
    EXPECT_GT(logFiles, 0) << "the log wrote no file to check";
    // Slides a window of 6 over the token: 8 characters give the starts 0, 1 and 2. The sum on the
    // left avoids a subtraction that could wrap below zero.
    for (std::size_t at = 0; at + 6 <= subscriptionToken.size(); ++at) {
        const QByteArray run = QByteArray::fromStdString(subscriptionToken.substr(at, 6));
        for (const auto& [where, text] : texts)
            EXPECT_FALSE(text.contains(run)) << where << " holds " << run.toStdString();
    }
}

// The account page's logout as the application wires it: the real splash
// stage above the page, the full clean-up against the real core, and the
// sign-in page back only after the progress has closed.
TEST_F(DemoSignInTest, LogoutFromTheAccountPageReturnsToTheSignInPage) {
    // Swallows the text, so the test leaves the system's clipboard alone.
    class NoClipboard final : public Clipboard {
    public:
        void setText(const QString&) override {}
    } clipboard;
    test::FakeFilePicker picker;
    SubscribeUsage usage;
    // Raw pointers only: everything named here has to outlive accel, which the fixture's members
    // do.
    AccelController::Deps deps;
    deps.container = container.get();
    deps.launcher = &launcher;
    deps.scheduler = &clock;
    deps.subscriptions = subscriptions.get();
    AccelController accel(deps);
    ServiceViewPorts ports{ApiClient::instance(), usage,   accel,      subscriptions.get(), launcher,
                           clipboard,             picker,  *container, clock,               nullptr};
    // Filled by the home builder below, through the capture by reference, and stays null until the
    // splash page first asks for its home.
    QPointer<ProfileView> account;
    auto* splash = push<AccelSplashPage>(
        SplashPorts::application([this] { return subscriptions->autoImportSubscription(); }),
        [&]() -> QWidget* { return account = new ProfileView(ports); }, launcher, AccelSplashPage::Exporter{},
        environment());
    ASSERT_TRUE(settle([&] { return splash->flow().screen() != SplashScreen::loading; }));
    ASSERT_EQ(splash->flow().screen(), SplashScreen::signIn);
    auto* login = qobject_cast<LoginPage*>(splash->current());
    ASSERT_TRUE(login);
    type(login->emailField(), QString::fromStdString(demoEmail()));
    type(login->passwordField(), QString::fromStdString(demoPassword()));
    QTest::mouseClick(login->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return splash->flow().screen() == SplashScreen::home && account; }));
    // Both the usage and, below, the stored profile must be there before logging out; otherwise
    // finding them gone at the end would prove nothing.
    ASSERT_TRUE(settle([&] { return !account->isLoading() && usage.data().has_value(); }));
    ASSERT_TRUE(settle([&] { return storedProfiles().size() == 1; }));
    EXPECT_EQ(account->emailText(), QString::fromStdString(demoEmail()));

    Navigator& root = *window->navigator;
    // The splash page stays on the navigator throughout, so any other page on top is the dialog or
    // the progress.
    const auto overlayUp = [&] { return root.topRoute() && root.topRoute()->page() != splash; };
    // Looks the button up by its caption, in the top route only, and gives null while no such
    // dialog is open.
    const auto confirmButton = [&]() -> ServiceButton* {
        if (!overlayUp()) return nullptr;
        for (auto* button : root.topRoute()->page()->findChildren<ServiceButton*>())
            if (button->text() == QStringLiteral("确定退出")) return button;
        return nullptr;
    };
    QTest::mouseClick(account->logoutButton(), Qt::LeftButton);
    // The window has a scheduler of its own that settle does not move, so it is advanced here as
    // well.
    ASSERT_TRUE(settle([&] {
        window->advance(10ms);
        return confirmButton() != nullptr;
    }));
    // The progress is seen to open and close on the navigator's own notice.
    const auto progressUp = [&] {
        // Searches all routes and not just the top one, so the progress counts as open even with
        // something above it.
        for (int i = 0; i < root.routeCount(); ++i) {
            const QWidget* page = root.routeAt(i)->page();
            for (const auto* label : page ? page->findChildren<QLabel*>() : QList<QLabel*>())
                if (label->text() == QStringLiteral("正在退出登录...")) return true;
        }
        return false;
    };
    bool progressSeen = false;
    std::optional<std::int64_t> closedAt;
    std::optional<std::int64_t> signInAt;
    // The context of the connection. Declared after the variables the lambda captures, it is
    // destroyed before them, and the connection ends with it.
    QObject watch;
    QObject::connect(&root, &Navigator::routesChanged, &watch, [&] {
        const bool up = progressUp();
        progressSeen |= up;
        // Records only the first closing after an opening. For the notices down, up, up, down,
        // down the time is taken at the fourth; the first is ignored because nothing had opened
        // yet.
        if (progressSeen && !up && !closedAt) {
            closedAt = clock.nowMs();
            EXPECT_EQ(splash->flow().screen(), SplashScreen::home);
        }
    });
    QTest::mouseClick(confirmButton(), Qt::LeftButton);
    // Does not use settle, which moves the clock before it tests. Here the screen is checked
    // first: with the other order a page that came 90 ms after the closing would be read as 100 ms
    // and pass.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QThreadPool::globalInstance()->waitForDone();
            window->advance(0ms);
            if (splash->flow().screen() == SplashScreen::signIn) {
                signInAt = clock.nowMs();
                return true;
            }
            clock.advance(10ms);
            return false;
        },
        30s));
    EXPECT_TRUE(progressSeen);
    ASSERT_TRUE(closedAt.has_value());
    // Both times come from the same clock. A progress closed at 400 allows the sign-in page from
    // 500 on; 490 would fail.
    EXPECT_GE(*signInAt - *closedAt, 100) << "the sign-in page came too soon after the progress closed";
    EXPECT_TRUE(qobject_cast<LoginPage*>(splash->current()));

    // The stored login, every profile and the usage are gone.
    EXPECT_FALSE(AuthService::isLoggedIn());
    EXPECT_FALSE(store->read("auth_token").has_value());
    EXPECT_FALSE(store->read("auth_data").has_value());
    // The provider's list and the database are separate copies, so each is checked by itself.
    EXPECT_TRUE(container->read(profilesProvider).empty());
    EXPECT_FALSE(container->read(currentProfileIdProvider).has_value());
    EXPECT_TRUE(storedProfiles().empty());
    EXPECT_FALSE(usage.data().has_value());
}

}  // namespace
}  // namespace tessarin
