#pragma once

// A small HTTP/1.1 server for loopback endpoints that any local program or
// web page can reach: one request per connection, and every resource a peer
// can hold is bounded. The head must arrive whole within a deadline and in
// a bounded size; a body is read only after the head was accepted and its
// declared length is within the cap; a quiet connection is dropped; and only
// so many connections are open at once, the rest waiting their turn.
//
// Written on QTcpServer rather than QHttpServer: QHttpServer reads a request
// whole, body included, before any handler can refuse it.
//
// Plain Qt Core and Network: the helper service compiles this file on its own.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace tessarin {

struct HttpRequestHead {
    QByteArray method;
    QByteArray target;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QHostAddress peerAddress;
    quint16 peerPort = 0;
    quint16 localPort = 0;

    // The values of a header; names compare without case.
    [[nodiscard]] QList<QByteArray> values(const QByteArray& name) const;
};

struct HttpAnswer {
    int status = 200;
    QByteArray contentType;  // none when empty
    QByteArray body;
    // Runs once the answer has been handed to the socket; may close the server.
    std::function<void()> then;
};

// The method and target from the request line and the "Name: value" lines
// of a head, its blank line excluded. Lines may end in CRLF or a bare LF.
// False for a malformed head.
[[nodiscard]] bool parseHttpHead(const QByteArray& text, HttpRequestHead& head);

class LoopbackHttpServer final {
public:
    struct Limits {
        // Open at once; past it a newcomer waits for the slot of the oldest
        // connection still without a whole head once that one's grace is
        // over, and is closed when every slot holds a whole head.
        int maxConnections = 32;
        qsizetype maxHeaderBytes = 16 * 1024;
        qsizetype maxBodyBytes = 64 * 1024;
        // From the connection to the end of its request, head and body.
        std::chrono::milliseconds requestDeadline{10'000};
        // Without a single byte from the peer.
        std::chrono::milliseconds idle{5'000};
        // A connection keeps its slot at least this long, however many
        // newcomers wait: time enough for any client that sends its request
        // as it connects.
        std::chrono::milliseconds grace{500};
    };

    // Sees each head once it is whole: an answer ends the request there (a
    // refusal, or an answer that needs no body); none lets the body of the
    // declared length be read and passed to the handler.
    using HeadCheck = std::function<std::optional<HttpAnswer>(const HttpRequestHead& head)>;
    using Handler = std::function<HttpAnswer(const HttpRequestHead& head, const QByteArray& body)>;

    LoopbackHttpServer(Limits limits, HeadCheck check, Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // Binds 127.0.0.1 (a port of 0 lets the system pick); false with
    // errorString() on failure.
    bool listen(quint16 port);
    [[nodiscard]] quint16 port() const { return port_; }
    [[nodiscard]] QString errorString() const { return error_; }
    [[nodiscard]] int openConnections() const { return static_cast<int>(connections_.size()); }
    // Stops listening and drops every open connection; answers already
    // given still go out.
    void close();

private:
    struct Connection {
        QByteArray buffer;
        HttpRequestHead head;
        bool headDone = false;
        bool answered = false;
        qsizetype bodyLength = 0;
        QTimer* idle = nullptr;
        // Order of arrival: at the cap the oldest unfinished head goes first.
        quint64 arrival = 0;
        bool graceOver = false;
    };
    enum class Room { made, later, none };
    // Opens the waiting connections while there is room or room can be made.
    void admitWaiting();
    void open(QTcpSocket* socket);
    // At the cap: drops the connection that has waited longest without a
    // whole head and whose grace is over, so whoever holds the slots open
    // loses its own first. Later while only connections in their grace lack
    // a whole head; none when every slot has one.
    Room dropOldestPartialHead();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, Connection& c, HttpAnswer answer);
    void drop(QTcpSocket* socket);

    Limits limits_;
    HeadCheck check_;
    Handler handler_;
    QString error_;
    quint16 port_ = 0;
    std::unique_ptr<QTcpServer> server_;
    std::map<QTcpSocket*, Connection> connections_;
    quint64 arrivals_ = 0;
    // Runs admitWaiting() from the event loop once a slot frees or a grace
    // ends; never from inside a socket's own handling.
    std::unique_ptr<QTimer> admit_;
};

}  // namespace tessarin
