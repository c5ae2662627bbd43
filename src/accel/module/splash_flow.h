#pragma once

// What the start stage shows and why: the diagnostic session, the three
// loads run together, the version gate, the stored login with its check in
// the background, and the subscription sync after a sign-in. The page only
// draws the screen this decides.

#include "accel/api/api_response.h"
#include "accel/config/app_config.h"
#include "providers/global_state.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <qcoro6/qcoro/qcorofwd.h>

#include <functional>
#include <optional>
#include <string>

namespace tessarin {

enum class SplashScreen { loading, error, forcedUpdate, home, signIn };

struct SplashState {
    bool loading = true;
    bool loggedIn = false;
    bool forceUpdate = false;
    std::optional<UpdateCheckResult> updateResult;
    std::optional<std::string> errorMessage;
    std::string loadingText = "正在加载...";
};

// Loading, error, forced update, home, sign-in: the first that applies.
[[nodiscard]] SplashScreen splashScreenOf(const SplashState& state);

// A download link the update button may open: https, or http on the loopback
// address (local runs); anything else is never handed to the browser.
[[nodiscard]] bool isOpenableDownloadUrl(const std::string& url);

// The services the flow uses; the defaults are the application's.
struct SplashPorts {
    std::function<QFuture<void>()> startSession;  // new session, then its clean-up
    std::function<QFuture<std::optional<AppConfig>>()> fetchConfig;
    std::function<QFuture<void>()> loadAuth;
    std::function<QFuture<PackageInfo>()> packageInfo;
    std::function<std::optional<UpdateCheckResult>(const std::string& version)> checkForUpdate;
    std::function<bool()> hasStoredLogin;
    std::function<QFuture<ApiResponse>()> checkLogin;
    std::function<QFuture<void>()> logout;
    std::function<void()> clearUsage;
    std::function<QFuture<bool>()> autoImport;
    // Ends once the application can build the signed-in home (its service
    // pages and sidebar); the flow leaves the loading screen only then. Unset:
    // ready at once.
    std::function<QFuture<void>()> homeReady;

    // Each unset port gets the application's service.
    [[nodiscard]] static SplashPorts application(std::function<QFuture<bool>()> autoImport);
};

class SplashFlow final : public QObject {
    Q_OBJECT
public:
    explicit SplashFlow(SplashPorts ports, QObject* parent = nullptr);

    [[nodiscard]] const SplashState& state() const { return state_; }
    [[nodiscard]] SplashScreen screen() const { return splashScreenOf(state_); }

    // The start; runs again on reload with a new diagnostic session.
    void start();
    [[nodiscard]] bool started() const { return run_ > 0; }
    void reload();
    // After a sign-in: "正在同步订阅..." until the import ends, then home.
    QFuture<void> onLoginSuccess();
    // After the account page has logged out: the sign-in page.
    void logout();
    // The running background check, if any (tests wait on it).
    [[nodiscard]] QFuture<void> backgroundSync() const { return backgroundSync_; }

signals:
    void changed();

private:
    QCoro::Task<void> startRun(int run);
    QCoro::Task<void> syncInBackground();
    QCoro::Task<void> syncAfterSignIn();
    void fail(const std::exception_ptr& error, int run);
    void afterLoads(int run, const std::optional<AppConfig>& config, const PackageInfo& package);
    void startBackgroundSync();
    void apply(const std::function<void(SplashState&)>& change);

    SplashPorts ports_;
    SplashState state_;
    int run_ = 0;  // a reload makes every answer of the earlier run stale
    QFuture<void> backgroundSync_;
};

}  // namespace tessarin
