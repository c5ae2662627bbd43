// The core bridge under load: a peer on a real local socket floods the
// application with small events, then answers calls with 1 MB replies, then
// with real getProxies answers that are decoded.
// Run: tessarin_bench --benchmark_filter=CoreBridge
#include "event_spin.h"

#include "common/diagnostic_log.h"
#include "common/print.h"
#include "core/core_event_manager.h"
#include "core/core_service.h"
#include "platform/native_ipc.h"
#include "support/threaded_core_peer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThreadPool>

#include <functional>
#include <memory>

namespace tessarin {
namespace {


// Counts log, delay, request and loaded events alike. Crashes are left out, so a wait for a given
// count can't be met by one.
struct CountingListener final : CoreEventListener {
    void onLog(const Log&) override { ++events; }
    void onDelay(const Delay&) override { ++events; }
    void onRequest(const TrackerInfo&) override { ++events; }
    void onLoaded(const std::string&) override { ++events; }
    void onCrash(const std::string&) override {}
    std::int64_t events = 0;
};

// The application side and a framed peer, connected.
struct Rig {
    // The order matters: the library is initialised and the listener added before the service
    // exists, and the peer connects only once the transport reports ready. A failed step leaves ok
    // false instead of throwing, so callers must test it.
    Rig() {
        CommonPrint::setConsoleEcho(false);
        diagnosticLog().setConsoleEcho(false);
        diagnosticLog().setPersistence(false);
        lib.init();
        manager.addListener(&listener);
        service = std::make_unique<CoreService>(lib, dir.filePath(QStringLiteral("bench.sock")), manager, scheduler);
        ok = spinUntil([&] { return service->transport().readySignal()->isCompleted(); });
        // Hooked up before connecting, so that no early request is missed. One readyRead may yield
        // several requests, and each is passed on in turn. While onRequest is unset, requests are
        // still read but get no answer.
        QObject::connect(&peer, &QLocalSocket::readyRead, &peer, [this] {
            for (auto& request : decoder.feed(peer.readAll())) {
                if (onRequest) onRequest(request);
            }
        });
        peer.connectToServer(service->transport().pipeName());
        // If the ready wait has already failed, the short circuit skips this second wait and ok
        // stays false.
        ok = ok && spinUntil([&] { return service->transport().isConnected(); });
    }
    // The peer hangs up first, then the service goes while the library, scheduler and manager it
    // was given by reference are still alive.
    ~Rig() {
        peer.disconnectFromServer();
        service.reset();
    }

