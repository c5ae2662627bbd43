#include "accel/captcha/captcha_server.h"

#include "accel/captcha/captcha_page.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <array>

namespace tessarin {
namespace {

QByteArray reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
    }
}

QString randomNonce() {
    std::array<quint32, 4> words{};  // 128 bits from the system's generator
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words.data()), sizeof words).toHex());
}

struct Head {
    QByteArray method;
    QByteArray target;
    QList<std::pair<QByteArray, QByteArray>> headers;

    // The values of a header; names compare without case.
    QList<QByteArray> values(const QByteArray& name) const {
        QList<QByteArray> out;
        for (const auto& [key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0) out.push_back(value);
        return out;
    }
};

bool parseHead(const QByteArray& text, Head& head) {
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty()) return false;
    const QList<QByteArray> parts = lines.front().trimmed().split(' ');
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/1.")) return false;
    head.method = parts[0];
    head.target = parts[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty()) continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) return false;
        head.headers.push_back({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return true;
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

}  // namespace

CaptchaServer::CaptchaServer(std::string siteKey, std::string scriptHost, QObject* parent)
    : QObject(parent), siteKey_(std::move(siteKey)), scriptHost_(std::move(scriptHost)), nonce_(randomNonce()) {}

CaptchaServer::~CaptchaServer() { close(); }

bool CaptchaServer::start() {
    close();
    server_ = new QTcpServer(this);
    connect(server_, &QTcpServer::newConnection, this, &CaptchaServer::onNewConnection);
    if (!server_->listen(QHostAddress::LocalHost, 0)) {
        error_ = server_->errorString();
        delete server_;
        server_ = nullptr;
        return false;
    }
    port_ = server_->serverPort();
    return true;
}

QString CaptchaServer::pageUrl() const {
    if (port_ == 0) return {};
    return QStringLiteral("http://127.0.0.1:%1/?s=%2").arg(port_).arg(nonce_);
}

void CaptchaServer::close() {
    if (server_) {
        server_->close();  // the port refuses from here on
        server_->disconnect(this);
        server_->deleteLater();
        server_ = nullptr;
    }
    // May run inside one of these sockets' own signals: drop them later.
    const auto open = std::move(connections_);
    connections_.clear();
    for (const auto& [socket, state] : open) {
        socket->disconnect(this);
        if (state.answered) socket->flush();  // an answer already given still goes out
        socket->abort();
        socket->deleteLater();
    }
}

void CaptchaServer::onNewConnection() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        connections_[socket] = {};
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Queued, so that a connection's state outlives the call that ends it.
        connect(socket, &QTcpSocket::disconnected, this, [this, guard = QPointer<QTcpSocket>(socket)] {
            if (!guard || !connections_.erase(guard.data())) return;
            guard->deleteLater();
        }, Qt::QueuedConnection);
    }
}

void CaptchaServer::onReadyRead(QTcpSocket* socket) {
    const auto it = connections_.find(socket);
    if (it == connections_.end()) return;
    Connection& c = it->second;
    if (c.answered) {
        socket->readAll();  // anything after the answer is dropped unkept
        return;
    }
    if (!c.headDone) {
        c.buffer += socket->read(kMaxHeaderBytes + 4 - c.buffer.size());
        const qsizetype end = c.buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (c.buffer.size() > kMaxHeaderBytes) answer(socket, c, 431, {});
            return;
        }
        c.headDone = true;
        const QByteArray rest = c.buffer.mid(end + 4);
        c.buffer.truncate(end);
        handleHead(socket, c);
        if (c.answered) return;
        c.buffer = rest.left(c.bodyLength);
    }
    c.buffer += socket->read(c.bodyLength - c.buffer.size());
    if (c.buffer.size() >= c.bodyLength) finishCallback(socket, c);
}

void CaptchaServer::handleHead(QTcpSocket* socket, Connection& c) {
    Head head;
    if (!parseHead(c.buffer, head)) return answer(socket, c, 400, {});

    // Only this page's own address: a name that merely resolves here (DNS
    // rebinding) or another site's page is turned away.
    const QByteArray origin = "http://127.0.0.1:" + QByteArray::number(port_);
    const QList<QByteArray> hosts = head.values("Host");
    if (hosts.size() != 1 || hosts.front() != origin.mid(7)) return answer(socket, c, 403, {});
    const QList<QByteArray> origins = head.values("Origin");
    if (origins.size() > 1 || (origins.size() == 1 && origins.front() != origin)) return answer(socket, c, 403, {});

    const QUrl url(QString::fromLatin1(head.target), QUrl::StrictMode);
    if (!url.isValid() || !head.target.startsWith('/')) return answer(socket, c, 404, {});
    if (!nonceMatches(QUrlQuery(url).queryItemValue(QStringLiteral("s"), QUrl::FullyDecoded)))
        return answer(socket, c, 404, {});

    const QString path = url.path();
    if (head.method == "GET" && path == QLatin1String("/")) {
        const std::string callback = origin.toStdString() + "/callback?s=" + nonce_.toStdString();
        return answer(socket, c, 200, captchaPage(siteKey_, callback, scriptHost_));
    }
    if (head.method != "POST" || path != QLatin1String("/callback")) return answer(socket, c, 404, {});

    const QList<QByteArray> types = head.values("Content-Type");
    const QByteArray type = types.size() == 1 ? types.front().split(';').front().trimmed().toLower() : QByteArray();
    if (type != "application/x-www-form-urlencoded") return answer(socket, c, 415, {});
    if (!head.values("Transfer-Encoding").isEmpty()) return answer(socket, c, 411, {});
    const QList<QByteArray> lengths = head.values("Content-Length");
    bool ok = lengths.size() == 1;
    const qlonglong length = ok ? lengths.front().toLongLong(&ok) : 0;
    if (!ok || length < 0) return answer(socket, c, 411, {});
    if (length > kMaxBodyBytes) return answer(socket, c, 413, {});
    c.bodyLength = static_cast<qsizetype>(length);
}

void CaptchaServer::finishCallback(QTcpSocket* socket, Connection& c) {
    const QString token = tokenOf(c.buffer);
    answer(socket, c, 200, captchaSuccessPage());
    if (token.isEmpty() || tokenTaken_) return;
    tokenTaken_ = true;
    emit tokenReceived(token);  // the receiver may close this server
}

void CaptchaServer::answer(QTcpSocket* socket, Connection& c, int status, const QByteArray& body) {
    c.answered = true;
    c.buffer.clear();
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    if (status == 200) out += "Content-Type: text/html; charset=utf-8\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    socket->write(out);
    socket->disconnectFromHost();  // once the answer has been written
}

bool CaptchaServer::nonceMatches(const QString& candidate) const {
    if (candidate.size() != nonce_.size()) return false;
    char16_t diff = 0;  // no early exit: the time taken says nothing about the nonce
    for (qsizetype i = 0; i < nonce_.size(); ++i) diff |= candidate[i].unicode() ^ nonce_[i].unicode();
    return diff == 0;
}

}  // namespace tessarin
