/*
 * Builds the objects one run needs below the window and wires them together in a single
 * constructor. The order there follows the references: the core service takes the IPC library and
 * the event manager, the helper client sends through the request service, elevation pings the
 * helper, and the lifecycle and controller build on these. services() then packs raw pointers to
 * the finished objects into one AppServices, so the runtime has to outlive whoever uses that
 * bundle.
 */
#include "app/app_runtime.h"

#include "accel/auth/auth_stored_login.h"
#include "accel/module/accel_module.h"
#include "common/app_path.h"
#include "common/net/request.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_lifecycle.h"
#include "core/core_service.h"
#include "core/helper_client.h"
#include "core/helper_elevation.h"
#include "core/profile_download.h"
#include "platform/command_runner.h"
#include "platform/native_ipc.h"
#include "platform/picker.h"
#include "platform/platform_brightness.h"
#include "platform/proxy_platform.h"
#include "platform/service_control.h"
#include "providers/global_state.h"
#include "providers/runtime/http_wiring.h"
#include "widgets/file_dialogs_qt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

namespace tessarin {

// The core may start through the helper service when this process is
// elevated or our helper runs and answers with our core's digest.
class ElevationAdminCheck final : public AdminCheck {
public:
    // Keeps only a reference, so the HelperElevation has to outlive this check; AppRuntime
    // declares elevation_ before admin_, which destroys them in the right order.
    explicit ElevationAdminCheck(HelperElevation& elevation) : elevation_(elevation) {}
    QFuture<bool> checkIsAdmin() override { return elevation_.checkIsAdmin(); }

private:
    HelperElevation& elevation_;
};

namespace {

QString binDirOf(const AppRuntimeOptions& options) {
    return options.binDir.isEmpty() ? QCoreApplication::applicationDirPath() : options.binDir;
}

// The digest written beside the core when it was built; none when the file
// is missing or not a digest, and the client hashes the core itself.
QString builtDigest(const QString& corePath) {
    QFile file(corePath + QStringLiteral(".sha256"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // A digest of 64 lowercase hex digits with a trailing newline passes after trimming. A line
    // that also holds a file name, or uppercase digits, fails the anchored pattern and counts as
    // no digest.
    const QString digest = QString::fromLatin1(file.read(128)).trimmed();
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(digest).hasMatch() ? digest : QString();
}

// The process id keeps the names of two running instances apart: process 4242 gets core-4242 in
// the IPC folder.
QString freshPipeName() {
    return QDir(ipcSocketDir()).filePath(QStringLiteral("core-%1").arg(QCoreApplication::applicationPid()));
}

}  // namespace

AppRuntime::AppRuntime(AppRuntimeOptions options) : options_(std::move(options)) {
    // Reads the member, since the parameter has already been moved from.
    const QString bin = binDirOf(options_);
    const QString corePath = AppPath::join(bin, QStringLiteral("tessarinCore"));
    corePath_ = corePath;
    ipc_ = std::make_unique<NativeIpcLib>();
    // The pipe server needs the library in place.
    ipc_->init();
    events_ = std::make_unique<CoreEventManager>();
    service_ = std::make_unique<CoreService>(*ipc_, options_.pipeName.isEmpty() ? freshPipeName() : options_.pipeName,
                                             *events_, uiScheduler());
    Request::Options requestOptions;
    // Every subscription request reads the effective agent afresh.
    requestOptions.subscriptionUserAgent = [] { return globalState().ua(); };
    request_ = std::make_unique<Request>(requestOptions);
    auto runner = std::make_shared<ProcessCommandRunner>();
    serviceControl_ = std::make_unique<SystemServiceControl>(runner);
    // The helper's calls are traced like every request of the application.
    helper_ = std::make_unique<HelperServiceClient>(corePath, HelperServiceClient::kDefaultPort,
                                                    std::chrono::seconds(2), nullptr, nullptr, builtDigest(corePath),
                                                    &request_->defaultClient());
    // The ping callback holds a bare pointer to the helper client. helper_ is declared before
    // elevation_ and so destroyed after it, which keeps the pointer good while elevation_ lives.
    elevation_ = std::make_unique<HelperElevation>(
        *serviceControl_, [helper = helper_.get()] { return helper->ping(); }, uiScheduler(),
        AppPath::join(bin, QStringLiteral("tessarinHelperService")), corePath);
    admin_ = std::make_unique<ElevationAdminCheck>(*elevation_);
    lifecycle_ = std::make_unique<CoreLifecycle>(*service_, *events_, *helper_, *admin_, uiScheduler(), corePath);
    controller_ = std::make_unique<CoreController>(
        *service_, *lifecycle_, CoreControllerOptions{std::chrono::milliseconds(6'000), AppPath::join(bin, "assets/data")});

    profileFiles_ = std::make_unique<ProfileFiles>(ProfileFiles::validatorOf(*controller_), request_.get(),
                                                   ProfileFiles::Options{});
    // The picker is built on a plain reference, so dialogs_ keeps the shared object alive, whether
    // the caller supplied it or it was made here.
    dialogs_ = options_.fileDialogs ? options_.fileDialogs : std::make_shared<QtFileDialogs>();
    picker_ = std::make_unique<Picker>(*dialogs_,
                                       QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    frames_ = std::make_unique<EventLoopFrameTasks>();
    brightness_ = std::make_unique<DesktopPortalBrightness>();
    storedLogin_ = std::make_unique<AuthStoredLogin>();
    // With systemProxy off, proxy_ stays null and proxyPlatform() returns null, which its callers
    // have to expect.
    if (options_.systemProxy) {
        proxy_ = makeDesktopProxyPlatform(qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                                          AppPath::join(appPath().homeDirPath(), "system_proxy.json"), runner);
    }
}

// Defaulted here and not in the header, because unique_ptr needs a complete type to delete and
// ElevationAdminCheck is defined only in this file.
AppRuntime::~AppRuntime() = default;

QString AppRuntime::coreDigest() const { return helper_->coreDigest(); }

// Each call makes a new bundle over the same objects. checkForUpdate defaults to an empty
// function, and calling an empty std::function throws, so users of that field have to test it
// first.
std::shared_ptr<const AppServices> AppRuntime::services(std::function<void()> popToFirstRoute,
                                                       std::function<QFuture<void>()> checkForUpdate) {
    AppServices s;
    s.checkForUpdate = std::move(checkForUpdate);
    s.core = controller_.get();
    s.picker = picker_.get();
    s.profileFiles = profileFiles_.get();
    s.popToFirstRoute = std::move(popToFirstRoute);
    s.frames = frames_.get();
    s.brightness = brightness_.get();
    s.storedLogin = storedLogin_.get();
    s.exit = &exit_;
    s.checkIp = ipCheckPort(*request_);
    s.displayedDelay = &AccelModule::getDisplayedDelay;
    s.authorizeCore = [elevation = elevation_.get()] { return elevation->authorizeCore(); };
    s.checkAndUpdateAndCopy = [files = profileFiles_.get()](const Profile& profile) {
        return files->checkAndUpdateAndCopy(profile);
    };
    return std::make_shared<const AppServices>(std::move(s));
}

}  // namespace tessarin
