#include "app/app_launch.h"

#include "accel/security/ecc_cipher.h"
#include "app/app_root.h"
#include "common/app_path.h"
#include "common/deployment.h"
#include "common/diagnostic_log.h"
#include "common/file_ops.h"
#include "common/frame_clock.h"
#include "common/print.h"
#include "l10n/intl/locale.h"
#include "l10n/intl/message_lookup.h"
#include "l10n/l10n.h"
#include "platform/app_links.h"
#include "platform/link_forwarding.h"
#include "platform/native_ipc.h"
#include "platform/single_instance_lock.h"
#include "platform/url_scheme_platform.h"
#include "providers/global_state.h"
#include "widgets/font_configuration.h"
#include "widgets/material_style.h"
#include "widgets/tab_bar_accessible.h"

#include <QDBusConnection>
#include <QFontDatabase>
#include <QThreadPool>

#include <chrono>
#include <cstdio>
#include <vector>

namespace tessarin {

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    return DiagnosticLogService::guardedDispatch([&] { return QApplication::notify(receiver, event); });
}

namespace {

// Work that start-up waits for but that needs no UI thread starts here on
// workers of its own, so it overlaps the settings, the database and the
// window without holding up the shared pool those read on.
std::unique_ptr<QThreadPool> prepareWhileStarting() {
    auto pool = std::make_unique<QThreadPool>();
    pool->setMaxThreadCount(2);
    pool->setExpiryTimeout(0);
    // The first text measured reads the font configuration and lists every
    // installed font; the list is one for the process and locked, so a
    // worker can fill it. The faces themselves open per thread, later.
    pool->start([] {
        awaitFontConfiguration();
        (void)QFontDatabase::families();
    });
    // Connecting to the session bus (where none runs: an attempt to launch
    // one) blocks its first user, the desktop's brightness read before the
    // first frame; every later user shares this one connection.
    pool->start([] { (void)QDBusConnection::sessionBus(); });
    // With no language set, the texts come from the catalogue the system's
    // languages choose; it is parsed once per process, whichever thread asks.
    const QString texts = intl::canonicalizedLocale(resolveLocale(std::nullopt, systemPreferredLocales()).localeName());
    pool->start([texts] {
        (void)intl::verifiedLocale(texts, [](const QString& name) { return builtInCatalogue(name) != nullptr; });
    });
    return pool;
}

}  // namespace

AppLaunch::AppLaunch() = default;
AppLaunch::~AppLaunch() = default;
AppLaunch::AppLaunch(AppLaunch&&) noexcept = default;
AppLaunch& AppLaunch::operator=(AppLaunch&&) noexcept = default;

AppLaunch launchApplication(QApplication& app, const char* version, AppRuntimeOptions runtime) {
    AppLaunch launch;
    QApplication::setApplicationName(QStringLiteral("Tessarin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tessarin"));
    QApplication::setApplicationVersion(QString::fromUtf8(version));
    // The run ends through the exit sequence only: it closes the window
    // midway and still has the core to stop, and a window hidden to the
    // tray is no reason to quit.
    QApplication::setQuitOnLastWindowClosed(false);

    try {
        setDeployment(loadDeployment());
    } catch (const DeploymentError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        launch.exitCode = 1;
        return launch;
    }

    appPath().ensureHomeDir();

    // One instance per home, decided before any window or registration. A
    // later one brings the running window forward, hands it its links and
    // ends with code 0.
    const QStringList links = appLinkArguments(QCoreApplication::arguments());
    if (!singleInstanceLock().acquire(appPath().lockFilePath())) {
        try {
            const QString socket = linkForwardingSocketPath(appPath().homeDirPath());
            std::vector<qint64> leftOut;
            const bool passed = forwardLinks(socket, links, std::chrono::seconds(3), &leftOut);
            for (const qint64 bytes : leftOut)
                std::fprintf(stderr, "a link of %lld bytes was not passed on: links are limited to %u KiB\n",
                             static_cast<long long>(bytes), kMaxForwardedLinksSize / 1024);
            if (!passed) std::fprintf(stderr, "the running instance did not answer\n");
        } catch (const IpcError& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        launch.exitCode = 0;
        return launch;
    }
    // Scratch files of a run that ended without removing its own (a crash,
    // a kill). The lock makes this run the home's only user, and nothing of
    // it has made one yet. Links go as links; what they point at stays.
    try {
        files::remove(appPath().tempDirPath(), true);
    } catch (const FileError& e) {
        CommonPrint::log(std::string("leftover scratch files not removed: ") + e.what(), LogLevel::warning);
    }
    // The remote configuration is deciphered before the first frame; the
    // cryptography library's own set-up runs meanwhile on a worker.
    QThreadPool::globalInstance()->start([] { EccCipher::prepare(); });
    launch.preparing = prepareWhileStarting();
    // The registration reads and, on a first start or after a move, writes
    // and syncs two files: nothing on screen waits for it, so it runs on a
    // preparing worker. The platform object (its paths read from the
    // application) is made here, on the UI thread.
    UrlSchemePlatform& scheme = urlSchemePlatform();
    launch.preparing->start([&scheme] {
        try {
            scheme.registerHandler();
        } catch (const std::exception& e) {
            // The application works without its scheme; links just do not
            // reach it. Nothing may leave a pool task.
            CommonPrint::log(std::string("url scheme not registered: ") + e.what(), LogLevel::warning);
        }
    });
    // Links of this command line and of later instances wait in the stream
    // until the listener starts after the first frame.
    for (const auto& link : links) appLinkStream().push(link);
    launch.forwarding = std::make_unique<LinkForwardingServer>([](const QString& link) { appLinkStream().push(link); });
    // A link too long to pass on is never silent: the user sees why nothing opened.
    QObject::connect(launch.forwarding.get(), &LinkForwardingServer::linkTooLong, &app, [](qint64) {
        globalState().showNotifier(
            AppLocalizations{}.linkTooLong(QStringLiteral("%1 KiB").arg(kMaxForwardedLinksSize / 1024)).toStdString());
    });
    try {
        launch.forwarding->listen(linkForwardingSocketPath(appPath().homeDirPath()));
    } catch (const IpcError& e) {
        CommonPrint::log(std::string("link forwarding unavailable: ") + e.what(), LogLevel::warning);
    }

    // One clock for every animation, then the theme for every widget.
    FrameClock::current();
    applyTheme(app, ThemeStart::whenSet);
    installTabBarAccessibility();

    AppRootOptions options;
    options.runtime = std::move(runtime);
    options.package = {"Tessarin", "tessarin", version, "1"};
    launch.root = std::make_unique<AppRoot>(options);
    QObject::connect(launch.forwarding.get(), &LinkForwardingServer::laterInstance, launch.root.get(),
                     &AppRoot::bringForward);
    launch.root->start();
    return launch;
}

}  // namespace tessarin
