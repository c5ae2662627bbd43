#pragma once

#include "platform/frame_codec.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tessarin::test {

using Json = nlohmann::ordered_json;

// Starts the real tessarinCore against a local socket server of the test and
// pairs replies with requests by id, as the application does.
class CoreHarness {
public:
    CoreHarness();
    ~CoreHarness();

    bool connected() const { return peer_ != nullptr; }
    QString home() const { return home_.path(); }
    QString homeFile(const QString& name) const { return home_.filePath(name); }

    // Sends one request and waits for its reply (an empty object on time-out).
    Json call(const std::string& method, const Json& data = nullptr, int timeoutMs = 10000);
    // Sends a request whose parameter object travels as JSON text.
    Json callWith(const std::string& method, const Json& params, int timeoutMs = 10000) {
        return call(method, params.dump(), timeoutMs);
    }
    void sendRaw(const QByteArray& payload);
    void sendBytes(const QByteArray& bytes);
    // Stops taking the core's answers (they stay with the system and the
    // core) until resumed; the pairing goes on afterwards.
    void pauseReading(bool paused);
    // What this side has written that the core has not taken yet.
    qint64 unsentBytes() const { return peer_ ? peer_->bytesToWrite() : 0; }
    bool hasReply(const std::string& id) const { return replies_.contains(id); }

    // Replies without an id, and events (id "") in arrival order.
    const std::vector<Json>& unpaired() const { return unpaired_; }
    const std::vector<Json>& events() const { return events_; }
    std::vector<Json> eventsOf(const std::string& type) const;
    void clearEvents() { events_.clear(); }
    bool waitForEvent(const std::string& type, std::size_t count = 1, int timeoutMs = 10000);

    void initialise();
    void writeConfig(const std::string& yaml, const QString& name = QStringLiteral("config.yaml"));

    QProcess& process() { return process_; }
    bool waitForExit(int timeoutMs = 10000);
    void closeConnection();

private:
    void onData();

    QTemporaryDir dir_;
    QTemporaryDir home_;
    QLocalServer server_;
    QLocalSocket* peer_ = nullptr;
    FrameDecoder decoder_;
    QProcess process_;
    int next_ = 0;
    bool paused_ = false;
    std::map<std::string, Json> replies_;
    std::vector<Json> unpaired_;
    std::vector<Json> events_;
};

// A minimal HTTP server on 127.0.0.1 that serves fixed bodies by path.
class TinyHttpServer {
public:
    TinyHttpServer();
    void serve(const QByteArray& path, const QByteArray& body, int status = 200, const QByteArray& headers = {});
    QString url(const QByteArray& path) const;

private:
    QTcpServer server_;
    struct Route {
        int status;
        QByteArray body;
        QByteArray headers;
    };
    std::map<QByteArray, Route> routes_;
};

}  // namespace tessarin::test
