#pragma once

// A core on its own thread for the application's pipe, for measuring and
// testing the application's side alone: it connects like tessarinCore,
// answers one method (getProxies unless named) with a prepared answer and
// every other call with null.
// Header-only, so the benchmarks use it too.

#include "models/record.h"
#include "platform/frame_codec.h"

#include <QByteArray>
#include <QLocalSocket>
#include <QString>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <deque>
#include <string>
#include <utility>

namespace tessarin::test {

// The "data" of a core-shaped getProxies answer: the built-in proxies,
// `proxies` proxies with the fields a real core reports, `groups` groups of
// `members` proxies each (0: every proxy) and GLOBAL listing all groups and
// proxies.
inline std::string makeProxiesData(int proxies, int groups, int members) {
    const auto name = [](int i) { return "🇭🇰 香港 Node " + std::to_string(i) + " | x1.5"; };
    const auto quoted = [](const std::string& text) { return Json(text).dump(); };
    std::string out = R"({"proxies":{)";
    std::string globalAll;
    const char* builtins[][2] = {{"DIRECT", "Direct"}, {"REJECT", "Reject"}, {"REJECT-DROP", "RejectDrop"},
                                 {"PASS", "Pass"}, {"COMPATIBLE", "Compatible"}};
    for (const auto& builtin : builtins) {
        out += quoted(builtin[0]) + R"(:{"name":)" + quoted(builtin[0]) + R"(,"type":")" + builtin[1] +
               R"(","udp":true,"history":[]},)";
    }
    for (int i = 0; i < proxies; ++i) {
        const std::string n = quoted(name(i));
        out += n + R"(:{"name":)" + n + R"(,"type":")" + (i % 3 == 0 ? "Shadowsocks" : i % 3 == 1 ? "Vmess" : "Trojan") +
               R"(","udp":true,"xudp":false,"tfo":false,"alive":true,"history":[{"time":"2025-01-31T18:05:09.123456789+08:00","delay":)" +
               std::to_string(120 + i % 300) + R"(}],"extra":{},"id":"0b6b2c1e-)" + std::to_string(i) + R"("},)";
        globalAll += "," + n;
    }
    std::string groupNames;
    const int perGroup = members > 0 ? members : proxies;
    for (int g = 0; g < groups; ++g) {
        const std::string n = quoted("Group " + std::to_string(g));
        std::string all;
        for (int k = 0; k < perGroup && proxies > 0; ++k) {
            if (k) all += ',';
            all += quoted(name(members > 0 ? (g * members + k) % proxies : k));
        }
        out += n + R"(:{"name":)" + n + R"(,"type":")" + (g % 2 ? "URLTest" : "Selector") + R"(","all":[)" + all +
               R"(],"now":)" + quoted(proxies > 0 ? name(g % proxies) : "DIRECT") +
               R"(,"hidden":false,"icon":"","udp":true,"history":[]},)";
        groupNames += "," + n;
    }
    out += R"("GLOBAL":{"name":"GLOBAL","type":"Selector","all":["DIRECT")" + groupNames + globalAll +
           R"(],"now":"DIRECT","hidden":false,"icon":"","udp":true,"history":[]}}})";
    return out;
}

class ThreadedCorePeer final : public QThread {
public:
    // `data` is the answer's data as JSON (a text answer quoted).
    ThreadedCorePeer(QString pipeName, const std::string& data, std::string method = "getProxies")
        : pipeName_(std::move(pipeName)), method_(std::move(method)), idLength_(method_.size() + kIdTail) {
        // Request ids have one length, so the answer is framed once and only
        // its id is written per request.
        const std::string head = R"({"method":")" + method_ + R"(","data":)" + data + R"(,"id":")";
        idOffset_ = qsizetype(4 + head.size());
        answer_ = encodeFrame(QByteArray::fromStdString(head + std::string(idLength_, '0') + R"(","code":0})"));
        start();
    }
    ~ThreadedCorePeer() override {
        quit();
        wait();
    }

    [[nodiscard]] bool connected() const { return connected_; }
    [[nodiscard]] int answered() const { return answered_; }
    [[nodiscard]] qsizetype answerBytes() const { return answer_.size() - 4; }

protected:
    void run() override {
        QLocalSocket socket;
        FrameDecoder decoder;
        QObject::connect(&socket, &QLocalSocket::connected, [this] { connected_ = true; });
        QObject::connect(&socket, &QLocalSocket::bytesWritten, [&] { writeMore(socket); });
        QObject::connect(&socket, &QLocalSocket::readyRead, [&] {
            for (const auto& request : decoder.feed(socket.readAll())) answer(socket, request);
        });
        socket.connectToServer(pipeName_);
        exec();
        socket.abort();
    }

private:
    // "#", microseconds and eight letters after the method's name.
    static constexpr std::size_t kIdTail = std::char_traits<char>::length("#0000000000000000abcdefgh");

    // One reply waiting its turn: the prepared answer under `id`, or a frame
    // of its own.
    struct Reply {
        std::string id;
        QByteArray frame;
    };

    void answer(QLocalSocket& socket, const QByteArray& request) {
        const Json json = Json::parse(request.toStdString(), nullptr, false);
        if (!json.is_object()) return;
        const std::string id = json.value("id", "");
        const std::string method = json.value("method", "");
        if (method == method_ && id.size() == idLength_) {
            replies_.push_back({id, {}});
        } else {
            replies_.push_back({{}, encodeFrame(QByteArray::fromStdString(
                                        Json{{"method", method}, {"data", nullptr}, {"id", id}, {"code", 0}}.dump()))});
        }
        ++answered_;
        writeMore(socket);
    }

    // The replies in the order asked, each whole before the next: a request
    // that arrives while the prepared answer is still going out waits for it.
    // The answer goes in slices as the socket drains, as a core writing from
    // its own buffer does: one write of it all would first copy the whole
    // answer into a new buffer of the socket's, which is the peer's cost, not
    // the application's.
    void writeMore(QLocalSocket& socket) {
        while (!replies_.empty() && socket.bytesToWrite() < kSlice) {
            const Reply& next = replies_.front();
            if (!next.frame.isEmpty()) {
                socket.write(next.frame);
                replies_.pop_front();
                continue;
            }
            if (sent_ == 0)
                answer_.replace(idOffset_, qsizetype(idLength_), next.id.data(), qsizetype(next.id.size()));
            const qsizetype slice = std::min(kSlice, answer_.size() - sent_);
            socket.write(answer_.constData() + sent_, slice);
            sent_ += slice;
            if (sent_ == answer_.size()) {
                sent_ = 0;
                replies_.pop_front();
            }
        }
    }

    static constexpr qsizetype kSlice = qsizetype(1) << 20;
    QString pipeName_;
    std::string method_;
    std::size_t idLength_;
    QByteArray answer_;
    qsizetype idOffset_ = 0;
    // Bytes of the front reply's prepared answer already written.
    qsizetype sent_ = 0;
    std::deque<Reply> replies_;
    std::atomic<bool> connected_{false};
    std::atomic<int> answered_{0};
};

}  // namespace tessarin::test
