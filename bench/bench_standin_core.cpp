// Our stand-in core with a big subscription: setupConfig of a profile with
// 20,000 and 50,000 proxies, then getProxies, over the real local socket,
// with the core's resident memory after the load and at its peak.
// setupConfig is set against yaml-cpp alone parsing the same file in the same
// run (goal: at most 1.5 times that); getProxies at 20,000 has a goal of 50 ms,
// read straight from the socket; the first answer after a load (a text the core
// has just written) is shown apart from the later ones, which it keeps. The
// setupConfig figure includes writing that answer.
// TESSARIN_BENCH_CORE names another core program to measure (an older build).
// Run: tessarin_bench --benchmark_filter=StandinCore
#include "common/large_pages.h"
#include "platform/frame_codec.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tessarin {
namespace {

using CoreJson = nlohmann::json;

// Sleeps until events come instead of spinning: a busy peer would take a
// processor from the core on a loaded machine and show up in its figures.
bool spinStandinUntil(const std::function<bool()>& done, int limitMs = 300'000) {
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(10);
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A profile as subscriptions come: every proxy in groups of 100, a selector
// over those groups and an automatic group over everything.
std::string profile(int proxies) {
    std::string yaml = "mixed-port: 7890\nmode: rule\nlog-level: warning\nproxies:\n";
    yaml.reserve(std::size_t(proxies) * 200);
    for (int i = 0; i < proxies; ++i) {
        const std::string n = std::to_string(i);
        yaml += "  - {name: \"node-" + n + " | HK 0" + std::to_string(i % 10) + "\", type: ss, server: s" + n +
                ".example.net, port: " + std::to_string(10000 + i % 50000) +
                ", cipher: aes-128-gcm, password: \"pw-" + n + "\", udp: true}\n";
    }
    yaml += "proxy-groups:\n  - name: Proxy\n    type: select\n    proxies:\n      - Auto\n";
    const int groups = (proxies + 99) / 100;
    for (int g = 0; g < groups; ++g) yaml += "      - group-" + std::to_string(g) + "\n";
    yaml += "  - {name: Auto, type: url-test, include-all-proxies: true, url: \"http://www.gstatic.com/generate_204\"}\n";
    for (int g = 0; g < groups; ++g) {
        yaml += "  - name: group-" + std::to_string(g) + "\n    type: select\n    proxies:\n";
        for (int i = g * 100; i < std::min(proxies, g * 100 + 100); ++i)
            yaml += "      - \"node-" + std::to_string(i) + " | HK 0" + std::to_string(i % 10) + "\"\n";
    }
    yaml += "rules:\n  - DOMAIN-SUFFIX,example.com,Proxy\n  - MATCH,Proxy\n";
    return yaml;
}

double medianOf(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString corePath() {
    const QString chosen = qEnvironmentVariable("TESSARIN_BENCH_CORE");
    return chosen.isEmpty() ? QStringLiteral(TESSARIN_CORE_PATH) : chosen;
}

// The real tessarinCore on a socket of ours.
struct Core {
    Core() {
        server.listen(dir.filePath(QStringLiteral("core.sock")));
        QObject::connect(&server, &QLocalServer::newConnection, [this] {
            peer = server.nextPendingConnection();
            QObject::connect(peer, &QLocalSocket::readyRead, [this] {
                // The id comes last in every answer; finding it there keeps our own
                // decoding of a big answer out of the figures.
                for (const auto& message : decoder.feed(peer->readAll())) {
                    const qsizetype at = message.lastIndexOf("\"id\":\"");
                    if (at < 0) continue;
                    const qsizetype end = message.indexOf('"', at + 6);
                    if (end > at + 6) replies[message.mid(at + 6, end - at - 6).toStdString()] = message;
                }
            });
        });
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(corePath(), {server.fullServerName()});
        ok = spinStandinUntil([this] { return peer != nullptr || process.state() == QProcess::NotRunning; }, 10'000) && peer;
        if (ok) ok = call("initClash", CoreJson({{"home-dir", dir.path().toStdString()}, {"version", 10}}).dump())["data"] == true;
    }
    ~Core() {
        if (peer) peer->disconnectFromServer();
        if (!process.waitForFinished(3000)) process.kill();
    }
    QByteArray rawCall(const std::string& method, const CoreJson& data) {
        const std::string id = method + std::to_string(++next);
        peer->write(encodeFrame(QByteArray::fromStdString(CoreJson({{"method", method}, {"data", data}, {"id", id}}).dump())));
        if (!spinStandinUntil([&] { return replies.contains(id); })) return {};
        QByteArray reply = std::move(replies[id]);
        replies.erase(id);
        return reply;
    }
    // The same without our socket layer: the request goes out and the answer
    // comes in straight through the descriptor, into a buffer kept between
    // calls, so the figure is the core's answer and not our copies of it.
    // Frames of other ids (events) are read and dropped.
    QByteArray directCall(const std::string& method, const CoreJson& data) {
        if (peer->bytesAvailable() > 0 || peer->bytesToWrite() > 0) return {};  // the socket layer holds bytes
        const int fd = int(peer->socketDescriptor());
        const std::string id = method + std::to_string(++next);
        const QByteArray request =
            encodeFrame(QByteArray::fromStdString(CoreJson({{"method", method}, {"data", data}, {"id", id}}).dump()));
        if (!transfer(fd, const_cast<char*>(request.constData()), std::size_t(request.size()), true)) return {};
        const QByteArray marker = QByteArray("\"id\":\"") + id.c_str() + "\"";
        while (true) {
            unsigned char length[4];
            if (!transfer(fd, reinterpret_cast<char*>(length), 4, false)) return {};
            const std::size_t size = std::size_t(length[0]) << 24 | std::size_t(length[1]) << 16 |
                                     std::size_t(length[2]) << 8 | length[3];
            if (bufferSize < size) makeRoom(size);
            if (!transfer(fd, buffer.get(), size, false)) return {};
            const QByteArray frame = QByteArray::fromRawData(buffer.get(), qsizetype(size));
            if (frame.lastIndexOf(marker) >= 0) return frame;
        }
    }
    // The buffer answers are read into, in large pages and written once
    // before use: on a virtual machine the first copy into each fresh 4 KiB
    // page costs tens of microseconds, which would be our cost, not the core's.
    void makeRoom(std::size_t size) {
        bufferSize = std::max(size, kLargePageBlock);
        buffer.reset(new char[bufferSize]);
        adviseLargePages(buffer.get(), bufferSize);
        std::memset(buffer.get(), 0, bufferSize);
    }
    // Moves exactly size bytes through the non-blocking descriptor, waiting in poll.
    static bool transfer(int fd, char* data, std::size_t size, bool out) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t got = out ? ::send(fd, data + done, size - done, MSG_NOSIGNAL) : ::read(fd, data + done, size - done);
            if (got > 0) {
                done += std::size_t(got);
                continue;
            }
            if (got == 0 || (errno != EAGAIN && errno != EINTR)) return false;
            pollfd wait{fd, short(out ? POLLOUT : POLLIN), 0};
            if (::poll(&wait, 1, 300'000) <= 0) return false;
        }
        return true;
    }
    CoreJson call(const std::string& method, const CoreJson& data) {
        const QByteArray reply = rawCall(method, data);
        return CoreJson::parse(reply.constData(), reply.constData() + reply.size(), nullptr, false);
    }
    // A figure of /proc/<pid>/status in MiB ("VmRSS", "VmHWM").
    double memoryMiB(const char* key) const {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly)) return 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith(key)) return line.mid(qsizetype(std::strlen(key)) + 1).trimmed().split(' ')[0].toDouble() / 1024;
        return 0;
    }

    // The core's main thread's processor time so far, in ms: on a loaded
    // machine it says what the core itself costs, apart from waiting.
    double cpuMs() const {
        QFile stat(QStringLiteral("/proc/%1/schedstat").arg(process.processId()));
        if (!stat.open(QIODevice::ReadOnly)) return 0;
        return stat.readAll().split(' ')[0].toDouble() / 1e6;
    }

    // The core's page faults so far (minor ones: memory it touches afresh).
    double pageFaults() const {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process.processId()));
        if (!stat.open(QIODevice::ReadOnly)) return 0;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 7 ? fields[7].toDouble() : 0;  // the tenth field, minflt
    }

    QTemporaryDir dir;
    QLocalServer server;
    QLocalSocket* peer = nullptr;
    QProcess process;
    FrameDecoder decoder;
    std::map<std::string, QByteArray> replies;
    std::unique_ptr<char[]> buffer;
    std::size_t bufferSize = 0;
    int next = 0;
    bool ok = false;
};

