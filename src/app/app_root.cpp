/*
 * Builds the running application in stages and owns most of what they make. start() hands the
 * start-up sequence a set of steps: the runtime is made, initWindow builds the window around the
 * home, showRoot adds the system action, the managers and the service controller, and firstFrame
 * continues from the event loop. The stages share their objects through members, so callbacks made
 * early capture `this` and look a member up when they run, often with a null check. Futures whose
 * end is not waited for go through settle(). The destructor takes back what was registered
 * globally.
 */
#include "app/app_root.h"

#include "accel/api/api_client.h"
#include "accel/auth/auth_service.h"
#include "accel/config/app_config_service.h"
#include "accel/diagnostics/diagnostic_export.h"
#include "accel/module/accel_controller.h"
#include "accel/module/accel_module.h"
#include "accel/navigation/accel_sidebar.h"
#include "accel/subscription/subscription_ports.h"
#include "accel/subscription/subscription_service.h"
#include "accel/usage/subscribe_usage.h"
#include "accel/usage/subscribe_usage_manager.h"
#include "accel/views/account/profile_view.h"
#include "accel/views/account/update_dialog.h"
#include "accel/views/home/exhausted_dialog.h"
#include "accel/views/home/home_view.h"
#include "accel/views/home/usage_scope.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/shell/accel_home.h"
#include "accel/views/shell/accel_theme_scope.h"
#include "accel/views/shop/plans_view.h"
#include "app/app_home_state.h"
#include "app/app_shell.h"
#include "app/core_app_state.h"
#include "app/exit_signals.h"
#include "app/global_state_init.h"
#include "app/preference_check.h"
#include "common/app_path.h"
#include "common/diagnostic_log.h"
#include "common/error_sink.h"
#include "common/freed_memory.h"
#include "common/image_cache.h"
#include "common/preferences.h"
#include "common/print.h"
#include "common/render.h"
#include "common/sanitizer.h"
#include "common/shared_preferences.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_listener.h"
#include "database/database.h"
#include "database/icon_records_dao.h"
#include "l10n/intl/messages_all.h"
#include "l10n/l10n.h"
#include "manager/app_state_manager.h"
#include "manager/connectivity_manager.h"
#include "manager/link_manager.h"
#include "manager/proxy_manager.h"
#include "manager/proxy_state_feed.h"
#include "pages/app_locale.h"
#include "pages/app_theme.h"
#include "pages/editor_page.h"
#include "pages/home_page.h"
#include "pages/home_state_port.h"
#include "pages/init_error_screen.h"
#include "pages/install_config_dialog.h"
#include "pages/navigation_items.h"
#include "pages/shell_hooks.h"
#include "pages/updating_messages_dialog.h"
#include "platform/autostart_platform.h"
#include "platform/clipboard.h"
#include "platform/connectivity_platform.h"
#include "platform/hot_key_platform.h"
#include "platform/native_ipc.h"
#include "platform/proxy_platform.h"
#include "platform/url_launcher.h"
#include "platform/window_platform.h"
#include "providers/actions/async_chain.h"
#include "providers/actions/common_action.h"
#include "providers/actions/core_action.h"
#include "providers/actions/permissions.h"
#include "providers/actions/profiles_action.h"
#include "providers/actions/setup_action.h"
#include "providers/actions/system_action.h"
#include "providers/actions/system_action_ports.h"
#include "providers/derived/run_derived.h"
#include "providers/runtime/core_lists.h"
#include "providers/runtime/http_wiring.h"
#include "providers/runtime/run_state.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"
#include "views/config/added_rules_view.h"
#include "views/config/scripts_view.h"
#include "views/config/setting_rows.h"
#include "views/profiles/overwrite/overwrite_view.h"
#include "views/settings_services.h"
#include "views/proxies/proxy_card.h"
#include "views/standard_pages.h"
#include "widgets/icon.h"
#include "widgets/message_dialog.h"
#include "widgets/navigator.h"
#include "widgets/render_surface.h"
#include "widgets/system_tray.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QOperatingSystemVersion>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tessarin {

