#include "common/app_path.h"
#include "common/freed_memory.h"
#include "l10n/l10n.h"
#include "widgets/material_style.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    // Allocates as the application does.
    tessarin::useOneMallocArena();
    // The code editor benchmarks lay out text, which needs fonts: a GUI
    // application, offscreen unless a platform is chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Benchmarks that keep profiles or logs write to a scratch home made for
    // the run, never to the user's own; it exists before the first file opens.
    QTemporaryDir scratch;
    if (qEnvironmentVariableIsEmpty("TESSARIN_HOME") && scratch.isValid())
        qputenv("TESSARIN_HOME", scratch.filePath(QStringLiteral("home")).toUtf8());
    (void)tessarin::appPath().ensureHomeDir();
    // Stock parts (scroll bars, frames) draw in the application's style, not
    // in the platform's default one.
    tessarin::applyTheme(app);
    // The views read their texts from the catalogue: loaded once here, so any
    // benchmark runs alone under a filter.
    (void)tessarin::AppLocalizations::load(*tessarin::Locale::fromSetting(QStringLiteral("en")));
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
