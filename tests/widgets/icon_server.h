/*
 * Serves canned HTTP answers on loopback, so code that loads images can be tested without an
 * outside network. Each connection collects its request head in a buffer of its own; once the head
 * is complete, its target is logged in requests and looked up in routes, then answered, refused
 * with 404, or parked until release(). It all runs on the event loop of the thread that made the
 * server, so a test must keep that loop turning to get answers.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <memory>
#include <vector>

namespace tessarin::test {

// A small HTTP server of images on loopback. Each path answers with its
// body; a held path answers only when released. It counts what it was asked.
class IconServer {
public:
    struct Route {
        QByteArray contentType = "image/png";
        QByteArray body;
        int status = 200;
        bool held = false;
    };

    IconServer() {
        // Port 0 lets the system pick a free port, which url() reads back.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                auto head = std::make_shared<QByteArray>();
                // A head may arrive in several reads, so the buffer is shared with the handler and
                // nothing is parsed before the blank line.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                    head->append(socket->readAll());
                    if (!head->contains("\r\n\r\n")) return;
                    // "GET /a.png HTTP/1.1" gives "/a.png".
                    const QByteArray target = head->split(' ').value(1);
                    head->clear();
                    requests.push_back(target);
                    const auto route = routes.constFind(target);
                    if (route == routes.constEnd()) {
                        answer(socket, Route{"text/plain", "missing", 404});
                    } else if (route->held) {
                        // Keeps a copy of the route, so later changes to routes do not alter this
                        // answer.
                        held_.push_back({socket, *route});
                    } else {
                        answer(socket, *route);
                    }
                });
            }
        });
    }

    [[nodiscard]] QString url(const QString& target) const {
        // The target goes in last, so a percent escape in it is not taken for a place marker.
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(target);
    }
    [[nodiscard]] int count(const QByteArray& target) const {
        return int(std::count(requests.begin(), requests.end(), target));
    }
    // Answers the held requests now, on whatever connection is still there.
    void release() {
        for (auto& [socket, route] : held_) {
            route.held = false;
            // The pointer is null once a closed socket was deleted; that request still counts as
            // released.
            if (socket) answer(socket, route);
            ++released;
        }
        held_.clear();
    }
    [[nodiscard]] std::size_t heldCount() const { return held_.size(); }

    QMap<QByteArray, Route> routes;
    std::vector<QByteArray> requests;
    int released = 0;

private:
    static void answer(QTcpSocket* socket, const Route& route) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " X\r\nContent-Type: " + route.contentType +
                          "\r\nContent-Length: " + QByteArray::number(route.body.size()) +
                          "\r\nCache-Control: max-age=3600\r\nConnection: close\r\n\r\n";
        socket->write(head + route.body);
        // Closes only after the pending bytes are written.
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    std::vector<std::pair<QPointer<QTcpSocket>, Route>> held_;
};

}  // namespace tessarin::test