void BM_StandinCoreSetupConfig(benchmark::State& state) {
    Core core;
    if (!core.ok) return state.SkipWithError("the core did not start");
    const std::string yaml = profile(int(state.range(0)));
    QFile file(core.dir.filePath(QStringLiteral("config.yaml")));
    file.open(QIODevice::WriteOnly);
    file.write(yaml.data(), qint64(yaml.size()));
    file.close();
    const CoreJson params = CoreJson({{"selected-map", CoreJson::object()}, {"test-url", ""}}).dump();
    std::vector<double> times;
    std::vector<double> cpu;
    std::vector<double> faults;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = core.cpuMs();
        const double faultsBefore = core.pageFaults();
        if (core.call("setupConfig", params)["data"] != "") return state.SkipWithError("setupConfig failed");
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(core.cpuMs() - cpuBefore);
        faults.push_back(core.pageFaults() - faultsBefore);
    }
    // The floor: yaml-cpp alone reading the same text into its node tree.
    std::vector<double> floor;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(YAML::Load(yaml));
        floor.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = medianOf(times);
    state.counters["core_cpu_ms"] = medianOf(cpu);
    state.counters["page_faults"] = medianOf(faults);
    state.counters["yaml_cpp_ms"] = medianOf(floor);
    state.counters["x_yaml_cpp"] = medianOf(times) / medianOf(floor);
    state.counters["goal_x"] = 1.5;
    state.counters["file_MiB"] = double(yaml.size()) / (1024 * 1024);
    state.counters["rss_after_MiB"] = core.memoryMiB("VmRSS:");
    state.counters["peak_MiB"] = core.memoryMiB("VmHWM:");
}
BENCHMARK(BM_StandinCoreSetupConfig)->Arg(20'000)->Arg(50'000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_StandinCoreGetProxies(benchmark::State& state) {
    Core core;
    if (!core.ok) return state.SkipWithError("the core did not start");
    const std::string yaml = profile(int(state.range(0)));
    QFile file(core.dir.filePath(QStringLiteral("config.yaml")));
    file.open(QIODevice::WriteOnly);
    file.write(yaml.data(), qint64(yaml.size()));
    file.close();
    core.makeRoom(kLargePageBlock);  // before the clock starts
    if (core.call("setupConfig", CoreJson({{"selected-map", CoreJson::object()}, {"test-url", ""}}).dump())["data"] != "")
        return state.SkipWithError("setupConfig failed");
    // The first request follows the load's answer at once, as the client's does.
    QByteArray answer;
    std::vector<double> times;
    std::vector<double> cpu;
    double firstMs = -1;
    double firstCpu = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = core.cpuMs();
        answer = core.directCall("getProxies", nullptr);
        if (answer.isEmpty()) return state.SkipWithError("getProxies was not answered");
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // The first answer after a load is the first send of a freshly written
        // text; later ones send it as kept.
        if (firstMs < 0) {
            firstMs = ms;
            firstCpu = core.cpuMs() - cpuBefore;
            continue;
        }
        times.push_back(ms);
        cpu.push_back(core.cpuMs() - cpuBefore);
    }
    // A choice changes one value inside the kept text; the answer after it.
    const CoreJson choice = CoreJson({{"group-name", "Proxy"}, {"proxy-name", "group-0"}}).dump();
    if (core.call("changeProxy", choice)["data"] != "") return state.SkipWithError("changeProxy failed");
    QElapsedTimer afterChoice;
    afterChoice.start();
    answer = core.directCall("getProxies", nullptr);
    const double afterChoiceMs = double(afterChoice.nsecsElapsed()) / 1e6;
    const CoreJson proxies = CoreJson::parse(answer.constData(), answer.constData() + answer.size(), nullptr, false);
    if (!proxies.is_object() || proxies["data"]["proxies"].size() < std::size_t(state.range(0)))
        return state.SkipWithError("getProxies answered too few proxies");
    if (proxies["data"]["proxies"]["Proxy"]["now"] != "group-0") return state.SkipWithError("the choice is not in the answer");
    state.counters["after_choice_ms"] = afterChoiceMs;
    state.counters["median_ms"] = medianOf(times);
    state.counters["core_cpu_ms"] = medianOf(cpu);
    state.counters["first_ms"] = firstMs;
    state.counters["first_cpu_ms"] = firstCpu;
    // The goal is set at 20,000 proxies; larger sizes show how it scales.
    if (state.range(0) == 20'000) state.counters["goal_ms"] = 50;
    state.counters["answer_MiB"] = double(answer.size()) / (1024 * 1024);
    state.counters["peak_MiB"] = core.memoryMiB("VmHWM:");
}
BENCHMARK(BM_StandinCoreGetProxies)->Arg(20'000)->Arg(50'000)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);

