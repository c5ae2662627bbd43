#pragma once

// What the service view tests share: the ports of a real run (the panel
// client on the stand-in on port 0, the real usage and controller over the
// action holders' fixture, recording launcher, clipboard and picker, an
// image cache in the home), every timer and the frame clock on the
// fixture's ManualScheduler, and a window whose root navigator shows the
// page under test.
//
//   class MyViewTest : public test::ServiceViewTest {};
//   TEST_F(MyViewTest, X) {
//       signIn();
//       auto* page = show(new MyView(ports()));
//       elapse(100ms);   // time, frames and answers move on
//   }

#include "accel/api/api_client.h"
#include "accel/api/user_api.h"
#include "accel/auth/auth_service.h"
#include "accel/auth/auth_store.h"
#include "accel/config/app_config_service.h"
#include "accel/module/accel_controller.h"
#include "accel/usage/subscribe_usage.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/service_ports.h"
#include "common/frame_clock.h"
#include "common/image_cache.h"
#include "common/secret_store.h"
#include "common/shared_preferences.h"
#include "panel_server.h"
#include "platform/clipboard.h"
#include "platform/recording_url_launcher.h"
#include "providers/actions_fixture.h"
#include "support/fake_services.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QImage>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tessarin::test {

class RecordingClipboard final : public Clipboard {
public:
    void setText(const QString& text) override { texts.push_back(text); }
    std::vector<QString> texts;
};

class ServiceViewTest : public ActionsTest {
protected:
    void SetUp() override {
        ActionsTest::SetUp();
        clock.makeCurrent();
        clock.setAnimationsEnabled(false);
        installSecretStore(SecretStore::withKey(QByteArray(32, 'k')));
        authStore = std::make_shared<SealedFileAuthStore>(home.file(SealedFileAuthStore::fileName()));
        AuthService::installStore(authStore);
        AuthService::resetMemoryForTest();
        sharedPrefs = SharedPreferences::load(home.file(QStringLiteral("shared_preferences.json")));
        installSharedPreferences(QtFuture::makeReadyFuture(sharedPrefs));
        panel::PanelOptions options;
        options.dataDir = panelData.path().toStdString();
        options.console = [](const std::string&) {};
        server = std::make_unique<panel::PanelServer>(options);
        ASSERT_NE(server->listen(0), 0);
        AppConfig config;
        config.domain = {server->url().toStdString()};
        AppConfigService::resetForTest(config);
        client = std::make_unique<ApiClient>();
        usage = std::make_unique<SubscribeUsage>(client.get());
        images = std::make_unique<ImageCache>(ImageCache::Options{home.file(QStringLiteral("images"))});
        makePorts();
        // A connected, started-up core, so a start goes through.
        container->holder(coreStatusProvider).setState(CoreStatus::connected);
        container->holder(initProvider).setState(true);
        window.resize(480, 900);
        window.setAttribute(Qt::WA_DontShowOnScreen);
    }

    void TearDown() override {
        nav.reset();
        ports_.reset();
        controller.reset();
        usage.reset();
        images.reset();
        client.reset();
        AuthService::installStore(nullptr);
        AuthService::resetMemoryForTest();
        AppConfigService::resetForTest();
        installSharedPreferences(std::nullopt);
        installSecretStore(nullptr);
        server.reset();
        ActionsTest::TearDown();
    }

    // The ports over the current container (again after start()).
    void makePorts() {
        AccelController::Deps deps;
        deps.container = container.get();
        deps.launcher = &launcher;
        deps.scheduler = &scheduler;
        deps.log = [](LogLevel, const std::string&) {};
        controller = std::make_unique<AccelController>(deps);
        ports_ = std::make_unique<ServiceViewPorts>(ServiceViewPorts{
            *client, *usage, *controller, nullptr, launcher, clipboard, picker, *container, scheduler, images.get()});
    }
    ServiceViewPorts& ports() { return *ports_; }

    // Signs the demo account in on the stand-in.
    void signIn() {
        const ApiResponse login = await(UserApi::login(server->store().seedFacts().demoEmail,
                                                       server->store().seedFacts().demoPassword));
        ASSERT_TRUE(login.success) << login.message.value_or("");
    }

    // Shows `page` as the root page of the window's navigator.
    template <typename T>
    T* show(T* page) {
        nav = std::make_unique<Navigator>(page, &window, &clock);
        auto* layout = window.layout() ? window.layout() : new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(nav.get());
        window.show();
        layout->activate();
        elapse(50ms);
        return page;
    }
    // The window as `open` leaves it once the brightness has changed from
    // light to dark in place, and as a second `open` leaves it built in
    // dark: a page that follows the brightness paints both alike.
    std::pair<QImage, QImage> restyledAndBuiltDark(const std::function<void()>& open) {
        const Theme saved = currentTheme();
        Brightness brightness = Brightness::light;
        AppColors::setBrightnessSource([&brightness] { return brightness; });
        ThemeHost::instance().setTheme(Theme::build(saved.colors.primary, Brightness::light));
        open();
        const QImage light = window.grab().toImage();
        brightness = Brightness::dark;
        ThemeHost::instance().setTheme(Theme::build(saved.colors.primary, Brightness::dark));
        elapse(50ms);
        const QImage restyled = window.grab().toImage();
        EXPECT_NE(restyled, light) << "the change reached nothing";
        open();
        const QImage built = window.grab().toImage();
        AppColors::setBrightnessSource(nullptr);
        ThemeHost::instance().setTheme(saved);
        return {restyled, built};
    }
    // How many pixels two pictures of one size differ in.
    static int differingPixels(const QImage& a, const QImage& b) {
        if (a.size() != b.size()) return -1;
        int count = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        return count;
    }

    // The page of the navigator's top route, as T.
    template <typename T>
    T* top() const {
        Route* route = nav ? nav->topRoute() : nullptr;
        if (!route || !route->page()) return nullptr;
        if (auto* page = qobject_cast<T*>(route->page())) return page;
        return route->page()->findChild<T*>();
    }
    // Waits for an answer of the stand-in while time stands still.
    template <typename T>
    T awaitReal(QFuture<T> future) {
        EXPECT_TRUE(waitFor(future));
        if constexpr (std::is_void_v<T>) future.waitForFinished();
        else return future.result();
    }

    FrameClock clock{scheduler};
    QTemporaryDir panelData;
    std::shared_ptr<SealedFileAuthStore> authStore;
    std::shared_ptr<SharedPreferences> sharedPrefs;
    std::unique_ptr<panel::PanelServer> server;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<SubscribeUsage> usage;
    std::unique_ptr<ImageCache> images;
    std::unique_ptr<AccelController> controller;
    std::unique_ptr<ServiceViewPorts> ports_;
    RecordingUrlLauncher launcher;
    RecordingClipboard clipboard;
    FakeFilePicker picker;
    QWidget window;
    std::unique_ptr<Navigator> nav;
};

}  // namespace tessarin::test
