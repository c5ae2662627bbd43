#pragma once

// One run of the application: start-up in its order, the root with its
// managers, the start sequence after the first frame, and the way out.

#include "app/app_runtime.h"
#include "app/manager_chain.h"
#include "app/startup.h"
#include "platform/connectivity_platform.h"
#include "providers/global_state.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QMainWindow;

namespace tessarin {

struct Config;
class AccelController;
class AppLocale;
class AppShell;
class ConnectivityChangeHandler;
class CoreListener;
class ContainerCoreAppState;
class ExitSignals;
class HomeStatePort;
class ImageCache;
class HotKeyPlatform;
class Navigator;
class NetworkManagerConnectivity;
class NavigatorExhaustedDialogs;
class SubscriptionService;
struct ServiceViewPorts;
class SystemAction;
class SystemTray;
class UpdateDialogs;
class WindowPlatform;

struct AppRootOptions {
    AppRuntimeOptions runtime;
    PackageInfo package;
};

class AppRoot final : public QObject {
    Q_OBJECT
public:
    explicit AppRoot(AppRootOptions options, QObject* parent = nullptr);
    ~AppRoot() override;

    // The guarded start-up; the start sequence follows after the first frame.
    void start();

    [[nodiscard]] StateContainer* container() const { return container_.get(); }
    [[nodiscard]] SubscriptionService* subscriptionService() const { return subscriptions_.get(); }
    [[nodiscard]] const ManagerChain& managers() const { return managers_; }
    // The root window, or the start-up error screen's.
    [[nodiscard]] QWidget* window() const { return window_; }
    // Shows, restores and raises the window (a later start asked for it).
    void bringForward();

private:
    // The window around the home content, prepared but not shown.
    void initWindow(const Config& config);
    // The first page of the root navigator, under the title bar.
    QWidget* buildHomeContent();
    // The service pages and the sidebar the shell builds its pages with.
    void installServicePages();
    void showRoot(StateContainer& container);
    void buildManagers(StateContainer& container);
    void showStartupError(const std::string& error, const std::string& stackTrace);
    void firstFrame();
    InitAppSteps initAppSteps();
    QFuture<void> handleFailedPreference();
    void installPresenters();
    // Ends the process with exit code 0 after closing the window.
    static void endProcess();

    AppRootOptions options_;
    std::unique_ptr<AppRuntime> runtime_;
    std::unique_ptr<StateContainer> container_;
    std::unique_ptr<SystemAction> systemAction_;
    std::unique_ptr<WindowPlatform> windowPlatform_;
    std::unique_ptr<SystemTray> trayPlatform_;
    std::unique_ptr<HotKeyPlatform> hotKeyPlatform_;
    std::unique_ptr<AppLocale> locale_;
    std::unique_ptr<AppShell> shell_;
    std::unique_ptr<HomeStatePort> homeState_;
    std::unique_ptr<NetworkManagerConnectivity> connectivity_;
    std::unique_ptr<ConnectivityChangeHandler> connectivityHandler_;
    std::unique_ptr<ContainerCoreAppState> coreAppState_;
    std::unique_ptr<SubscriptionService> subscriptions_;
    std::unique_ptr<UpdateDialogs> updateDialogs_;
    std::unique_ptr<AccelController> controller_;
    std::unique_ptr<ImageCache> imageCache_;
    std::unique_ptr<ServiceViewPorts> servicePorts_;
    std::unique_ptr<NavigatorExhaustedDialogs> exhaustedDialogs_;
    std::unique_ptr<ExitSignals> exitSignals_;
    ManagerChain managers_;
    QPointer<QWidget> window_;
    // Ends when the service pages are installed: a stored login's home waits for it.
    QPromise<void> homeReady_;
    QPointer<Navigator> navigator_;
    std::optional<ConnectionKinds> connectionKinds_;  // as last reported, for the diagnostic export
    Startup startup_;
};

}  // namespace tessarin
