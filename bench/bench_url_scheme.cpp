#include "platform/url_scheme_platform.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {

// A start registers the link handler. arg 0: already registered, the usual
// start; arg 1: the program moved, so the handler file is written and synced
// (what every start cost while the file was always rewritten).
void BM_UrlSchemeRegisterAtStart(benchmark::State& state) {
    QTemporaryDir dir;
    const bool moved = state.range(0) != 0;
    int start = 0;
    const auto platform = [&] {
        const QString exe = moved ? QStringLiteral("/opt/Tessarin-%1/Tessarin").arg(start) : QStringLiteral("/opt/Tessarin");
        return tessarin::LinuxUrlSchemePlatform(QStringLiteral("Tessarin"), exe, dir.filePath(QStringLiteral("data")),
                                                dir.filePath(QStringLiteral("config")));
    };
    platform().registerHandler();
    for (auto _ : state) {
        ++start;
        platform().registerHandler();
    }
    state.SetLabel(moved ? "content changed" : "same content");
}
BENCHMARK(BM_UrlSchemeRegisterAtStart)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