namespace {

// The context object for continuations: then() with it runs the callback on the application's
// thread, whichever thread finished the future.
QObject* loop() { return QCoreApplication::instance(); }

// After the first frame, framework messages go to the log writer only.
void logFrameworkMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Warnings and worse go on to the log; debug and info messages are dropped.
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    std::string where;
    // Qt leaves the file null when message context is not compiled in, and a std::string must not
    // be built from null.
    if (context.file) where = std::string(context.file) + ":" + std::to_string(context.line);
    CommonPrint::log("exception: " + message.toStdString() + " stack: " + where, LogLevel::warning);
    if (type == QtFatalMsg) {
        // abort() runs no destructors, so the log is flushed first or the fatal message itself
        // could be lost.
        diagnosticLog().flush();
        std::abort();
    }
}

// CPU time this thread or the whole process has used so far, in ms.
long long cpuMs(clockid_t clock) {
    // Zeroed because the result of the call below is not checked: a clock that cannot be read then
    // counts as 0 ms.
    timespec t{};
    ::clock_gettime(clock, &t);
    // 2 s and 345,678,901 ns give 2345 ms; the rest of a millisecond is cut off. The cast comes
    // before the multiplication so that the product is 64 bits wide.
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// Tells the wall-clock time of the window's first paint once, so start-up
// can be measured from outside (scripts/measure-startup.sh), with the CPU
// time the UI thread and the process spent to get there: on a loaded
// machine the wall time swings with what else runs, the UI thread's CPU
// time much less.
class FirstPaintProbe final : public QObject {
public:
    using QObject::QObject;
    // Watches the window it is installed on and passes each event through, the paint included, by
    // returning false.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            diagnosticLog().event("Startup", "first_paint", DiagnosticLogLevel::info, {}, {},
                                  Json{{"epochMs", QDateTime::currentMSecsSinceEpoch()},
                                       {"uiCpuMs", cpuMs(CLOCK_THREAD_CPUTIME_ID)},
                                       {"processCpuMs", cpuMs(CLOCK_PROCESS_CPUTIME_ID)}});
            // The filter goes at once, because deleteLater() waits for the event loop and a second
            // paint before then would be reported as another first one.
            watched->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }
};

// The catalogues hold no text for this, so it is written here in each of
// their languages.
std::string systemProxyUnavailableText(int port) {
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    const QString locale = intl::currentLocaleName();
    QString text;
    // A prefix is enough, so zh and zh_CN get the same text. A locale that matches none of the
    // three prefixes gets the English one.
    if (locale.startsWith(QLatin1String("zh"))) {
        text = QStringLiteral("此桌面环境无法自动设置系统代理，请手动将代理设为 %1");
    } else if (locale.startsWith(QLatin1String("ja"))) {
        text = QStringLiteral("このデスクトップではシステムプロキシを自動設定できません。%1 を手動で設定してください");
    } else if (locale.startsWith(QLatin1String("ru"))) {
        text = QStringLiteral("Здесь системный прокси нельзя настроить автоматически: укажите %1 вручную");
    } else {
        text = QStringLiteral("This desktop has no system proxy setting to change: set the proxy to %1 by hand");
    }
    return text.arg(address).toStdString();
}

// Takes the end of a future that its caller does not wait for. The continuation receives the
// future and not its value, as one on the value would be skipped after a failure;
// waitForFinished() then rethrows the stored exception inside guarded(), on the application's
// thread. `where` is kept as a bare pointer until then, so pass a string literal.
template <typename T>
void settle(const char* where, QFuture<T> future) {
    future.then(loop(), [where](QFuture<T> done) { guarded(where, [&] { done.waitForFinished(); }); });
}

}  // namespace