// A subscription of `proxies` proxies with flag emoji in their names and 20
// select groups that each list every proxy, about 1 kB a proxy.
std::string groupsEverywhere(int proxies) {
    const auto name = [](int i) {
        return "\"🇭🇰 香港 Node " + std::to_string(i) + " | x1.5\"";
    };
    std::string yaml = "mixed-port: 7890\nmode: rule\nlog-level: warning\nproxies:\n";
    yaml.reserve(std::size_t(proxies) * 1100);
    for (int i = 0; i < proxies; ++i) {
        const std::string n = std::to_string(i);
        yaml += "  - {name: " + name(i) + ", type: ss, server: s" + n + ".example.net, port: " +
                std::to_string(10000 + i % 50000) + ", cipher: aes-128-gcm, password: \"pw-" + n + "\", udp: true}\n";
    }
    yaml += "proxy-groups:\n";
    for (int g = 0; g < 20; ++g) {
        yaml += "  - name: \"🇭🇰 Group " + std::to_string(g) + "\"\n    type: select\n    proxies:\n";
        for (int i = 0; i < proxies; ++i) yaml += "      - " + name(i) + "\n";
    }
    yaml += "rules:\n  - MATCH,🇭🇰 Group 0\n";
    return yaml;
}

// A large subscription through the core: the profile checked as it is
// saved, then loaded as the configuration and its groups answered. The
// 20,000 line is the baseline for the 100,000 one (about 100 MiB, beyond
// what the core used to read).
void BM_StandinCoreLargeSubscription(benchmark::State& state) {
    Core core;
    if (!core.ok) return state.SkipWithError("the core did not start");
    const int proxies = int(state.range(0));
    const std::string yaml = groupsEverywhere(proxies);
    const QString path = core.dir.filePath(QStringLiteral("config.yaml"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(yaml.data(), qint64(yaml.size()));
    file.close();
    const CoreJson params = CoreJson({{"selected-map", CoreJson::object()}, {"test-url", ""}}).dump();
    std::vector<double> validate;
    std::vector<double> setup;
    std::vector<double> groups;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const CoreJson checked = core.call("validateConfig", path.toStdString());
        if (checked["data"] != "") {
            std::fprintf(stderr, "%s\n", checked["data"].dump().substr(0, 300).c_str());
            return state.SkipWithError("validateConfig failed");
        }
        validate.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        const CoreJson loaded = core.call("setupConfig", params);
        if (loaded["data"] != "") {
            std::fprintf(stderr, "%s\n", loaded["data"].dump().substr(0, 300).c_str());
            return state.SkipWithError("setupConfig failed");
        }
        setup.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        const QByteArray answer = core.rawCall("getProxies", nullptr);
        if (answer.isEmpty()) return state.SkipWithError("getProxies was not answered");
        groups.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.counters["answer_MiB"] = double(answer.size()) / (1024 * 1024);
    }
    state.counters["file_MiB"] = double(yaml.size()) / (1024 * 1024);
    state.counters["validate_ms"] = medianOf(validate);
    state.counters["setup_ms"] = medianOf(setup);
    state.counters["get_proxies_ms"] = medianOf(groups);
    state.counters["peak_MiB"] = core.memoryMiB("VmHWM:");
}
BENCHMARK(BM_StandinCoreLargeSubscription)->Arg(20'000)->Arg(100'000)->Iterations(1)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One mapping with many keys (a hosts table) read and checked by the core:
// each key added to an object must not cost a look at every key before it.
void BM_StandinCoreWideMapping(benchmark::State& state) {
    Core core;
    if (!core.ok) return state.SkipWithError("the core did not start");
    std::string yaml = "proxies:\n  - {name: a, type: ss, server: h, port: 1}\nhosts:\n";
    for (int i = 0; i < int(state.range(0)); ++i)
        yaml += "  host-" + std::to_string(i) + ".example.net: 10.0." + std::to_string(i / 250 % 250) + "." +
                std::to_string(i % 250 + 1) + "\n";
    const QString path = core.dir.filePath(QStringLiteral("wide.yaml"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(yaml.data(), qint64(yaml.size()));
    file.close();
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (core.call("validateConfig", path.toStdString())["data"] != "") return state.SkipWithError("validateConfig failed");
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = medianOf(times);
    state.counters["keys"] = double(state.range(0));
}
BENCHMARK(BM_StandinCoreWideMapping)->Arg(20'000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessarin
