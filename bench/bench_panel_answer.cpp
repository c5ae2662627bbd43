// A large panel answer read by the panel client on the UI thread: the answer
// is served whole from a loopback server on a thread of its own (the panel
// is another process), the request is made and awaited on the UI thread.
// Reported: the longest UI-thread stretch between two ticks of a 1 ms timer,
// from the request to its answer handed over (goal: 50 ms).
// Shapes (arg plan_mib): 0 the account's plan usage as the panel gives it,
// the baseline; 10 the same with a plan name of 10 MiB.
// Counters: stretch_ms, answer_mb.
// Run: tessarin_bench --benchmark_filter=PanelAnswer
#include "event_spin.h"
#include "ui_stretch.h"

#include "accel/api/api_client.h"
#include "common/print.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFuture>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A namespace of its own: the benchmark files are built as one unit.
namespace tessarin::panelanswer {
namespace {

// Answers every request with one fixed answer, on its own thread.
class AnswerServer {
public:
    explicit AnswerServer(const QByteArray& body) {
        answer_ = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~AnswerServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    [[nodiscard]] std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    [[nodiscard]] bool listening() const { return port_ != 0; }

private:
    void serve() {
        while (!stopping_) {
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) break;
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::read(connection, buffer, sizeof buffer);
                if (got <= 0) break;
                head.append(buffer, std::size_t(got));
            }
            for (qsizetype sent = 0; sent < answer_.size();) {
                const ssize_t wrote = ::write(connection, answer_.constData() + sent, std::size_t(answer_.size() - sent));
                if (wrote <= 0) break;
                sent += wrote;
            }
            ::close(connection);
        }
    }

    QByteArray answer_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

QByteArray usageAnswer(int planMib) {
    std::string name = "标准套餐";
    if (planMib > 0) {
        const std::string word = "超长套餐名 long plan ";
        name.clear();
        while (name.size() + word.size() <= std::size_t(planMib) << 20) name += word;
    }
    const ApiJson data = {{"email", "demo@tessarin.test"},
                          {"plan_id", 1},
                          {"plan", {{"id", 1}, {"name", name}}},
                          {"expired_at", 1893456000},
                          {"u", 123456789},
                          {"d", 987654321},
                          {"transfer_enable", 107374182400},
                          {"reset_day", 12},
                          {"subscribe_url", "http://127.0.0.1/sub/token"},
                          {"subscribe_list", ApiJson::array({"http://127.0.0.1/sub/token?mirror=1"})}};
    return QByteArray::fromStdString(ApiJson{{"status", "success"}, {"message", "操作成功"}, {"data", data}}.dump());
}

// One request through the client, awaited on this thread; none when it failed.
std::optional<ApiResponse> fetch(ApiClient& client) {
    QFuture<ApiResponse> answer = client.get("/user/getSubscribe");
    if (!spinUntil([&] { return answer.isFinished(); }, 60'000) || answer.resultCount() == 0) return std::nullopt;
    ApiResponse response = answer.takeResult();
    if (!response.success) return std::nullopt;
    return response;
}

double minOf(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double maxOf(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

void BM_PanelAnswerUsage(benchmark::State& state) {
    CommonPrint::setConsoleEcho(false);
    const int planMib = int(state.range(0));
    const QByteArray body = usageAnswer(planMib);
    AnswerServer server(body);
    if (!server.listening()) {
        state.SkipWithError("the loopback server did not start");
        return;
    }
    ApiClient::Options options;
    options.baseUrl = [base = server.base()] { return base; };
    options.authData = [] { return std::string("Bearer bench"); };
    ApiClient client(options);
    // The process's first request sets up the network stack: not the answer's.
    if (!fetch(client)) {
        state.SkipWithError("the first request failed");
        return;
    }
    double longest = 0;
    std::size_t nameBytes = 0;
    for (auto _ : state) {
        stretch::UiStretch ui;
        ui.start();
        std::optional<ApiResponse> response = fetch(client);
        ui.stop();
        if (!response) {
            state.SkipWithError("the request failed");
            return;
        }
        longest = std::max(longest, ui.longestMs());
        state.PauseTiming();
        nameBytes = response->data.at("plan").at("name").get_ref<const std::string&>().size();
        response.reset();
        spinFor(50);
        state.ResumeTiming();
    }
    if (planMib > 0 && nameBytes + 64 < std::size_t(planMib) << 20) {
        state.SkipWithError("the answer did not carry the whole plan name");
        return;
    }
    state.counters["stretch_ms"] = longest;
    state.counters["answer_mb"] = double(body.size()) / (1 << 20);
}
BENCHMARK(BM_PanelAnswerUsage)
    ->ArgName("plan_mib")
    ->Arg(0)
    ->Arg(10)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", minOf)
    ->ComputeStatistics("max", maxOf)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessarin::panelanswer
