/*
 * Runs a core executable as a child process and talks to it in framed JSON over a local socket on
 * which the test is the server. Requests go out through sendBytes, and onData sorts what comes
 * back into replies by id, events and unpaired messages, which the waiting methods then poll. All
 * of this depends on Qt signals, so stores fill only while the event loop runs. A small HTTP
 * server, driven by the same loop, answers requests from a table of routes.
 */
#include "core_harness.h"

#include "standins/core/yaml_json.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTcpSocket>

namespace tessarin::test {

namespace {
QString corePath() {
    // An unset and an empty variable count the same: both lead to the path fixed at compile time.
    const QByteArray dir = qgetenv("TESSARIN_BIN_DIR");
    if (!dir.isEmpty()) return QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("tessarinCore"));
    return QStringLiteral(TESSARIN_CORE_FALLBACK);
}
}  // namespace

CoreHarness::CoreHarness() {
    const QString socket = dir_.filePath(QStringLiteral("core.sock"));
    // Listening comes before the start, so the socket already exists when the child tries to
    // connect.
    server_.listen(socket);
    QObject::connect(&server_, &QLocalServer::newConnection, [this] {
        peer_ = server_.nextPendingConnection();
        QObject::connect(peer_, &QLocalSocket::readyRead, [this] { onData(); });
    });
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(corePath(), {socket});
    // Also ends when the process fails to start or exits early; connected() tells the cases apart.
    waitUntil([this] { return peer_ != nullptr || process_.state() == QProcess::NotRunning; });
}

CoreHarness::~CoreHarness() {
    if (process_.state() != QProcess::NotRunning) {
        closeConnection();
        // The closed connection gives the core three seconds to leave by itself before it is
        // killed; the second wait collects the killed process.
        if (!process_.waitForFinished(3000)) process_.kill();
        process_.waitForFinished(3000);
    }
}

void CoreHarness::pauseReading(bool paused) {
    paused_ = paused;
    if (!peer_) return;
    // A bounded buffer makes the socket stop reading from the system too.
    peer_->setReadBufferSize(paused ? 64 * 1024 : 0);
    // Data that arrived during the pause has already raised readyRead, so it must be drained here
    // or it would sit until more came.
    if (!paused) onData();
}

void CoreHarness::onData() {
    if (paused_) return;
    for (const QByteArray& message : decoder_.feed(peer_->readAll())) {
        // With exceptions off, malformed text yields a discarded value, which is no object and so
        // lands in unpaired_.
        Json reply = Json::parse(message.toStdString(), nullptr, false);
        if (!reply.is_object() || !reply.contains("id")) {
            unpaired_.push_back(reply);
        } else if (reply["id"] == "") {
            events_.push_back(reply);
        } else {
            replies_[reply["id"].get<std::string>()] = reply;
        }
    }
}

Json CoreHarness::call(const std::string& method, const Json& data, int timeoutMs) {
    // The counter makes ids unique, such as "initClash#1", so a late reply to a timed-out call is
    // never taken for a newer one.
    const std::string id = method + "#" + std::to_string(++next_);
    sendRaw(QByteArray::fromStdString(Json({{"method", method}, {"data", data}, {"id", id}}).dump()));
    waitUntil([&] { return replies_.contains(id); }, std::chrono::milliseconds(timeoutMs));
    auto it = replies_.find(id);
    return it == replies_.end() ? Json::object() : it->second;
}

void CoreHarness::sendRaw(const QByteArray& payload) { sendBytes(encodeFrame(payload)); }

void CoreHarness::sendBytes(const QByteArray& bytes) {
    if (!peer_) return;
    peer_->write(bytes);
    // Flushing writes what the system accepts without blocking; the rest shows up in
    // unsentBytes().
    peer_->flush();
}

std::vector<Json> CoreHarness::eventsOf(const std::string& type) const {
    std::vector<Json> result;
    for (const auto& event : events_)
        if (event["data"]["type"] == type) result.push_back(event["data"]["data"]);
    return result;
}

// Counts events since the last clearEvents(), so one that came before this call already satisfies
// a count of 1.
bool CoreHarness::waitForEvent(const std::string& type, std::size_t count, int timeoutMs) {
    return waitUntil([&] { return eventsOf(type).size() >= count; }, std::chrono::milliseconds(timeoutMs));
}

void CoreHarness::initialise() { call("initClash", Json({{"home-dir", home().toStdString()}, {"version", 10}}).dump()); }

void CoreHarness::writeConfig(const std::string& yaml, const QString& name) {
    // Every text a test gives the core also checks the core's two YAML
    // readers against each other: where the stream reads it, the same JSON.
    if (const auto streamed = core::streamYaml(yaml)) {
        std::string tree;
        try {
            tree = core::parseYamlTree(yaml).dump();
        } catch (const core::YamlError& e) {
            // A tree error becomes text, so input that only the stream reader accepts shows up as
            // a mismatch.
            tree = std::string("error: ") + e.what();
        }
        EXPECT_EQ(streamed->dump(), tree) << "in " << name.toStdString();
    }
    const QString path = homeFile(name);
    // The name may include subfolders, which opening a file would not create.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QByteArray::fromStdString(yaml));
}

bool CoreHarness::waitForExit(int timeoutMs) {
    return waitUntil([this] { return process_.state() == QProcess::NotRunning; },
                     std::chrono::milliseconds(timeoutMs));
}

void CoreHarness::closeConnection() {
    // peer_ stays set, so connected() remains true after this.
    if (peer_) peer_->disconnectFromServer();
}

TinyHttpServer::TinyHttpServer() {
    // Port 0 lets the system choose a free port, which url() reads back.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
        // One signal may stand for several waiting connections.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                // A request can arrive in pieces, so nothing is answered before the blank line
                // that ends its headers.
                if (!buffer->contains("\r\n\r\n")) return;
                // "GET /a HTTP/1.1" gives "/a"; a query string stays part of the key.
                const QByteArray path = buffer->split(' ').value(1);
                auto route = routes_.find(path);
                const Route found = route == routes_.end() ? Route{404, {}, {}} : route->second;
                // Route headers are inserted as they are, so each must end in its own CRLF.
                socket->write("HTTP/1.1 " + QByteArray::number(found.status) + " X\r\nContent-Length: " +
                              QByteArray::number(found.body.size()) + "\r\n" + found.headers +
                              "Connection: close\r\n\r\n" + found.body);
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

void TinyHttpServer::serve(const QByteArray& path, const QByteArray& body, int status, const QByteArray& headers) {
    routes_[path] = {status, body, headers};
}

QString TinyHttpServer::url(const QByteArray& path) const {
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()) + QString::fromLatin1(path);
}

}  // namespace tessarin::test