    QTemporaryDir dir;
    NativeIpcLib lib;
    QtScheduler scheduler;
    CoreEventManager manager;
    CountingListener listener;
    // Declared after the objects it refers to, as members are destroyed in reverse order and those
    // must outlive it.
    std::unique_ptr<CoreService> service;
    QLocalSocket peer;
    FrameDecoder decoder;
    std::function<void(const QByteArray&)> onRequest;
    bool ok = false;
};

void BM_CoreBridgeSmallEvents(benchmark::State& state) {
    constexpr int kEvents = 100'000;
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("peer did not connect");
        return;
    }
    QByteArray burst;
    // Frames are built and joined before the timed loop, so encoding isn't measured. Ports run
    // from 40000 to 59999 and then repeat, so the 100,000 events hold 20,000 different payloads,
    // each five times.
    for (int i = 0; i < kEvents; ++i) {
        const auto event = R"({"method":"message","id":"","data":{"type":"log","data":{"LogLevel":"info",)"
                           R"("Payload":"[TCP] 127.0.0.1:)" +
                           std::to_string(40000 + i % 20000) + R"( --> example.test:443 match DIRECT"}}})";
        burst += encodeFrame(QByteArray::fromStdString(event));
    }
    for (auto _ : state) {
        // The wait below tests for exactly kEvents, so the count has to restart in each iteration.
        // A running total would reach 200,000 in the second one and miss the match at its end.
        rig.listener.events = 0;
        rig.peer.write(burst);
        if (!spinUntil([&] { return rig.listener.events == kEvents; })) {
            state.SkipWithError("events did not arrive");
            return;
        }
    }
    // kIsRate divides the total by the elapsed time, so the value must cover all iterations: three
    // of them give 300,000 events.
    state.counters["events_per_s"] =
        benchmark::Counter(double(kEvents) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CoreBridgeSmallEvents)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CoreBridgeMegabyteReplies(benchmark::State& state) {
    constexpr int kCalls = 1'000;
    constexpr int kInFlight = 8;
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("peer did not connect");
        return;
    }
    // The id comes last so that the megabyte of text is built once; each reply then only appends
    // its own id and the closing quote and brace.
    const std::string head = R"({"method":"getConnections","data":")" + std::string(1'000'000, 'x') + R"(","id":")";
    qint64 bytes = 0;
    rig.onRequest = [&](const QByteArray& request) {
        const auto id = Json::parse(request.toStdString())["id"].get<std::string>();
        const auto reply = QByteArray::fromStdString(head + id + "\"}");
        // Counts the JSON text before framing, so the reported rate leaves out what encodeFrame
        // adds.
        bytes += reply.size();
        rig.peer.write(encodeFrame(reply));
    };
    for (auto _ : state) {
        int issued = 0;
        int answered = 0;
        int empty = 0;
        // Each answer issues one more call, which keeps eight in flight without a queue. After 992
        // answers all 1,000 calls are out, and the last eight answers start nothing.
        std::function<void()> next = [&] {
            ++issued;
            rig.service->invoke(ActionMethod::getConnections, nullptr, std::nullopt, [&](CoreService::Reply reply) {
                ++answered;
                // An empty reply still counts as answered, so the wait can end; the check after it
                // then fails the run.
                if (!reply) ++empty;
                if (issued < kCalls) next();
            });
        };
        for (int i = 0; i < kInFlight; ++i) next();
        if (!spinUntil([&] { return answered == kCalls; }) || empty > 0) {
            state.SkipWithError("replies did not arrive");
            return;
        }
    }
    state.SetBytesProcessed(bytes);
    state.counters["MB_per_s"] =
        benchmark::Counter(double(bytes) / 1'000'000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CoreBridgeMegabyteReplies)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Structured replies: a real getProxies answer (20,000 proxies in 20 groups
// listing all, about 20 MB) from a core on another thread, decoded into the
// reply record the call receives.
void BM_CoreBridgeStructuredReplies(benchmark::State& state) {
    CommonPrint::setConsoleEcho(false);
    diagnosticLog().setConsoleEcho(false);
    diagnosticLog().setPersistence(false);
    QTemporaryDir dir;
    NativeIpcLib lib;
    lib.init();
    QtScheduler scheduler;
    CoreEventManager manager;
    CoreService service(lib, dir.filePath(QStringLiteral("bench.sock")), manager, scheduler);
    // Declared after the service, so the peer is destroyed first, while the service it connects to
    // still exists.
    test::ThreadedCorePeer core(service.transport().pipeName(), test::makeProxiesData(20'000, 20, 0));
    if (!spinUntil([&] { return service.transport().isConnected(); })) {
        state.SkipWithError("peer did not connect");
        return;
    }
    constexpr int kCalls = 5;
    qint64 bytes = 0;
    for (auto _ : state) {
        int answered = 0;
        bool decoded = true;
        // One call at a time, each sent when the last reply is in: the peer
        // keeps one answer buffer and restarts it on every request, so
        // overlapping calls would get a torn stream, not five answers.
        std::function<void()> next = [&] {
            service.invoke(ActionMethod::getProxies, nullptr, std::nullopt, [&](CoreService::Reply reply) {
                ++answered;
                // Latches to false: one missing reply or one whose data isn't an object fails the
                // whole iteration. It must be read before the reply is moved into the pool task
                // below.
                decoded = decoded && reply && reply->data.is_object();
                // Freed off this thread, as the application's path does.
                if (reply) QThreadPool::globalInstance()->start([r = std::make_shared<ActionResult>(std::move(*reply))] {});
                if (answered < kCalls) next();
            });
        };
        next();
        if (!spinUntil([&] { return answered == kCalls; }) || !decoded) {
            state.SkipWithError("replies did not arrive decoded");
            return;
        }
        // Five answers of about 20 MB make roughly 100 MB per iteration. The sum runs over all
        // iterations, as both SetBytesProcessed and the rate counter expect totals.
        bytes += qint64(kCalls) * core.answerBytes();
    }
    state.SetBytesProcessed(bytes);
    state.counters["answer_MB"] = double(core.answerBytes()) / 1e6;
    state.counters["MB_per_s"] = benchmark::Counter(double(bytes) / 1'000'000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CoreBridgeStructuredReplies)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessarin
