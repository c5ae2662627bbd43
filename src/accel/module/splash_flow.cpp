/*
 * Decides which screen the application opens with, and keeps the login and subscription in step
 * behind it. A start opens a log session, loads configuration, stored login and package data side
 * by side, and then settles on an error, a forced update, the home page or the sign-in page. With
 * a stored login the home page shows at once, while a background task asks the panel whether the
 * login still holds and imports the subscription. State changes go through apply, which emits
 * changed, and splashScreenOf derives the screen from the state. The run counter separates starts,
 * so a reload can overtake one that is still waiting.
 */
#include "accel/module/splash_flow.h"

#include "accel/api/api_client.h"
#include "accel/auth/auth_service.h"
#include "accel/config/app_config_service.h"
#include "accel/usage/subscribe_usage.h"
#include "common/async_flow.h"
#include "common/diagnostic_log.h"
#include "common/error_sink.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <utility>

namespace tessarin {
namespace {

constexpr std::string_view kConfigMissing = "无法加载应用配置，请检查网络连接";

// Resumes once all three have finished, however each ended.
QCoro::Task<void> allSettled(QFuture<std::optional<AppConfig>> config, QFuture<void> auth, QFuture<PackageInfo> package) {
    // The three are already running, so waiting for them one after another takes only as long as
    // the slowest.
    co_await settled(config);
    co_await settled(auth);
    co_await settled(package);
}

}  // namespace

SplashScreen splashScreenOf(const SplashState& s) {
    // The order is the priority. Loading hides an error, and a forced update hides the home page
    // even when loggedIn is set; without an update result to show, forceUpdate alone has no
    // effect.
    if (s.loading) return SplashScreen::loading;
    if (s.errorMessage) return SplashScreen::error;
    if (s.forceUpdate && s.updateResult) return SplashScreen::forcedUpdate;
    if (s.loggedIn) return SplashScreen::home;
    return SplashScreen::signIn;
}

bool isOpenableDownloadUrl(const std::string& text) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    // The host test turns away addresses without a machine, such as local file paths, before the
    // scheme is looked at.
    if (text.empty() || !url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    // QUrl gives an IPv6 host without its brackets, hence the bare "::1". Plain http passes for
    // these three spellings of the local machine only.
    const QString host = url.host().toLower();
    return scheme == QLatin1String("http") &&
           (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1"));
}

SplashPorts SplashPorts::application(std::function<QFuture<bool>()> autoImport) {
    SplashPorts p;
    p.startSession = [] {
        diagnosticLog().startSession();
        // The session is opened first and the clean-up's future is returned, so the start waits
        // for the clean-up.
        return diagnosticLog().cleanup();
    };
    p.fetchConfig = [] { return AppConfigService::fetchConfig(); };
    p.loadAuth = [] { return AuthService::loadAuthFromLocal(); };
    p.packageInfo = [] {
        PackageInfo info{QCoreApplication::applicationName().toStdString(), "com.bexlor.tessarin",
                         QCoreApplication::applicationVersion().toStdString(), "1"};
        // The data is at hand, so a finished future merely fits the port's asynchronous shape.
        return QtFuture::makeReadyFuture(info);
    };
    p.checkForUpdate = [](const std::string& version) { return AppConfigService::checkForUpdate(version); };
    p.hasStoredLogin = [] {
        const auto data = AuthService::authData();
        // Stored but empty login data counts as no login.
        return data && !data->empty();
    };
    p.checkLogin = [] { return ApiClient::instance().get("/user/checkLogin"); };
    p.logout = [] { return AuthService::logout(); };
    p.clearUsage = [] { SubscribeUsage::instance().clear(); };
    p.autoImport = std::move(autoImport);
    return p;
}

SplashFlow::SplashFlow(SplashPorts ports, QObject* parent) : QObject(parent), ports_(std::move(ports)) {}

void SplashFlow::apply(const std::function<void(SplashState&)>& change) {
    // The state is complete before the signal goes out. Directly connected slots run inside the
    // emit, so a caller must expect that a slot has already called reload when apply returns.
    change(state_);
    emit changed();
}

void SplashFlow::fail(const std::exception_ptr& error, int run) {
    // An error from a run that a reload has replaced must not cover the newer run's state.
    if (run != run_) return;
    const std::string text = ErrorSink::describe(error);
    diagnosticLog().error("Splash", "init failed error=" + text);
    apply([&](SplashState& s) {
        s.errorMessage = "初始化失败: " + text;
        s.loading = false;
    });
}

void SplashFlow::start() {
    // Raising the counter is what retires the earlier run: its guard compares its own number with
    // the current one. The first start gets 1 if the counter begins at 0.
    const int run = ++run_;
    detach(startRun(run), "SplashFlow.start");
}

QCoro::Task<void> SplashFlow::startRun(int run) {
    // A reload makes every answer of the earlier run stale.
    const LifetimeGuard current([self = QPointer<SplashFlow>(this), run] { return self && self->run_ == run; });
    try {
        // Awaited before anything is logged, so the lines of this start belong to the new session.
        // A failure here fails the start like a failed load.
        co_await current(ports_.startSession());
        apply([](SplashState& s) { s.loadingText = "正在初始化..."; });
        diagnosticLog().info("Startup", "app init start");
        diagnosticLog().info("Splash", "parallel init start");
        const auto config = QFuture<std::optional<AppConfig>>(ports_.fetchConfig());
        QFuture<void> auth = ports_.loadAuth();
        QFuture<PackageInfo> package = ports_.packageInfo();
        // The three run together; once all have ended the first failure,
        // in this order, fails the start.
        co_await current(allSettled(config, auth, package));
        const std::optional<AppConfig> loaded = co_await current(config);
        co_await current(auth);
        const PackageInfo info = co_await current(package);
        // A stored login goes straight to the home: never before the shell
        // can build its real pages, or the first frame is a placeholder.
        if (ports_.homeReady) co_await current(ports_.homeReady());
        // Reached only when all loads have succeeded; a missing configuration is still possible,
        // as an empty value rather than an error.
        afterLoads(run, loaded, info);
    } catch (const std::exception&) {
        fail(std::current_exception(), run);
    }
}

void SplashFlow::afterLoads(int run, const std::optional<AppConfig>& config, const PackageInfo& package) {
    // The checks run from the strongest obstacle to the weakest: no configuration ends the start,
    // a forced update comes before any login, and only then does the stored login choose between
    // home and sign-in.
    if (!config) {
        diagnosticLog().error("Splash", "oss config load failed");
        apply([](SplashState& s) {
            s.errorMessage = std::string(kConfigMissing);
            s.loading = false;
        });
        return;
    }
    diagnosticLog().info("Splash", "oss config load success");
    diagnosticLog().info("Startup", "appVersion=" + package.version + " build=" + package.buildNumber);

    const std::optional<UpdateCheckResult> update = ports_.checkForUpdate(package.version);
    // Only a forced update is acted on here; an optional one falls through to the login check and
    // leaves the state untouched.
    if (update && update->forceUpdate) {
        diagnosticLog().warning("Splash", "force update required");
        apply([&](SplashState& s) {
            s.loading = false;
            s.forceUpdate = true;
            s.updateResult = update;
        });
        return;
    }
    if (ports_.hasStoredLogin()) {
        diagnosticLog().info("Auth", "local auth exists");
        diagnosticLog().info("Splash", "enter home with local auth");
        apply([](SplashState& s) {
            s.loggedIn = true;
            s.loading = false;
        });
        // The signal sent by apply may have led to a reload. The counter has then moved on, and
        // the sync is left to the newer run.
        if (run == run_) startBackgroundSync();
        return;
    }
    apply([](SplashState& s) {
        s.loggedIn = false;
        s.loading = false;
    });
    diagnosticLog().info("Auth", "local auth missing");
    diagnosticLog().info("Splash", "enter login");
}

void SplashFlow::startBackgroundSync() {
    diagnosticLog().info("Splash", "background sync start");
    // Not awaited, so the home page does not depend on the panel; the future is kept in the
    // member.
    backgroundSync_ = asFuture(syncInBackground());
}

QCoro::Task<void> SplashFlow::syncInBackground() {
    const LifetimeGuard alive(this);
    std::optional<std::string> failure;
    try {
        // Nothing stored any more is the same as a refusal, but its logout's
        // failure is not told.
        const bool stored = ports_.hasStoredLogin();
        // Without a stored login the panel is not asked at all, and the flow goes straight to the
        // logout branch.
        bool refused = !stored;
        if (stored) {
            const ApiResponse response = co_await alive(ports_.checkLogin());
            // Three outcomes follow: a refusal leads to the logout below, any other unsuccessful
            // answer is only noted as a failure, and a success starts the import.
            refused = response.rejectsLogin();
            if (!refused && !response.success) {
                // Unreachable panel, 5xx or an unsuccessful answer: the login
                // stays; only a definite refusal ends it.
                failure = response.message.value_or(
                    response.statusCode ? "status " + std::to_string(*response.statusCode) : "no answer");
            } else if (!refused) {
                diagnosticLog().info("Splash", "background subscribe sync start");
                QFuture<bool> imported = ports_.autoImport();
                // The wait comes first and the error is fetched afterwards, so waitForFinished
                // does not block the event loop. The import's bool answer is not read.
                co_await alive(settled(imported));
                imported.waitForFinished();  // its failure; a cancelled import is no failure
                diagnosticLog().info("Splash", "background sync success");
            }
        }
        if (refused) {
            diagnosticLog().warning("Auth", "local auth invalid");
            QFuture<void> out = ports_.logout();
            co_await alive(settled(out));
            ports_.clearUsage();
            apply([](SplashState& s) { s.loggedIn = false; });
            // Rethrown only at the very end, so a failed logout cannot keep the usage figures or
            // the logged-in state alive. The error then lands in the catch below and is logged.
            if (stored) out.waitForFinished();
        }
    } catch (const std::exception&) {
        // A failed check or import ends up in the log only; it neither shows an error screen nor
        // ends the login.
        failure = ErrorSink::describe(std::current_exception());
    }
    if (failure) diagnosticLog().warning("Splash", "background sync failed error=" + *failure);
}

QFuture<void> SplashFlow::onLoginSuccess() {
    // Loading is set before the sync begins, so the loading screen replaces the sign-in page at
    // once. The returned future finishes after the home page has been chosen.
    apply([](SplashState& s) {
        s.loading = true;
        s.loadingText = "正在同步订阅...";
    });
    return asFuture(syncAfterSignIn());
}

QCoro::Task<void> SplashFlow::syncAfterSignIn() {
    const LifetimeGuard alive(this);
    try {
        QFuture<bool> imported = ports_.autoImport();
        co_await alive(settled(imported));
        // Rethrows the import's error into the catch below, which logs it.
        imported.waitForFinished();
    } catch (const std::exception&) {
        // The import reports its own failures; the home page shows regardless.
        diagnosticLog().warning("Splash",
                                "subscribe sync failed error=" + ErrorSink::describe(std::current_exception()));
    }
    // Reached after a good and a failed import alike, since the sign-in itself has already
    // succeeded.
    apply([](SplashState& s) {
        s.loggedIn = true;
        s.loading = false;
    });
}

void SplashFlow::reload() {
    // Loading is raised and the old error dropped before the new run starts, so the loading screen
    // stands while the session is being opened.
    apply([](SplashState& s) {
        s.loading = true;
        s.errorMessage.reset();
    });
    start();
}

void SplashFlow::logout() {
    diagnosticLog().info("Auth", "logout called");
    // Only the screen state changes here; the stored login is not touched and the logout port is
    // not called.
    apply([](SplashState& s) { s.loggedIn = false; });
}

}  // namespace tessarin
