#include "accel/captcha/captcha_server.h"

#include "accel/captcha/captcha_page.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

#include <array>

namespace tessarin {
namespace {

QString randomNonce() {
    std::array<quint32, 4> words{};  // 128 bits from the system's generator
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words.data()), sizeof words).toHex());
}

// "token" of a form body: percent escapes decoded, "+" read as a blank.
QString tokenOf(const QByteArray& body) {
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        const QByteArray key = eq < 0 ? pair : pair.left(eq);
        if (QByteArray(key).replace('+', ' ').percentDecoded() != "token") continue;
        const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        return QString::fromUtf8(QByteArray(value).replace('+', ' ').percentDecoded());
    }
    return {};
}

HttpAnswer captchaRefusal(int status) { return {status, {}, {}, {}}; }

}  // namespace

LoopbackHttpServer::Limits CaptchaServer::defaultLimits() {
    LoopbackHttpServer::Limits limits;
    limits.maxConnections = 16;
    limits.maxHeaderBytes = kMaxHeaderBytes;
    limits.maxBodyBytes = kMaxBodyBytes;
    limits.requestDeadline = std::chrono::seconds(15);
    limits.idle = std::chrono::seconds(10);
    return limits;
}

CaptchaServer::CaptchaServer(std::string siteKey, std::string scriptHost, QObject* parent,
                             LoopbackHttpServer::Limits limits)
    : QObject(parent),
      siteKey_(std::move(siteKey)),
      scriptHost_(std::move(scriptHost)),
      nonce_(randomNonce()),
      limits_(limits) {}

CaptchaServer::~CaptchaServer() { close(); }

bool CaptchaServer::start() {
    close();
    server_ = std::make_unique<LoopbackHttpServer>(
        limits_, [this](const HttpRequestHead& head) { return checkHead(head); },
        [this](const HttpRequestHead&, const QByteArray& body) { return finishCallback(body); });
    if (!server_->listen(0)) {
        error_ = server_->errorString();
        server_.reset();
        return false;
    }
    port_ = server_->port();
    return true;
}

QString CaptchaServer::pageUrl() const {
    if (port_ == 0) return {};
    return QStringLiteral("http://127.0.0.1:%1/?s=%2").arg(port_).arg(nonce_);
}

void CaptchaServer::close() {
    // The port refuses from here on and every connection is let go. Safe
    // from the token signal too: the server touches nothing of its own after
    // an answer's follow-up has run.
    if (!server_) return;
    server_->close();
    server_.reset();
}

std::optional<HttpAnswer> CaptchaServer::checkHead(const HttpRequestHead& head) const {
    // Only this page's own address: a name that merely resolves here (DNS
    // rebinding) or another site's page is turned away.
    const QByteArray origin = "http://127.0.0.1:" + QByteArray::number(port_);
    const QList<QByteArray> hosts = head.values("Host");
    if (hosts.size() != 1 || hosts.front() != origin.mid(7)) return captchaRefusal(403);
    const QList<QByteArray> origins = head.values("Origin");
    if (origins.size() > 1 || (origins.size() == 1 && origins.front() != origin)) return captchaRefusal(403);

    const QUrl url(QString::fromLatin1(head.target), QUrl::StrictMode);
    if (!url.isValid() || !head.target.startsWith('/')) return captchaRefusal(404);
    if (!nonceMatches(QUrlQuery(url).queryItemValue(QStringLiteral("s"), QUrl::FullyDecoded))) return captchaRefusal(404);

    const QString path = url.path();
    if (head.method == "GET" && path == QLatin1String("/")) {
        const std::string callback = origin.toStdString() + "/callback?s=" + nonce_.toStdString();
        return HttpAnswer{200, "text/html; charset=utf-8", captchaPage(siteKey_, callback, scriptHost_), {}};
    }
    if (head.method != "POST" || path != QLatin1String("/callback")) return captchaRefusal(404);

    const QList<QByteArray> types = head.values("Content-Type");
    const QByteArray type = types.size() == 1 ? types.front().split(';').front().trimmed().toLower() : QByteArray();
    if (type != "application/x-www-form-urlencoded") return captchaRefusal(415);
    if (!head.values("Transfer-Encoding").isEmpty()) return captchaRefusal(411);
    const QList<QByteArray> lengths = head.values("Content-Length");
    bool ok = lengths.size() == 1;
    const qlonglong length = ok ? lengths.front().toLongLong(&ok) : 0;
    if (!ok || length < 0) return captchaRefusal(411);
    if (length > kMaxBodyBytes) return captchaRefusal(413);
    return std::nullopt;  // the body is read next
}

HttpAnswer CaptchaServer::finishCallback(const QByteArray& body) {
    const QString token = tokenOf(body);
    HttpAnswer out{200, "text/html; charset=utf-8", captchaSuccessPage(), {}};
    if (token.isEmpty() || tokenTaken_) return out;
    tokenTaken_ = true;
    // After the answer went out: the receiver may close this server.
    out.then = [self = QPointer<CaptchaServer>(this), token] {
        if (self) emit self->tokenReceived(token);
    };
    return out;
}

bool CaptchaServer::nonceMatches(const QString& candidate) const {
    if (candidate.size() != nonce_.size()) return false;
    char16_t diff = 0;  // no early exit: the time taken says nothing about the nonce
    for (qsizetype i = 0; i < nonce_.size(); ++i) diff |= candidate[i].unicode() ^ nonce_[i].unicode();
    return diff == 0;
}

}  // namespace tessarin
