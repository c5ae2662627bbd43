// Adding a diagnostic event with five fields, one of them a URL with a token:
// masking, cleaning, formatting and the memory buffer on the caller's thread,
// then the same with the cache-file appends drained by the write queue.
// Run: tessarin_bench --benchmark_filter=DiagnosticLog
#include "common/app_path.h"
#include "common/diagnostic_log.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

namespace tessarin {
namespace {

const Json kFields{{"url", "https://sub.example.com/api/v1/client/subscribe?token=0123456789abcdef0123&flag=meta"},
                   {"status", 200},
                   {"elapsedMs", 184},
                   {"authToken", "abcdefghijklmnopqrstuvwxyz012345"},
                   {"user", "someone@example.com"}};

void BM_DiagnosticLogEvent(benchmark::State& state) {
    diagnosticLog().setConsoleEcho(false);
    diagnosticLog().setPersistence(false);
    for (auto _ : state) {
        diagnosticLog().event("NetworkRequest", "request", DiagnosticLogLevel::info, "success",
                              "diag_20260504-090307_request_0001", kFields);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DiagnosticLogEvent);

// Lines per second including the file appends: each iteration adds a batch
// and waits until the write queue has drained it.
void BM_DiagnosticLogEventWithFiles(benchmark::State& state) {
    constexpr int kBatch = 1000;
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("home"));
    installAppPath(std::make_unique<AppPath>(AppPath::Dirs{dir.filePath("home"), dir.path(), dir.path()}));
    diagnosticLog().setConsoleEcho(false);
    diagnosticLog().setPersistence(true);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            diagnosticLog().event("NetworkRequest", "request", DiagnosticLogLevel::info, "success",
                                  "diag_20260504-090307_request_0001", kFields);
        }
        diagnosticLog().flush();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    diagnosticLog().setPersistence(false);
    installAppPath(nullptr);
}
BENCHMARK(BM_DiagnosticLogEventWithFiles)->UseRealTime();

}  // namespace
}  // namespace tessarin
