#include "app/app_launch.h"
#include "common/diagnostic_log.h"
#include "common/freed_memory.h"
#include "common/large_pages.h"
#include "widgets/font_configuration.h"

#include <QApplication>

#include <cstdio>
#include <string_view>

namespace {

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
    tessarin::reserveHeapInLargePages(std::size_t(8) << 20);
    tessarin::startReadingFontConfiguration();
    tessarin::diagnosticLog().installGlobalHandlers();
    tessarin::GuardedApplication app(argc, argv);
    tessarin::AppLaunch launch = tessarin::launchApplication(app, TESSARIN_VERSION);
    if (!launch.running()) {
        // Ending while the font configuration is still being read on its
        // thread leaves that read's allocations behind, half made.
        tessarin::awaitFontConfiguration();
        return launch.exitCode;
    }
    QApplication::exec();
    // The orderly exit ends the process itself; reaching here means the loop
    // was left some other way, which still ends with code 0.
    tessarin::diagnosticLog().flush();
    std::fflush(nullptr);
    std::_Exit(0);
}
