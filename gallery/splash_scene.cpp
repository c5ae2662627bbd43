// The start stage's own screens, in the service palette.
#include "accel/views/auth/accel_splash_page.h"
#include "accel/views/kit/app_colors.h"
#include "platform/recording_url_launcher.h"
#include "scenes.h"
#include "widgets/theme.h"

#include <QPromise>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace tessarin::gallery {

QWidget* buildSplashScene(const SceneContext& context, SplashMoment moment) {
    AppColors::setBrightnessSource([] { return currentTheme().colors.brightness; });
    static RecordingUrlLauncher launcher;
    // The loading screen waits on a session clean-up that never ends here. The
    // promises outlive the process on purpose: destroyed at exit, they would
    // cancel into the flow's continuation after its page is gone.
    static auto& never = *new std::vector<std::unique_ptr<QPromise<void>>>;
    SplashPorts p;
    p.startSession = [moment] {
        if (moment == SplashMoment::loading) {
            never.push_back(std::make_unique<QPromise<void>>());
            never.back()->start();
            return never.back()->future();
        }
        return QtFuture::makeReadyFuture();
    };
    p.fetchConfig = [moment] {
        return QtFuture::makeReadyFuture(moment == SplashMoment::error ? std::nullopt
                                                                       : std::optional<AppConfig>(AppConfig{}));
    };
    p.loadAuth = [] { return QtFuture::makeReadyFuture(); };
    p.packageInfo = [] { return QtFuture::makeReadyFuture(PackageInfo{"Tessarin", "com.bexlor.tessarin", "1.0.0", "1"}); };
    p.checkForUpdate = [](const std::string&) {
        return std::optional<UpdateCheckResult>(UpdateCheckResult{
            true, true, "2.4.0", "修复了连接握手中的安全问题，并提升了节点切换速度。",
            "https://downloads.example.com/tessarin-2.4.0.exe"});
    };
    p.hasStoredLogin = [] { return false; };
    p.checkLogin = [] { return QtFuture::makeReadyFuture(ApiResponse{}); };
    p.logout = [] { return QtFuture::makeReadyFuture(); };
    p.clearUsage = [] {};
    p.autoImport = [] { return QtFuture::makeReadyFuture(false); };

    auto* window = new QWidget();
    window->setFixedSize(480, 720);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AccelSplashPage(p, [] { return new QWidget; }, launcher, {}));
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    layout->activate();
    context.advance(std::chrono::milliseconds(400));
    return window;
}

}  // namespace tessarin::gallery