AppRoot::AppRoot(AppRootOptions options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

// Global hooks installed by this object hold `this` or bare pointers to its members, so they are
// taken back before the members go. The managers are cleared by hand for a similar reason: they
// were built on the container, the runtime and the shell, which must still be there while they are
// torn down.
AppRoot::~AppRoot() {
    CommonPrint::attach({});
    installEditorFetchText({});
    startup_.dispose();
    managers_.clear();
    setHomeStatePort(nullptr);
    installShellHooks({});
    clearStandardPages();
    globalState().setPresenters({});
    setIconServices({});
    setSettingsServices({});
}

void AppRoot::endProcess() {
    // The orderly part is over (or out of time): nothing left may hold the
    // process or change its exit code.
    diagnosticLog().flush();
    // Null stands for every open output stream. std::_Exit runs no destructors and no atexit
    // handlers, and need not write out what stdio still buffers.
    std::fflush(nullptr);
    std::_Exit(0);
}

void AppRoot::bringForward() {
    CommonPrint::log("a later start brings the window forward");
    if (shell_) {
        shell_->window().show();
    } else if (window_) {
        // Without a shell, window_ can be the error screen of a start that failed early, which is
        // shown and raised directly. If there is no window at all, the call only leaves its log
        // line.
        window_->show();
        window_->raise();
        window_->activateWindow();
    }
}

void AppRoot::start() {
    // Set up before the steps, so that a request to end the run is answered during start-up too.
    // Until showRoot has made the system action there is no orderly exit to run, and the process
    // ends directly.
    exitSignals_ = std::make_unique<ExitSignals>([this] {
        if (systemAction_) settle("handleExit", systemAction_->handleExit());
        else endProcess();
    });
    exitSignals_->followSessionManager();

    // The steps are only described here; startup_ runs them. They build on one another through
    // members: initGlobalState needs the runtime_ that initNativeIpc makes, and showRoot needs the
    // shell_ that initWindow makes. Keep that order in mind when moving work between them.
    StartupSteps steps;
    steps.initNativeIpc = [this] {
        runtime_ = std::make_unique<AppRuntime>(options_.runtime);
        // What an end the window does not answer still undoes, off the UI
        // thread: the core and the log first, as the proxy's desktop tools
        // can hang (or queue behind the orderly exit's own undo) past the
        // time left; an undo cut short is redone by the next start.
        exitSignals_->setFallbackCleanup([proxy = runtime_->proxyPlatform(), core = runtime_->corePath()] {
            ExitSignals::killChildrenRunning(core);
            diagnosticLog().flush();
            // stopProxy() only starts the undo and returns a future, so the cleanup waits for it
            // here. Without a proxy platform there is nothing to undo.
            if (proxy) proxy->stopProxy().waitForFinished();
        });
    };
    steps.systemVersion = [] { return QOperatingSystemVersion::current().majorVersion(); };
    steps.initGlobalState = [this](int version) {
        GlobalStateInit init;
        init.services = runtime_->services(
            [this] {
                // Goes back to the root page by popping whatever lies above it. There is no
                // navigator before initWindow, nor after showStartupError has cleared it, and then
                // this does nothing.
                if (navigator_) {
                    while (navigator_->canPop()) navigator_->pop();
                }
            },
            [this] {
                // The controller is made in showRoot, later than these services. A check asked for
                // before that counts as done rather than failed.
                if (!controller_) return QtFuture::makeReadyFuture();
                return controller_->checkForUpdate(globalState().packageInfo.get().version);
            });
        init.package = options_.package;
        init.coreDigest = runtime_->coreDigest().toStdString();
        init.version = version;
        init.initWindow = [this](const Config& config) { initWindow(config); };
        return initGlobalState(std::move(init), container_);
    };
    // The stored sign-in is read only after the module's set-up has succeeded, since the
    // continuation is skipped on failure. The step does not wait for that read: settle() lets it
    // run on by itself, and its failure does not fail the start.
    steps.initAccel = [] {
        return AccelModule::init().then(loop(), [] {
            settle("loadAuthFromLocal", AuthService::loadAuthFromLocal());
        });
    };
    steps.installHttpOverrides = [this](StateContainer& container) { (void)installHttpOverrides(container, this); };
    steps.showRoot = [this](StateContainer& container) { showRoot(container); };
    steps.showStartupError = [this](const std::string& error, const std::string& trace) {
        showStartupError(error, trace);
    };
    settle("start-up", startup_.run(std::move(steps)));
}

void AppRoot::installServicePages() {
    // The shell asks for its pages and its frame only after sign-in, when
    // the ports are there; before that it keeps its own.
    ShellHooks hooks;
    hooks.buildPage = [this](PageLabel label) -> QWidget* {
        if (!servicePorts_) return nullptr;
        if (label == PageLabel::home) return new AccelHomeView(*servicePorts_);
        if (label == PageLabel::profile) return new ProfileView(*servicePorts_);
        if (label == PageLabel::plans) return new PlansView(*servicePorts_);
        // Any other label has no service page, and null leaves it to the shell.
        return nullptr;
    };
    hooks.wrapPageArea = [this](QWidget* pageArea) -> QWidget* {
        if (!servicePorts_) return nullptr;
        return wrapSidebar(servicePorts_->container, servicePorts_->controller, pageArea);
    };
    installShellHooks(std::move(hooks));
    installToolsPage();
}

// Runs inside initWindow, before showRoot has made the subscriptions, the controller or the
// service ports. What the home needs from those is therefore passed as functions that read the
// member when called, and homeReady tells when showRoot has filled them in. Reading such a member
// directly here would give null.
QWidget* AppRoot::buildHomeContent() {
    AccelHomeDeps deps;
    // The usage rules live while the signed-in home does.
    exhaustedDialogs_ = std::make_unique<NavigatorExhaustedDialogs>(
        [this]() -> QWidget* { return navigator_; },
        [this] {
            // Writing the label is enough to change the page: AppHomeState listens to the same
            // provider and signals the change.
            if (container_) container_->holder(currentPageLabelProvider).setState(PageLabel::plans);
        });
    deps.buildHome = [this] {
        SubscribeUsageManager::Deps usage;
        usage.afterNextFrame = [this](std::function<void()> task) {
            container_->read(servicesProvider)->frames->afterNextFrame(std::move(task));
        };
        // A bare pointer to a member of this object, so exhaustedDialogs_ must live as long as the
        // scope that uses it.
        usage.dialogs = exhaustedDialogs_.get();
        return new UsageScope(*globalState().container.get(), new HomePage(*homeState_), std::move(usage));
    };
    deps.subscriptions = [this] { return subscriptions_.get(); };
    // Started here and finished near the end of showRoot. The lambda keeps one future and hands
    // out copies of it, so a caller that asks after the finish gets a future that is already done.
    homeReady_.start();
    deps.homeReady = [ready = homeReady_.future()] { return ready; };
    deps.launcher = &urlLauncher();
    deps.picker = &runtime_->picker();
    deps.packageInfo = [this] { return options_.package; };
    deps.connectivity = [this] {
        // Before the first report the kinds are unknown. Throwing keeps that apart from an empty
        // list, which would read as a report with no connection in it.
        if (!connectionKinds_) throw std::runtime_error("connectivity not reported yet");
        std::vector<std::string> names;
        for (ConnectivityResult kind : *connectionKinds_) names.emplace_back(enumName(kind));
        return names;
    };
    // What the settings pages take from the service layer: the remote
    // configuration's user agents and the encrypted diagnostic export.
    SettingsServices settings;
    settings.userAgents = [] {
        std::vector<UserAgentChoice> out;
        // Read from the configuration on each call, so the choices are not frozen at the time the
        // home is built.
        for (const auto& option : AppConfigService::userAgents()) out.push_back({option.label, option.value});
        return out;
    };
    DiagnosticExportPorts exportPorts;
    // Copied and not moved, as the home gets the same two functions with `deps` below.
    exportPorts.packageInfo = deps.packageInfo;
    exportPorts.connectivity = deps.connectivity;
    // Shared because a std::function must be copyable; the exporter lives as long as a copy of the
    // function below does.
    auto exporter = std::make_shared<DiagnosticExport>(*deps.picker, std::move(exportPorts));
    settings.exportDiagnostics = [exporter] { return exporter->exportEncrypted(); };
    settings.crashCore = [this] { return runtime_->core().crash(); };
    settings.addedRulesPage = [](StateContainer& container) -> QWidget* { return new AddedRulesView(container); };
    settings.scriptsPage = [](StateContainer& container) -> QWidget* { return new ScriptsView(container); };
    setSettingsServices(std::move(settings));
    // `deps` is moved away here, so whatever borrows from it has to stand above this line.
    return buildAccelHome(*globalState().container.get(), std::move(deps));
}

// Receives the loaded settings and builds the window hidden. Colours, texts, page registrations
// and the home state come first because buildHomeContent() creates widgets that draw on them. What
// needs the system action waits for showRoot; callbacks made here check for it.
void AppRoot::initWindow(const Config& config) {
    // The colours are in force before anything is built, and they change
    // ahead of the brightness rebuild of the home, which listens later.
    followAppTheme(*globalState().container.get(), this);
    // The texts follow the language setting; the tray keeps its own copy.
    locale_ = std::make_unique<AppLocale>(*globalState().container.get(), [this] {
        // A language change can come before showRoot has made the system action; there is no tray
        // text to renew then.
        if (systemAction_) settle("updateTray", systemAction_->updateTray());
    });
    // The standard profile list: its Sync goes through the service layer.
    installProfilesPage([root = QPointer<AppRoot>(this)] {
        ProfilesViewPorts ports;
        ports.updateProfileWithLatestUrl = [root](const Profile& profile) -> QFuture<void> {
            // The page registration is global and could be called after this root is gone; the
            // QPointer is null by then. Both cases give a failed future instead of a throw, so the
            // caller meets the error in the same way as a failed update.
            if (!root || !root->controller_)
                return failedFuture<void>(std::make_exception_ptr(std::runtime_error("the service is not ready yet")));
            return root->controller_->updateProfileWithLatestUrl(profile);
        };
        ports.overwritePage = [](std::int64_t profileId) -> QWidget* {
            return new OverwriteView(*globalState().container.get(), profileId);
        };
        return ports;
    });
    installLogsPage();
    installCorePages();
    homeState_ = std::make_unique<AppHomeState>(*globalState().container.get(), [this] { return systemAction_.get(); });
    setHomeStatePort(homeState_.get());
    windowPlatform_ = std::make_unique<QtWindowPlatform>();
    trayPlatform_ = std::make_unique<SystemTray>();
    hotKeyPlatform_ = createHotKeyPlatform();
    auto* host = new QMainWindow;
    host->setWindowTitle(QApplication::applicationName());
    // The window must survive a close: it can be hidden and shown again, and window_ and the shell
    // go on using the same object.
    host->setAttribute(Qt::WA_DeleteOnClose, false);
    // The size the window is created with is the one a first start centres;
    // Qt's own default (640 by 480) would leave a first window off-centre.
    const Size created = WindowPropsExt::size(WindowProps{});
    host->resize(static_cast<int>(created.width), static_cast<int>(created.height));
    window_ = host;
    // The standard pages this edition reaches; the node card of the service
    // home pushes the proxies item's page.
    installProxiesPage();
    installDashboardPage();
    // buildHomeContent() uses homeState_ and the runtime, so both have to exist by this line.
    navigator_ = new Navigator(buildHomeContent());
    // The faces the proxy cards draw with load once the window has shown,
    // a piece per turn, so that the page's first opening finds them.
    warmProxyCardFacesSoon(navigator_);
    shell_ = std::make_unique<AppShell>(
        host, navigator_, config.windowProps, render(), ShellPlatforms{*windowPlatform_, *trayPlatform_, *hotKeyPlatform_},
        [this] {
            // The shell is built before the system action; a back request in between is dropped.
            if (systemAction_) settle("handleBackOrExit", systemAction_->handleBackOrExit());
        },
        uiScheduler());
}

void AppRoot::installPresenters() {
    GlobalState::Presenters presenters;
    presenters.notice = shell_->noticePresenter();
    presenters.dialog = [this](const std::optional<std::string>& title, const std::string& message, bool cancelable) {
        // showStartupError clears the navigator, and from then on a message cannot be shown. The
        // throw tells the caller so, where a dialog in the hidden window would wait for an answer
        // that cannot come.
        if (!navigator_) throw std::runtime_error("there is no window to show the message in");
        const auto texts = AppLocalizations::current();
        // A given title wins, then the translated one. The English word is used only while no
        // translation is loaded, and the two buttons below fall back in the same way.
        const QString shownTitle = title ? QString::fromStdString(*title) : (texts ? texts->tip() : QString("Tip"));
        auto* dialog = new MessageDialog(shownTitle, {MessageSpan{QString::fromStdString(message)}},
                                         {texts ? texts->cancel() : QString("Cancel"),
                                          texts ? texts->confirm() : QString("Confirm")},
                                         cancelable);
        return showMessageDialog(navigator_, dialog);
    };
    presenters.updatingMessages = [this](const std::vector<UpdatingMessage>& messages) {
        if (!navigator_) throw std::runtime_error("there is no window to show the list in");
        std::vector<UpdatingRow> rows;
        for (const auto& m : messages) rows.push_back({QString::fromStdString(m.label), QString::fromStdString(m.message)});
        return showUpdatingMessagesDialog(navigator_, std::move(rows));
    };
    globalState().setPresenters(std::move(presenters));
    // The sources are functions, so a changed setting or remote configuration counts at the next
    // question without installing them again. The first gives none while there is no container or
    // no global value is set.
    globalState().setUserAgentSources(
        {[this]() -> std::optional<std::string> {
             return container_ ? container_->read(patchClashConfigProvider).globalUa : std::nullopt;
         },
         [] { return AppConfigService::defaultUserAgent(); }, options_.package.version});
}

// Connects the window to the rest of the application, in an order the objects force: the tray and
// the ports, then the system action, the presenters and the managers, then the subscriptions, the
// controller and the service ports. The home built earlier is told only at the end that they are
// there.
void AppRoot::showRoot(StateContainer& container) {
    SystemActionPeers peers;
    peers.window = &shell_->window();
    // The tray needs the system action and the action's ports need the tray. The getter breaks the
    // circle, but it dereferences without a check, so building the tray must not call it:
    // systemAction_ is set only further down.
    peers.tray = &shell_->buildTray(container, [this]() -> SystemAction& { return *systemAction_; });
    peers.proxy = runtime_->proxyPlatform();
    peers.endProcess = [this] {
        if (window_) window_->hide();
        endProcess();
    };
    SystemActionPorts ports = systemActionPorts(container, peers);
    // Where the desktop shows no tray nothing could bring a hidden window
    // back, so closing ends the run instead.
    if (!shell_->trayAvailable()) ports.minimizeOnExit = [] { return false; };
    // The ports are moved in, so changes to them, like the one above, have to be made before this
    // line.
    systemAction_ = std::make_unique<SystemAction>(std::move(ports));
    runtime_->exit().attach(systemAction_.get());
    installPresenters();
    // Comes after the action and the presenters, because buildManagers dereferences systemAction_
    // and its proxy callback shows notices.
    buildManagers(container);
    registerRenderSurface(render(), window_);
    window_->installEventFilter(new FirstPaintProbe(window_));
    // The proxies page's first opening finds the pictures of its names.
    container.listen(navigator_, groupsProvider,
                     [](const std::optional<GroupList>&, const GroupList& groups) { warmProxyNamesSoon(groups); });
    // Made before the controller and the service ports, which both take a bare pointer to it.
    subscriptions_ = std::make_unique<SubscriptionService>(applicationSubscriptionPorts(container, runtime_->request()));
    // The editor pages' "Import from URL" downloads through the application's client.
    installEditorFetchText([request = &runtime_->request()](const QString& url, std::shared_ptr<CancelToken> token) {
        // Uses the runtime's client through a pointer, which is why the destructor uninstalls this
        // function.
        return request->getTextResponseForUrl(url, token);
    });
    // The service controller: the update check at start and on the account page.
    updateDialogs_ = std::make_unique<NavigatorUpdateDialogs>([this]() -> QWidget* { return navigator_; });
    AccelController::Deps accel;
    accel.container = &container;
    accel.dialogs = updateDialogs_.get();
    accel.launcher = &urlLauncher();
    accel.subscriptions = subscriptions_.get();
    controller_ = std::make_unique<AccelController>(std::move(accel));
    // Group icons: the disk cache downloads through the application's
    // client, and each first download joins the icon history.
    imageCache_ = std::make_unique<ImageCache>(
        ImageCache::Options{QDir(appPath().homeDirPath()).filePath(QStringLiteral("images"))}, &runtime_->request());
    setIconServices({imageCache_.get(), [](const std::string& url) { return database().iconRecordsDao().putIfAbsent(url); }});
    // Filled by position, so the order has to match the struct. The page hooks take a non-null
    // servicePorts_ as the sign that the service pages can be built, so it is set once the objects
    // it refers to exist.
    servicePorts_ = std::make_unique<ServiceViewPorts>(ServiceViewPorts{
        ApiClient::instance(), SubscribeUsage::instance(), *controller_, subscriptions_.get(), urlLauncher(),
        systemClipboard(), runtime_->picker(), container, uiScheduler(), imageCache_.get()});
    installServicePages();
    // Releases whoever waits on the home's homeReady future. The members that the home's functions
    // look up have to be set by now, so new ones belong above this line.
    homeReady_.finish();
    // The first frame is the first turn of the event loop after the root.
    QTimer::singleShot(0, this, [this] { firstFrame(); });
}

void AppRoot::buildManagers(StateContainer& container) {
    const AppServices& services = *container.read(servicesProvider);
    // Innermost first.
    shell_->addHeader(managers_);
    connectivity_ = std::make_unique<NetworkManagerConnectivity>();
    // The handler looks the action up when it runs and does not check it; showRoot has set it
    // before the managers are built.
    connectivityHandler_ = std::make_unique<ConnectivityChangeHandler>(
        container, [this] { return systemAction_->updateLocalIp(); });
    auto& connectivity = managers_.add(
        "ConnectivityManager",
        std::make_unique<ConnectivityManager>(*connectivity_, container,
                                              [this](const ConnectionKinds& kinds) {
                                                  // Stored before the handler runs, so the
                                                  // connectivity function given to the home and to the
                                                  // diagnostic export already answers with the new
                                                  // kinds.
                                                  connectionKinds_ = kinds;
                                                  (*connectivityHandler_)(kinds);
                                              }));
    // Started only after the handler that its callback dereferences has been made.
    connectivity.start();

    coreAppState_ = std::make_unique<ContainerCoreAppState>(container, *services.frames);
    // Joins the core's events to the application's state: the listener takes events from the
    // runtime, writes through coreAppState_ and calls back into the core.
    managers_.add("CoreManager", std::make_unique<CoreListener>(runtime_->events(), *coreAppState_,
                                                                CoreListenerCalls::of(runtime_->core())));

    auto& appState = managers_.add(
        "AppStateManager",
        std::make_unique<AppStateManager>(container, AppStateActions::from(container, runtime_->core()),
                                          *services.frames, debouncer()));
    appState.start();
    appState.followBrightness(*services.brightness);

    auto& proxy = managers_.add("ProxyManager", std::make_unique<ProxyManager>(runtime_->proxyPlatform(), nullptr,
                                                                             [](int port) {
                                                                                 // Gets the port the user has to enter by hand and
                                                                                 // shows it as a notice in the current language.
                                                                                 globalState().showNotifier(
                                                                                     systemProxyUnavailableText(port));
                                                                             }));
    followProxyState(container, proxy);

    shell_->addPlatformManagers(managers_, container, *systemAction_, autoLaunch());
    ManagerContext context{container, *runtime_, *systemAction_, shell_->host()};
    // Both hooks are optional and get the same context. As the chain is filled from the inside
    // out, this one adds its managers inside the application's own, and appHook below adds them
    // outside.
    if (auto& hook = ManagerChain::platformStateHook()) hook(managers_, context);
    shell_->addAppManagers(managers_, container);
    if (auto& hook = ManagerChain::appHook()) hook(managers_, context);
    std::string order;
    // The separator is left out before the first name: two managers give "CoreManager,
    // AppStateManager".
    for (const auto& name : managers_.names()) order += (order.empty() ? "" : ", ") + name;
    CommonPrint::log("managers: " + order);
}

// Can come at different points of the start, so the window and the colour scheme may or may not
// exist yet. The main window is hidden and not deleted, since a shell built on it may still refer
// to it.
void AppRoot::showStartupError(const std::string& error, const std::string& stackTrace) {
    if (window_) window_->hide();
    // Only the error screen shows now: nothing may open dialogs in the
    // hidden window.
    navigator_ = nullptr;
    // A start that failed before the settings gave a scheme puts the
    // standard one in force, which the error screen is drawn in.
    if (!ThemeHost::instance().isSet()) applyColorScheme(Theme::standardLight().colors);
    auto* screen = new InitErrorScreen(QString::fromStdString(error), QString::fromStdString(stackTrace));
    // Unlike the main window, the error screen is used once and frees itself when closed.
    screen->setAttribute(Qt::WA_DeleteOnClose);
    screen->setWindowTitle(QStringLiteral("Tessarin"));
    screen->resize(720, 480);
    screen->show();
    window_ = screen;
}

void AppRoot::firstFrame() {
    FirstFrameSteps frame;
    // Both are needed: after a failed start window_ holds the error screen, but the navigator has
    // been cleared.
    frame.navigatorMounted = [this] { return window_ && navigator_; };
    frame.endProcess = [] { endProcess(); };
    frame.autoUpdateProfiles = [this] { return container_->holder(profilesActionProvider).autoUpdateProfiles(); };
    frame.startLinkListener = [this] {
        linkManager().initAppLinksListen([this](const QString& url) {
            if (!navigator_) return;
            // A link passes through handleInstallConfig first, and only the URL it hands back as
            // accepted is added as a profile. The adding is settled on its own, as the accepting
            // callback returns nothing that could be waited for.
            settle("install-config", handleInstallConfig(navigator_, url, [this](const QString& accepted) {
                         StateContainer* c = container_.get();
                         settle("addProfileFormURL", globalState().safeRun<void>([c, accepted] {
                             return c->holder(profilesActionProvider).addProfileFormURL(accepted);
                         }));
                     }));
        });
    };
    frame.stopLinkListener = [] { linkManager().destroy(); };
    settle("first frame", startup_.onFirstFrame(std::move(frame), initAppSteps()));
    // A settings file that could not be read was moved aside at start and
    // the defaults are in use: the user learns it here, with where it went.
    const QFuture<std::shared_ptr<SharedPreferences>> store = sharedPreferences();
    // The store is looked at only if it has already loaded: result() on an unfinished future would
    // block the UI thread, and one that failed or was cancelled may hold no result. An empty
    // keptAside() means that no file was moved.
    if (store.isFinished() && store.resultCount() > 0 && store.result() && !store.result()->keptAside().isEmpty()) {
        // The notice and the log get the bare file name: /a/b/prefs.bad becomes prefs.bad.
        const QString keptAs = QFileInfo(store.result()->keptAside()).fileName();
        diagnosticLog().event("Preferences", "store_damaged_notice", DiagnosticLogLevel::warning, "shown", {},
                              Json{{"keptAs", keptAs.toStdString()}});
        globalState().showNotifier(AppLocalizations{}.settingsFileDamaged(keptAs).toStdString());
    }
}

// The steps come in two kinds. Those wrapped in settle() start their work and return at once, so a
// failure there does not stop the sequence; those that return a future let the sequence wait for
// the end. The container is captured as a bare pointer and has to outlive them.
InitAppSteps AppRoot::initAppSteps() {
    StateContainer* c = container_.get();
    InitAppSteps s;
    s.replaceFrameworkErrorHook = [] { qInstallMessageHandler(logFrameworkMessage); };
    s.updateTray = [this] { settle("updateTray", systemAction_->updateTray()); };
    s.autoUpdateProfiles = [c] { settle("autoUpdateProfiles", c->holder(profilesActionProvider).autoUpdateProfiles()); };
    s.autoCheckUpdate = [c] { settle("autoCheckUpdate", c->holder(commonActionProvider).autoCheckUpdate()); };
    s.updateAutoLaunch = [c] {
        settle("autoLaunch", autoLaunch().updateStatus(c->read(appSettingProvider).autoLaunch));
    };
    s.silentLaunch = [c] { return c->read(appSettingProvider).silentLaunch; };
    s.showWindow = [this] { shell_->window().show(); };
    s.hideWindow = [this] { shell_->window().hide(); };
    s.handleFailedPreference = [this] { return handleFailedPreference(); };
    s.connectCore = [c] { return c->holder(coreActionProvider).connectCore(); };
    s.initCore = [c] { return c->holder(coreActionProvider).initCore(); };
    s.initStatus = [c] { return c->holder(setupActionProvider).initStatus(); };
    s.setInit = [c] {
        // The run counts as initialised before afterInit() is called, so what that starts already
        // reads true.
        c->holder(initProvider).setState(true);
        c->holder(setupActionProvider).afterInit();
        // The first apply parsed and generated the whole profile on workers.
        trimFreedMemoryWhenIdle();
    };
    s.checkPermissions = [c] { c->holder(permissionsProvider).check(); };
    s.whenCoreRecovers = [this, c](std::function<void()> recovered) {
        // The flag is shared because the listener stays registered after its one use and the
        // std::function holding it may be copied; the copies have to agree that it has fired.
        auto done = std::make_shared<bool>(false);
        c->listen(this, coreStatusProvider, [done, recovered](const std::optional<CoreStatus>&, CoreStatus status) {
            // Connected, lost and connected again calls `recovered` once. The flag is set before
            // the call, so a change of status caused by `recovered` itself cannot start it a
            // second time.
            if (*done || status != CoreStatus::connected) return;
            *done = true;
            recovered();
        });
    };
    s.showNotice = [](const std::string& text) { globalState().showNotifier(text); };
    s.attachLog = [c] { attachAppLog(*c); };
    return s;
}

QFuture<void> AppRoot::handleFailedPreference() {
    PreferenceCheckPorts ports;
    ports.isInit = [] { return preferences().isInit(); };
    ports.ask = [](const std::string& message) {
        const auto texts = AppLocalizations::current();
        // Without loaded texts the title is left out, and the one who shows the message chooses
        // it.
        return globalState().showMessage(message, texts ? std::optional(texts->tip().toStdString()) : std::nullopt,
                                         true);
    };
    ports.storePath = appPath().sharedPreferencesPath();
    // The port expects no future back, so the exit is started here and its errors are taken by
    // settle().
    ports.handleExit = [this] { settle("handleExit", systemAction_->handleExit()); };
    // The qualification is needed: the plain name would find this member function, which takes no
    // ports.
    return tessarin::handleFailedPreference(std::move(ports));
}

}  // namespace tessarin
