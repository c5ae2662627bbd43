#pragma once

// The loopback HTTP server one captcha dialog runs while it is open: it
// serves the captcha page to the user's browser and takes the token the
// page posts back.
//
// On the bounded loopback server: the headers decide, a body is read only
// when its declared length is within the limit, and idle, slow or surplus
// connections are dropped.

#include "common/net/loopback_http.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace tessarin {

class CaptchaServer final : public QObject {
    Q_OBJECT
public:
    // Largest callback body taken, and largest header section read.
    static constexpr qsizetype kMaxBodyBytes = 8 * 1024;
    static constexpr qsizetype kMaxHeaderBytes = 16 * 1024;

    // Connections, deadlines and sizes of every request.
    static LoopbackHttpServer::Limits defaultLimits();

    // `scriptHost` is the origin the captcha script is loaded from.
    CaptchaServer(std::string siteKey, std::string scriptHost, QObject* parent = nullptr,
                  LoopbackHttpServer::Limits limits = defaultLimits());
    ~CaptchaServer() override;
    CaptchaServer(const CaptchaServer&) = delete;
    CaptchaServer& operator=(const CaptchaServer&) = delete;

    // Binds 127.0.0.1 on a port the system picks; false with errorString()
    // when that fails.
    bool start();
    [[nodiscard]] QString errorString() const { return error_; }
    [[nodiscard]] quint16 port() const { return port_; }
    // Connections open now; for tests of the bounds.
    [[nodiscard]] int openConnections() const { return server_ ? server_->openConnections() : 0; }
    // The address to open in the browser, nonce included; empty until bound.
    [[nodiscard]] QString pageUrl() const;
    // Stops listening and drops every open connection at once.
    void close();

signals:
    // The first non-empty token a callback brought, after its answer went out.
    void tokenReceived(const QString& token);

private:
    [[nodiscard]] std::optional<HttpAnswer> checkHead(const HttpRequestHead& head) const;
    [[nodiscard]] HttpAnswer finishCallback(const QByteArray& body);
    [[nodiscard]] bool nonceMatches(const QString& candidate) const;

    std::string siteKey_;
    std::string scriptHost_;
    QString nonce_;
    QString error_;
    quint16 port_ = 0;
    bool tokenTaken_ = false;
    LoopbackHttpServer::Limits limits_;
    std::unique_ptr<LoopbackHttpServer> server_;
};

}  // namespace tessarin
