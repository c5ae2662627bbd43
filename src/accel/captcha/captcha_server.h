#pragma once

// The loopback HTTP server one captcha dialog runs while it is open: it
// serves the captcha page to the user's browser and takes the token the
// page posts back.
//
// A small reader on QTcpServer rather than QHttpServer: QHttpServer reads a
// request whole before any handler runs, so an oversized callback could not
// be refused before it was buffered. Here the headers decide, and a body is
// read only when its declared length is within the limit.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <map>
#include <string>

class QTcpServer;
class QTcpSocket;

namespace tessarin {

class CaptchaServer final : public QObject {
    Q_OBJECT
public:
    // Largest callback body taken, and largest header section read.
    static constexpr qsizetype kMaxBodyBytes = 8 * 1024;
    static constexpr qsizetype kMaxHeaderBytes = 16 * 1024;

    // `scriptHost` is the origin the captcha script is loaded from.
    CaptchaServer(std::string siteKey, std::string scriptHost, QObject* parent = nullptr);
    ~CaptchaServer() override;
    CaptchaServer(const CaptchaServer&) = delete;
    CaptchaServer& operator=(const CaptchaServer&) = delete;

    // Binds 127.0.0.1 on a port the system picks; false with errorString()
    // when that fails.
    bool start();
    [[nodiscard]] QString errorString() const { return error_; }
    [[nodiscard]] quint16 port() const { return port_; }
    // The address to open in the browser, nonce included; empty until bound.
    [[nodiscard]] QString pageUrl() const;
    // Stops listening and drops every open connection at once.
    void close();

signals:
    // The first non-empty token a callback brought, after its answer went out.
    void tokenReceived(const QString& token);

private:
    struct Connection {
        QByteArray buffer;
        bool headDone = false;
        bool answered = false;
        qsizetype bodyLength = 0;
    };
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void handleHead(QTcpSocket* socket, Connection& c);
    void finishCallback(QTcpSocket* socket, Connection& c);
    void answer(QTcpSocket* socket, Connection& c, int status, const QByteArray& body);
    [[nodiscard]] bool nonceMatches(const QString& candidate) const;

    std::string siteKey_;
    std::string scriptHost_;
    QString nonce_;
    QString error_;
    quint16 port_ = 0;
    bool tokenTaken_ = false;
    QTcpServer* server_ = nullptr;
    std::map<QTcpSocket*, Connection> connections_;
};

}  // namespace tessarin
