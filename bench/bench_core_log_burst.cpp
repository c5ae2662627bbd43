// A core writing 10,000 log lines a second for 5 seconds over the real
// local socket, from a thread of its own, as it does while the logs are
// streamed: the application's service reads the frames, its event manager
// records and masks each line and hands it to the application's core
// listener over the application's state. Reports the longest stretch of
// UI-thread CPU between two ticks of a 1 ms timer (goal: 8 ms) and the
// lines that reached the listener.
// Arg 1: the application's event path. Arg 0: the baseline, the same
// frames read and decoded by the service with no event manager behind it.
// Run: tessarin_bench --benchmark_filter=CoreLogBurst --benchmark_repetitions=5
#include "event_spin.h"
#include "ui_stretch.h"

#include "app/core_app_state.h"
#include "common/diagnostic_log.h"
#include "common/print.h"
#include "core/core_event_manager.h"
#include "core/core_listener.h"
#include "core/core_service.h"
#include "platform/frame_codec.h"
#include "platform/frame_tasks.h"
#include "platform/native_ipc.h"
#include "providers/container/state_container.h"
#include "providers/runtime/app_state_overrides.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>

namespace tessarin {
namespace {

constexpr int kLogsPerSecond = 10'000;
constexpr qint64 kLogRunMs = 5'000;

// A core's log line as it streams them: a connection's route, every 50th a
// warning, with a subscription address for the mask to find now and then.
QByteArray logFrame(std::int64_t n) {
    std::string payload = "[TCP] 127.0.0.1:" + std::to_string(40000 + n % 20000) + " --> host" + std::to_string(n) +
                          ".example.com:443 match DomainSuffix(example.com) using Proxy[🇭🇰 HK 01]";
    if (n % 10 == 0) payload += " via https://sub.example.com/api?token=abcdefghijklmnop" + std::to_string(n);
    const Json frame{{"method", "message"},
                     {"data", {{"type", "log"}, {"data", {{"LogLevel", n % 50 == 0 ? "warning" : "info"},
                                                          {"Payload", payload}}}}},
                     {"id", ""},
                     {"code", 0}};
    return encodeFrame(QByteArray::fromStdString(frame.dump()));
}

// Writes the lines due by the clock every millisecond; the frames are made
// before the run, as making them is the core's work.
class LoggingCore final : public QThread {
public:
    explicit LoggingCore(QString pipe) : pipe_(std::move(pipe)) {
        const auto total = std::int64_t(kLogsPerSecond) * kLogRunMs / 1000;
        frames_.reserve(std::size_t(total));
        for (std::int64_t n = 0; n < total; ++n) frames_.push_back(logFrame(n));
        start();
    }
    ~LoggingCore() override {
        quit();
        wait();
    }
    [[nodiscard]] bool connected() const { return connected_; }
    [[nodiscard]] bool done() const { return done_; }
    // Starts one run of the whole burst.
    void go() {
        done_ = false;
        QMetaObject::invokeMethod(feeder_, [this] { begin(); });
    }

protected:
    void run() override {
        QLocalSocket socket;
        QTimer feed;
        feed.setTimerType(Qt::PreciseTimer);
        socket_ = &socket;
        feeder_ = &feed;
        QObject::connect(&socket, &QLocalSocket::connected, [this] { connected_ = true; });
        // Requests (the log stream's start, say) are read and left unanswered.
        QObject::connect(&socket, &QLocalSocket::readyRead, [&] { socket.readAll(); });
        QObject::connect(&feed, &QTimer::timeout, [this] { write(); });
        socket.connectToServer(pipe_);
        exec();
        socket.abort();
    }

private:
    void begin() {
        sent_ = 0;
        clock_.start();
        feeder_->start(1);
    }
    void write() {
        const auto due = std::min<std::int64_t>(std::int64_t(frames_.size()), clock_.elapsed() * kLogsPerSecond / 1000);
        for (; sent_ < due; ++sent_) socket_->write(frames_[std::size_t(sent_)]);
        socket_->flush();
        if (sent_ == std::int64_t(frames_.size())) {
            feeder_->stop();
            done_ = true;
        }
    }

    QString pipe_;
    std::vector<QByteArray> frames_;
    QLocalSocket* socket_ = nullptr;
    QTimer* feeder_ = nullptr;
    QElapsedTimer clock_;
    std::int64_t sent_ = 0;
    std::atomic<bool> connected_{false};
    std::atomic<bool> done_{false};
};

// The events as the service hands them on, counted and dropped.
class LogCountingSink final : public CoreEventSink {
public:
    void sendEvent(const CoreEvent&) override { ++count; }
    std::int64_t count = 0;
};

// The application's listener, counting the lines it was given.
class LogCountingListener final : public CoreEventListener {
public:
    void onLog(const Log&) override { ++lines; }
    void onDelay(const Delay&) override {}
    void onRequest(const TrackerInfo&) override {}
    void onLoaded(const std::string&) override {}
    void onCrash(const std::string&) override {}
    std::int64_t lines = 0;
};

void BM_CoreLogBurst10kPerSecond(benchmark::State& state) {
    CommonPrint::setConsoleEcho(false);
    diagnosticLog().setConsoleEcho(false);
    diagnosticLog().setPersistence(false);
    const bool application = state.range(0) == 1;
    QTemporaryDir dir;
    NativeIpcLib lib;
    lib.init();
    QtScheduler scheduler;
    CoreEventManager manager;
    LogCountingSink dropped;
    CoreEventSink& sink = application ? static_cast<CoreEventSink&>(manager) : dropped;
    CoreService service(lib, dir.filePath(QStringLiteral("bench.sock")), sink, scheduler);
    StateContainer container(buildAppStateOverrides(AppState{}));
    EventLoopFrameTasks frames;
    ContainerCoreAppState appState(container, frames);
    CoreListenerCalls calls;
    calls.getExternalProvider = [](const std::string&) {
        return QtFuture::makeReadyFuture(std::optional<ExternalProvider>{});
    };
    calls.shutdown = [](bool) { return QtFuture::makeReadyFuture(true); };
    calls.startLog = [] {};
    calls.stopLog = [] {};
    CoreListener listener(manager, appState, calls);
    LogCountingListener counted;
    manager.addListener(&counted);
    LoggingCore core(service.transport().pipeName());
    if (!spinUntil([&] { return service.transport().isConnected() && core.connected(); })) {
        state.SkipWithError("the core did not connect");
        return;
    }
    const std::int64_t perRun = std::int64_t(kLogsPerSecond) * kLogRunMs / 1000;
    stretch::UiStretch stretch;
    double longest = 0;
    int overGoal = 0;
    std::int64_t expected = 0;
    for (auto _ : state) {
        expected += perRun;
        stretch.start();
        core.go();
        // Waits asleep between events, as the application's loop does.
        QEventLoop wait;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            const std::int64_t got = application ? counted.lines : dropped.count;
            if (core.done() && got >= expected) wait.quit();
        });
        check.start(20);
        QTimer::singleShot(int(kLogRunMs * 4), &wait, &QEventLoop::quit);
        wait.exec();
        stretch.stop();
        longest = std::max(longest, stretch.longestMs());
        overGoal += stretch.overGoal();
        const std::int64_t got = application ? counted.lines : dropped.count;
        if (got != expected) {
            state.SkipWithError("lines were lost");
            return;
        }
    }
    state.counters["stretch_ms"] = longest;
    state.counters["over_8ms"] = overGoal;
    state.counters["lines"] = double(expected);
}
BENCHMARK(BM_CoreLogBurst10kPerSecond)->Arg(1)->Arg(0)->ArgName("application")->Iterations(1)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessarin
