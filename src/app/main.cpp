#include "accel/security/ecc_cipher.h"
#include "app/app_root.h"
#include "common/app_path.h"
#include "common/deployment.h"
#include "common/diagnostic_log.h"
#include "common/freed_memory.h"
#include "common/frame_clock.h"
#include "common/print.h"
#include "l10n/l10n.h"
#include "platform/app_links.h"
#include "platform/link_forwarding.h"
#include "platform/native_ipc.h"
#include "platform/single_instance_lock.h"
#include "platform/url_scheme_platform.h"
#include "providers/global_state.h"
#include "widgets/material_style.h"
#include "widgets/tab_bar_accessible.h"

#include <QApplication>
#include <QThreadPool>

#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

// An exception leaving an event handler is logged and the event counts as
// not handled; it never unwinds into Qt.
class Application final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        return tessarin::DiagnosticLogService::guardedDispatch(
            [&] { return QApplication::notify(receiver, event); });
    }
};

// "--version" and "--help" answer and end the run before anything starts:
// no window, no lock, no request to the configured addresses.
bool answeredCommandLine(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--version" || arg == "-v") {
            std::printf("Tessarin %s\n", TESSARIN_VERSION);
            return true;
        }
        if (arg == "--help" || arg == "-h") {
            std::printf("Usage: Tessarin [tessarin://LINK ...]\n\n"
                        "Starts the Tessarin client, or brings the running one forward and hands it the links.\n\n"
                        "  -h, --help     show this text and exit\n"
                        "  -v, --version  show the version and exit\n");
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    tessarin::useOneMallocArena();
    if (answeredCommandLine(argc, argv)) return 0;
    tessarin::diagnosticLog().installGlobalHandlers();
    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessarin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tessarin"));
    QApplication::setApplicationVersion(QStringLiteral(TESSARIN_VERSION));
    // The run ends through the exit sequence only: it closes the window
    // midway and still has the core to stop, and a window hidden to the
    // tray is no reason to quit.
    QApplication::setQuitOnLastWindowClosed(false);

    try {
        tessarin::setDeployment(tessarin::loadDeployment());
    } catch (const tessarin::DeploymentError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    tessarin::appPath().ensureHomeDir();

    // One instance per home, decided before any window or registration. A
    // later one brings the running window forward, hands it its links and
    // ends with code 0.
    const QStringList links = tessarin::appLinkArguments(QCoreApplication::arguments());
    if (!tessarin::singleInstanceLock().acquire(tessarin::appPath().lockFilePath())) {
        try {
            const QString socket = tessarin::linkForwardingSocketPath(tessarin::appPath().homeDirPath());
            std::vector<qint64> leftOut;
            const bool passed = tessarin::forwardLinks(socket, links, std::chrono::seconds(3), &leftOut);
            for (const qint64 bytes : leftOut)
                std::fprintf(stderr, "a link of %lld bytes was not passed on: links are limited to %u KiB\n",
                             static_cast<long long>(bytes), tessarin::kMaxForwardedLinksSize / 1024);
            if (!passed) std::fprintf(stderr, "the running instance did not answer\n");
        } catch (const tessarin::IpcError& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        return 0;
    }
    // The remote configuration is deciphered before the first frame; the
    // cryptography library's own set-up runs meanwhile on a worker.
    QThreadPool::globalInstance()->start([] { tessarin::EccCipher::prepare(); });
    try {
        tessarin::urlSchemePlatform().registerHandler();
    } catch (const tessarin::UrlSchemeError& e) {
        // The application works without its scheme; links just do not reach it.
        tessarin::CommonPrint::log(std::string("url scheme not registered: ") + e.what(), tessarin::LogLevel::warning);
    }
    // Links of this command line and of later instances wait in the stream
    // until the listener starts after the first frame.
    for (const auto& link : links) tessarin::appLinkStream().push(link);
    tessarin::LinkForwardingServer forwarding([](const QString& link) { tessarin::appLinkStream().push(link); });
    // A link too long to pass on is never silent: the user sees why nothing opened.
    QObject::connect(&forwarding, &tessarin::LinkForwardingServer::linkTooLong, &app, [](qint64) {
        tessarin::globalState().showNotifier(
            tessarin::AppLocalizations{}
                .linkTooLong(QStringLiteral("%1 KiB").arg(tessarin::kMaxForwardedLinksSize / 1024))
                .toStdString());
    });
    try {
        forwarding.listen(tessarin::linkForwardingSocketPath(tessarin::appPath().homeDirPath()));
    } catch (const tessarin::IpcError& e) {
        tessarin::CommonPrint::log(std::string("link forwarding unavailable: ") + e.what(), tessarin::LogLevel::warning);
    }

    // One clock for every animation, then the theme for every widget.
    tessarin::FrameClock::current();
    tessarin::applyTheme(app);
    tessarin::installTabBarAccessibility();

    tessarin::AppRootOptions options;
    options.package = {"Tessarin", "tessarin", TESSARIN_VERSION, "1"};
    tessarin::AppRoot root(options);
    QObject::connect(&forwarding, &tessarin::LinkForwardingServer::laterInstance, &root,
                     &tessarin::AppRoot::bringForward);
    root.start();
    QApplication::exec();
    // The orderly exit ends the process itself; reaching here means the loop
    // was left some other way, which still ends with code 0.
    tessarin::diagnosticLog().flush();
    std::fflush(nullptr);
    std::_Exit(0);
}
