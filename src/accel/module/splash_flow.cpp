#include "accel/module/splash_flow.h"

#include "accel/api/api_client.h"
#include "accel/auth/auth_service.h"
#include "accel/config/app_config_service.h"
#include "accel/usage/subscribe_usage.h"
#include "common/diagnostic_log.h"
#include "common/error_sink.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>
#include <QUrl>

#include <memory>
#include <utility>

namespace tessarin {
namespace {

constexpr std::string_view kConfigMissing = "无法加载应用配置，请检查网络连接";

// Calls `done` once every future has finished, with the first failure (in
// the given order) or none.
struct Join {
    int pending = 0;
    std::vector<std::exception_ptr> errors;
    std::function<void(std::exception_ptr)> done;

    void settle(std::size_t index, std::exception_ptr error) {
        errors[index] = error;
        if (--pending > 0) return;
        // Qt keeps a finished future's continuation, which holds this join; a
        // callback still holding the futures would keep them alive for good.
        const auto callback = std::exchange(done, nullptr);
        for (const auto& e : errors)
            if (e) return callback(e);
        callback(nullptr);
    }
};

template <typename T>
void watch(QFuture<T> future, const std::shared_ptr<Join>& join, std::size_t index) {
    future.then(QCoreApplication::instance(), [join, index](QFuture<T> finished) {
        try {
            finished.waitForFinished();
            join->settle(index, nullptr);
        } catch (...) {
            join->settle(index, std::current_exception());
        }
    });
}

}  // namespace

SplashScreen splashScreenOf(const SplashState& s) {
    if (s.loading) return SplashScreen::loading;
    if (s.errorMessage) return SplashScreen::error;
    if (s.forceUpdate && s.updateResult) return SplashScreen::forcedUpdate;
    if (s.loggedIn) return SplashScreen::home;
    return SplashScreen::signIn;
}

bool isOpenableDownloadUrl(const std::string& text) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (text.empty() || !url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    const QString host = url.host().toLower();
    return scheme == QLatin1String("http") &&
           (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1"));
}

SplashPorts SplashPorts::application(std::function<QFuture<bool>()> autoImport) {
    SplashPorts p;
    p.startSession = [] {
        diagnosticLog().startSession();
        return diagnosticLog().cleanup();
    };
    p.fetchConfig = [] { return AppConfigService::fetchConfig(); };
    p.loadAuth = [] { return AuthService::loadAuthFromLocal(); };
    p.packageInfo = [] {
        PackageInfo info{QCoreApplication::applicationName().toStdString(), "com.bexlor.tessarin",
                         QCoreApplication::applicationVersion().toStdString(), "1"};
        return QtFuture::makeReadyFuture(info);
    };
    p.checkForUpdate = [](const std::string& version) { return AppConfigService::checkForUpdate(version); };
    p.hasStoredLogin = [] {
        const auto data = AuthService::authData();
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
    change(state_);
    emit changed();
}

void SplashFlow::fail(const std::exception_ptr& error, int run) {
    if (run != run_) return;
    const std::string text = ErrorSink::describe(error);
    diagnosticLog().error("Splash", "init failed error=" + text);
    apply([&](SplashState& s) {
        s.errorMessage = "初始化失败: " + text;
        s.loading = false;
    });
}

void SplashFlow::start() {
    const int run = ++run_;
    QPointer<SplashFlow> self(this);
    QObject* context = QCoreApplication::instance();
    try {
        ports_.startSession().then(context, [self, run](QFuture<void> cleaned) {
            if (!self || run != self->run_) return;
            try {
                cleaned.waitForFinished();
                self->apply([](SplashState& s) { s.loadingText = "正在初始化..."; });
                diagnosticLog().info("Startup", "app init start");
                diagnosticLog().info("Splash", "parallel init start");

                auto config = QFuture<std::optional<AppConfig>>(self->ports_.fetchConfig());
                auto auth = self->ports_.loadAuth();
                auto package = self->ports_.packageInfo();
                auto join = std::make_shared<Join>();
                join->pending = 3;
                join->errors.resize(3);
                join->done = [self, run, config, package](std::exception_ptr error) {
                    if (!self || run != self->run_) return;
                    if (error) return self->fail(error, run);
                    try {
                        self->afterLoads(run, config.result(), package.result());
                    } catch (...) {
                        self->fail(std::current_exception(), run);
                    }
                };
                watch(config, join, 0);
                watch(auth, join, 1);
                watch(package, join, 2);
            } catch (...) {
                self->fail(std::current_exception(), run);
            }
        });
    } catch (...) {
        fail(std::current_exception(), run);
    }
}

void SplashFlow::afterLoads(int run, const std::optional<AppConfig>& config, const PackageInfo& package) {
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
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    backgroundSync_ = done->future();
    QPointer<SplashFlow> self(this);
    QObject* context = QCoreApplication::instance();
    auto finishWith = [done](const std::optional<std::string>& failure) {
        if (failure) diagnosticLog().warning("Splash", "background sync failed error=" + *failure);
        done->finish();
    };
    auto importNext = [self, context, finishWith] {
        if (!self) return finishWith(std::nullopt);
        diagnosticLog().info("Splash", "background subscribe sync start");
        self->ports_.autoImport().then(context, [finishWith](QFuture<bool> imported) {
            try {
                imported.waitForFinished();
                diagnosticLog().info("Splash", "background sync success");
                finishWith(std::nullopt);
            } catch (...) {
                finishWith(ErrorSink::describe(std::current_exception()));
            }
        });
    };

    if (!ports_.hasStoredLogin()) {
        // Nothing stored any more: the same as a refusal.
        diagnosticLog().warning("Auth", "local auth invalid");
        ports_.logout().then(context, [self, finishWith](QFuture<void>) {
            if (self) {
                self->ports_.clearUsage();
                self->apply([](SplashState& s) { s.loggedIn = false; });
            }
            finishWith(std::nullopt);
        });
        return;
    }
    try {
        ports_.checkLogin().then(context, [self, context, finishWith, importNext](QFuture<ApiResponse> answered) {
            try {
                const ApiResponse response = answered.result();
                if (response.rejectsLogin()) {
                    diagnosticLog().warning("Auth", "local auth invalid");
                    if (!self) return finishWith(std::nullopt);
                    self->ports_.logout().then(context, [self, finishWith](QFuture<void> out) {
                        std::optional<std::string> failure;
                        try {
                            out.waitForFinished();
                        } catch (...) {
                            failure = ErrorSink::describe(std::current_exception());
                        }
                        if (self) {
                            self->ports_.clearUsage();
                            self->apply([](SplashState& s) { s.loggedIn = false; });
                        }
                        finishWith(failure);
                    });
                    return;
                }
                if (!response.success) {
                    // Unreachable panel, 5xx or an unsuccessful answer: the login
                    // stays; only a definite refusal ends it.
                    const std::string why = response.message.value_or(
                        response.statusCode ? "status " + std::to_string(*response.statusCode) : "no answer");
                    return finishWith(why);
                }
                importNext();
            } catch (...) {
                finishWith(ErrorSink::describe(std::current_exception()));
            }
        });
    } catch (...) {
        finishWith(ErrorSink::describe(std::current_exception()));
    }
}

QFuture<void> SplashFlow::onLoginSuccess() {
    apply([](SplashState& s) {
        s.loading = true;
        s.loadingText = "正在同步订阅...";
    });
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QPointer<SplashFlow> self(this);
    auto finish = [self, done] {
        if (self)
            self->apply([](SplashState& s) {
                s.loggedIn = true;
                s.loading = false;
            });
        done->finish();
    };
    try {
        ports_.autoImport().then(QCoreApplication::instance(), [finish](QFuture<bool> imported) {
            try {
                imported.waitForFinished();
            } catch (...) {
                // The import reports its own failures; the home page shows regardless.
                diagnosticLog().warning("Splash", "subscribe sync failed error=" + ErrorSink::describe(std::current_exception()));
            }
            finish();
        });
    } catch (...) {
        diagnosticLog().warning("Splash", "subscribe sync failed error=" + ErrorSink::describe(std::current_exception()));
        finish();
    }
    return done->future();
}

void SplashFlow::reload() {
    apply([](SplashState& s) {
        s.loading = true;
        s.errorMessage.reset();
    });
    start();
}

void SplashFlow::logout() {
    diagnosticLog().info("Auth", "logout called");
    apply([](SplashState& s) { s.loggedIn = false; });
}

}  // namespace tessarin
