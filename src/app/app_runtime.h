#pragma once

// Everything one run of the application owns below the window: the core
// bridge (pipe server, process lifecycle, helper client, elevation), the
// HTTP request service, the profile files, the desktop services, and the
// AppServices handed to the state container. Built before the container,
// torn down after it. Building it initialises the native IPC library.

#include "providers/actions/system_action_ports.h"
#include "providers/app_services.h"

#include <QString>

#include <memory>

namespace tessarin {

class CoreController;
class CoreEventManager;
class CoreLifecycle;
class CoreService;
class FileDialogs;
class HelperElevation;
class HelperServiceClient;
class NativeIpcLib;
class ProxyPlatform;
class Request;
class ServiceControl;

struct AppRuntimeOptions {
    // Where tessarinCore, tessarinHelperService and "assets/data" are; empty:
    // beside the executable.
    QString binDir;
    // The core's pipe; empty: a fresh one in the user's IPC folder.
    QString pipeName;
    // Stands in for the platform's settings store for the system proxy;
    // false leaves the desktop's proxy alone (tests).
    bool systemProxy = true;
    // The file dialogs the picker opens; none: the desktop's own.
    std::shared_ptr<FileDialogs> fileDialogs;
};

class AppRuntime final {
public:
    explicit AppRuntime(AppRuntimeOptions options = {});
    ~AppRuntime();
    AppRuntime(const AppRuntime&) = delete;
    AppRuntime& operator=(const AppRuntime&) = delete;

    [[nodiscard]] NativeIpcLib& ipc() { return *ipc_; }
    [[nodiscard]] CoreController& core() { return *controller_; }
    [[nodiscard]] CoreEventManager& events() { return *events_; }
    [[nodiscard]] Request& request() { return *request_; }
    [[nodiscard]] FilePicker& picker() { return *picker_; }
    [[nodiscard]] ProxyPlatform* proxyPlatform() { return proxy_.get(); }
    [[nodiscard]] SystemActionExit& exit() { return exit_; }
    // The digest the helper service must answer (of the core beside us).
    [[nodiscard]] QString coreDigest() const;
    // The core program this run starts.
    [[nodiscard]] const QString& corePath() const { return corePath_; }

    // What the state container is handed; the navigator's pop is the
    // window's, when there is one, and the update check the service
    // controller's, once the root has built it.
    [[nodiscard]] std::shared_ptr<const AppServices> services(std::function<void()> popToFirstRoute,
                                                              std::function<QFuture<void>()> checkForUpdate = {});

private:
    AppRuntimeOptions options_;
    QString corePath_;
    std::unique_ptr<NativeIpcLib> ipc_;
    std::unique_ptr<CoreEventManager> events_;
    std::unique_ptr<CoreService> service_;
    // Before the helper client, which sends through its default client.
    std::unique_ptr<Request> request_;
    std::unique_ptr<ServiceControl> serviceControl_;
    std::unique_ptr<HelperServiceClient> helper_;
    std::unique_ptr<HelperElevation> elevation_;
    std::unique_ptr<class ElevationAdminCheck> admin_;
    std::unique_ptr<CoreLifecycle> lifecycle_;
    std::unique_ptr<CoreController> controller_;
    std::unique_ptr<ProfileFiles> profileFiles_;
    std::shared_ptr<FileDialogs> dialogs_;
    std::unique_ptr<FilePicker> picker_;
    std::unique_ptr<FrameTasks> frames_;
    std::unique_ptr<PlatformBrightness> brightness_;
    std::unique_ptr<StoredLogin> storedLogin_;
    std::unique_ptr<ProxyPlatform> proxy_;
    SystemActionExit exit_;
};

}  // namespace tessarin
