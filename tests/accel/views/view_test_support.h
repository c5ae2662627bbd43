#pragma once

// What the account view tests share: a window with a root navigator on a
// manual clock, and a small HTTP client that stands in for the browser.

#include "common/frame_clock.h"
#include "common/scheduler.h"
#include "support/test_support.h"
#include "widgets/navigator.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

namespace tessarin::test {

struct HttpAnswer {
    int status = 0;  // 0: no HTTP answer (refused)
    QByteArray body;
};

class Browser {
public:
    Browser() { net_.setProxy(QNetworkProxy::NoProxy); }
    HttpAnswer send(const QByteArray& method, const QUrl& url, const QByteArray& contentType = {},
                    const QByteArray& body = {}) {
        QNetworkRequest request(url);
        if (!contentType.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        std::unique_ptr<QNetworkReply> reply(net_.sendCustomRequest(request, method, body));
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); })) << url.toString().toStdString();
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    }

private:
    QNetworkAccessManager net_;
};

// Whether anything accepts a connection on the loopback port.
inline bool portAnswers(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    waitUntil([&] {
        return socket.state() == QAbstractSocket::ConnectedState || socket.state() == QAbstractSocket::UnconnectedState;
    });
    return socket.state() == QAbstractSocket::ConnectedState;
}

// A window whose root navigator starts on a plain page, with time on a
// manual scheduler for both the pages' timers and the motion.
struct NavigatorWindow {
    NavigatorWindow() {
        clock.makeCurrent();
        clock.setAnimationsEnabled(false);
        home = new QWidget;
        navigator = std::make_unique<Navigator>(home, nullptr, &clock);
        navigator->resize(480, 900);
        navigator->show();
    }
    ~NavigatorWindow() { navigator.reset(); }
    void advance(std::chrono::milliseconds by) {
        scheduler.advance(by);
        clock.tick();
        QCoreApplication::processEvents();
    }
    ManualScheduler scheduler;
    FrameClock clock{scheduler};
    QWidget* home;
    std::unique_ptr<Navigator> navigator;
};

}  // namespace tessarin::test
