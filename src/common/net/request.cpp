#include "common/net/request.h"

#include "common/diagnostic_log.h"
#include "common/log_masks.h"
#include "common/print.h"
#include "l10n/l10n.h"

#include <QDateTime>
#include <QMetaEnum>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>

#include <algorithm>
#include <atomic>
#include <memory>

namespace tessarin {
namespace {

// How much of a reply's body its reader has already taken.
constexpr const char* kTakenBytesProperty = "tessarinTakenBytes";

// Scheme, host and port: subscription tokens live in the path and the query.
std::string masked(const QUrl& url) { return masks::urlMask(url.toString().toStdString()); }

// Scheme, host and port only: tokens live in the user info, path and query.
QString redactedAddress(const QString& address) {
    const QUrl parsed(address);
    if (!parsed.isValid() || parsed.host().isEmpty()) return QStringLiteral("(the address)");
    return parsed.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString();
}

QString withoutAddress(QString message, const QStringList& addresses) {
    for (const QString& address : addresses)
        if (!address.isEmpty()) message.replace(address, redactedAddress(address));
    return message;
}

std::string describe(std::chrono::milliseconds limit) {
    return limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000) + " s"
                                     : std::to_string(limit.count()) + " ms";
}

std::string describeBytes(qint64 bytes) {
    return bytes % (1 << 20) == 0 ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes) + " bytes";
}

const char* methodName(QNetworkAccessManager::Operation op) {
    switch (op) {
    case QNetworkAccessManager::HeadOperation: return "HEAD";
    case QNetworkAccessManager::GetOperation: return "GET";
    case QNetworkAccessManager::PutOperation: return "PUT";
    case QNetworkAccessManager::PostOperation: return "POST";
    case QNetworkAccessManager::DeleteOperation: return "DELETE";
    default: return "CUSTOM";
    }
}

// A header that would end its line early: CR or LF starts a header (or the
// body) of the value's choosing, and NUL cuts it short on many servers.
bool breaksLine(const QByteArray& text) {
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

// Why a request's headers must not be sent; none when they may.
std::optional<QString> headerRefusal(const QNetworkRequest& request) {
    for (const QByteArray& name : request.rawHeaderList()) {
        if (breaksLine(name)) return QStringLiteral("a header name holds a line break or NUL; the request was not sent");
        if (breaksLine(request.rawHeader(name)))
            return QStringLiteral("the \"%1\" header holds a line break or NUL; the request was not sent")
                .arg(QString::fromLatin1(name));
    }
    return std::nullopt;
}

// What a refused request gives back: a reply that fails on the next turn
// of the event loop, as Qt's own refused requests do, without a byte sent.
class RefusedReply final : public QNetworkReply {
public:
    RefusedReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request, const QString& why,
                 QObject* parent)
        : QNetworkReply(parent) {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setError(QNetworkReply::ProtocolInvalidOperationError, why);
        QMetaObject::invokeMethod(this, [this] { end(); }, Qt::QueuedConnection);
    }
    void abort() override { end(); }

protected:
    qint64 readData(char*, qint64) override { return -1; }

private:
    void end() {
        if (isFinished()) return;
        setFinished(true);
        emit errorOccurred(error());
        emit finished();
    }
};

}  // namespace

QString proxyDirective(const QUrl& url, const ProxySnapshot& snapshot) {
    if (url.host() == QLatin1String("127.0.0.1")) return QStringLiteral("DIRECT");
    CommonPrint::log("find " + masked(url) + " proxy: " + (snapshot.started ? "true" : "false"),
                     LogLevel::info);
    if (snapshot.started && !snapshot.suspended) return QStringLiteral("PROXY localhost:%1").arg(snapshot.mixedPort);
    return QStringLiteral("DIRECT");
}

void ProxyRuleFactory::setSnapshot(const ProxySnapshot& snapshot) {
    std::lock_guard lock(mutex_);
    snapshot_ = snapshot;
}

ProxySnapshot ProxyRuleFactory::snapshot() const {
    std::lock_guard lock(mutex_);
    return snapshot_;
}

QList<QNetworkProxy> ProxyRuleFactory::queryProxy(const QNetworkProxyQuery& query) {
    const QString directive = proxyDirective(query.url(), snapshot());
    if (directive == QLatin1String("DIRECT")) return {QNetworkProxy(QNetworkProxy::NoProxy)};
    const quint16 port = static_cast<quint16>(directive.section(':', -1).toUInt());
    // The directive names localhost; the connection goes to the loopback
    // address itself, so a machine without a hosts entry for the name (it
    // then asks the network's resolver) can neither fail nor redirect it.
    return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port)};
}

namespace {

std::atomic<ProxyRuleFactory*> installedRule{nullptr};

// Qt owns the application's factory and deletes it when another replaces
// it; the rule itself lives for the process, so this only forwards.
class ApplicationRule final : public QNetworkProxyFactory {
public:
    explicit ApplicationRule(ProxyRuleFactory& rule) : rule_(rule) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override { return rule_.queryProxy(query); }

private:
    ProxyRuleFactory& rule_;
};

// Our own clients ask the rule directly: Qt's application-wide lookup sends
// every loopback host direct, "localhost" included, before any factory is
// asked.
class ClientRule final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        if (ProxyRuleFactory* rule = ProxyRuleFactory::installed()) return rule->queryProxy(query);
        return QNetworkProxyFactory::proxyForQuery(query);
    }
};

}  // namespace

ProxyRuleFactory& ProxyRuleFactory::install() {
    static ProxyRuleFactory rule;
    static const bool done = [] {
        QNetworkProxyFactory::setApplicationProxyFactory(new ApplicationRule(rule));
        installedRule.store(&rule);
        return true;
    }();
    (void)done;
    return rule;
}

ProxyRuleFactory* ProxyRuleFactory::installed() { return installedRule.load(); }

std::optional<QByteArray> HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return std::nullopt;
}

int HttpResponse::headerCount(const QByteArray& name) const {
    int count = 0;
    for (const auto& pair : headers)
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0) ++count;
    return count;
}

TracingAccessManager::TracingAccessManager(std::string tag, std::string fixedUserAgent,
                                           std::function<std::string()> userAgent, QObject* parent)
    : QNetworkAccessManager(parent),
      tag_(std::move(tag)),
      fixedUserAgent_(std::move(fixedUserAgent)),
      userAgent_(std::move(userAgent)) {
    setProxyFactory(new ClientRule);  // the manager owns it
}

QNetworkReply* TracingAccessManager::createRequest(Operation op, const QNetworkRequest& original,
                                                   QIODevice* outgoingData) {
    QNetworkRequest request = original;
    if (userAgent_) {
        const std::string agent = userAgent_();
        CommonPrint::log("[UA] request " + masked(request.url()) + " userAgent=\"" + agent + "\"",
                         LogLevel::info);
        request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(agent));
    } else if (!fixedUserAgent_.empty() && !request.hasRawHeader("User-Agent")) {
        request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(fixedUserAgent_));
    }
    const std::string method = op == CustomOperation
                                   ? request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray().toStdString()
                                   : methodName(op);
    const std::string url = masked(request.url());
    auto trace = std::make_shared<DiagnosticTrace>(diagnosticLog().trace(
        "NetworkRequest", "http_request",
        Json{{"client", tag_}, {"method", method}, {"url", url}, {"responseType", "bytes"}}));
    const qint64 started = QDateTime::currentMSecsSinceEpoch();

    // Every header of every request passes here, whatever set it: the
    // stored login, a user agent from the settings, a caller's own.
    const std::optional<QString> refusal = headerRefusal(request);
    if (refusal) CommonPrint::log("[HTTP] refused " + method + " " + url + ": " + refusal->toStdString(), LogLevel::warning);
    QNetworkReply* reply = refusal ? new RefusedReply(op, request, *refusal, this)
                                   : QNetworkAccessManager::createRequest(op, request, outgoingData);
    // Callers may read the body as it arrives (and note how much they took);
    // its size is that plus what still waits unread.
    connect(reply, &QNetworkReply::finished, reply, [reply, trace, started, tag = tag_, method, url] {
        const qint64 costMs = QDateTime::currentMSecsSinceEpoch() - started;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const qint64 bodyBytes = reply->property(kTakenBytesProperty).toLongLong() + reply->bytesAvailable();
        if (reply->error() == QNetworkReply::NoError) {
            diagnosticLog().event(
                "NetworkRequest", "http_request", DiagnosticLogLevel::info, "success", trace->traceId(),
                Json{{"client", tag},
                     {"method", method},
                     {"url", url},
                     {"status", status.isValid() ? status.toInt() : 0},
                     {"costMs", costMs},
                     {"contentType", reply->rawHeader("content-type").toStdString()},
                     {"contentLength", reply->rawHeader("content-length").toStdString()},
                     {"bodyBytes", bodyBytes}});
            return;
        }
        Json fields{{"client", tag},
                    {"method", method},
                    {"url", url},
                    {"type", QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error())}};
        if (status.isValid()) fields["status"] = status.toInt();
        fields["costMs"] = costMs;
        fields["message"] = withoutAddress(reply->errorString(), {reply->url().toString()}).toStdString();
        fields["responseBodyBytes"] = bodyBytes;
        diagnosticLog().event("NetworkRequest", "http_request", DiagnosticLogLevel::warning, "failed",
                              trace->traceId(), fields);
    });
    return reply;
}

Request::Request(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      defaultClient_("default", kBrowserUserAgent, {}, this),
      subscriptionClient_("clash", {}, options_.subscriptionUserAgent ? options_.subscriptionUserAgent
                                                                  : std::function<std::string()>([] {
                                                                        return std::string();
                                                                    }),
                          this) {}

Request::~Request() {
    // What is still in flight fails as cancelled now, while this object can
    // still finish its futures; a promise dropped unfinished would run its
    // callers' failure handlers on a result that never came.
    for (QNetworkAccessManager* client : {static_cast<QNetworkAccessManager*>(&defaultClient_),
                                          static_cast<QNetworkAccessManager*>(&subscriptionClient_)})
        for (QNetworkReply* reply : client->findChildren<QNetworkReply*>()) reply->abort();
}

void Request::checkFetchable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        throw RequestError(RequestError::Kind::unsafeAddress,
                           "only http and https addresses can be fetched, not " +
                               (scheme.isEmpty() ? std::string("an address without a scheme")
                                                 : "\"" + scheme.left(16).toStdString() + ":\""));
}

void CancelToken::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    auto replies = std::move(replies_);
    for (const auto& reply : replies)
        if (reply && reply->isRunning()) reply->abort();
}

void CancelToken::track(QNetworkReply* reply) {
    if (cancelled_) {
        reply->abort();
        return;
    }
    replies_.emplace_back(reply);
}

QFuture<HttpResponse> Request::get(QNetworkAccessManager& client, const QString& address, const Limits& limits,
                                   const std::shared_ptr<CancelToken>& token, BodySink sink) {
    const QUrl url(address);
    try {
        checkFetchable(url);
    } catch (...) {
        return QtFuture::makeExceptionalFuture<HttpResponse>(std::current_exception());
    }
    auto promise = std::make_shared<QPromise<HttpResponse>>();
    QFuture<HttpResponse> future = promise->future();
    promise->start();

    QNetworkRequest request(url);
    // Never follow a redirect from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = client.get(request);
    // Without a bound Qt reads the whole body into the reply before anyone
    // sees it, whatever the size cap says.
    reply->setReadBufferSize(kReadBufferBytes);

    struct Watch {
        std::optional<RequestError> stopped;
        Scheduler::TimerId stallTimer = 0;
        Scheduler::TimerId totalTimer = 0;
        qint64 received = 0;
        QByteArray body;
    };
    auto watch = std::make_shared<Watch>();
    Scheduler& scheduler = options_.scheduler ? *options_.scheduler : uiScheduler();
    const QPointer<QNetworkReply> watched(reply);
    const auto stop = [watched, watch](RequestError error) {
        if (!watched || watch->stopped) return;
        watch->stopped = std::move(error);
        watched->abort();
    };
    const auto stall = limits.stall;
    const auto armStall = [&scheduler, watch, stop, stall] {
        if (watch->stallTimer) scheduler.cancel(watch->stallTimer);
        watch->stallTimer = scheduler.schedule(stall, [stop, stall] {
            stop(RequestError(RequestError::Kind::stalled, "the server sent nothing for " + describe(stall)));
        });
    };
    // The overall limit is armed first: when both run out at once it names
    // the failure, whether or not a trickle re-armed the stall limit.
    if (limits.total)
        watch->totalTimer = scheduler.schedule(*limits.total, [stop, total = *limits.total] {
            stop(RequestError(RequestError::Kind::timedOut,
                              "the server did not send the whole answer within " + describe(total)));
        });
    armStall();
    const qint64 maxBytes = limits.maxBytes;
    const auto tooLarge = [maxBytes] {
        return RequestError(RequestError::Kind::tooLarge, "the answer is larger than " + describeBytes(maxBytes));
    };
    // A declared length over the cap ends the transfer before the body comes.
    connect(reply, &QNetworkReply::downloadProgress, reply, [watch, stop, maxBytes, tooLarge](qint64, qint64 total) {
        if (!watch->stopped && maxBytes > 0 && total > maxBytes) stop(tooLarge());
    });
    // Takes what has arrived, counting each byte as it is read: the cap holds
    // at the byte that passes it, not after the whole body is in memory.
    const auto drain = [watched, watch, stop, maxBytes, tooLarge, sink] {
        while (watched && !watch->stopped && watched->bytesAvailable() > 0) {
            if (!sink) {
                // Room for the declared length at once: growing by doubling
                // copied tens of megabytes in one go near the end of a large
                // answer, on the thread that reads it. What arrives is read
                // straight into the body.
                QByteArray& body = watch->body;
                if (body.isEmpty() && maxBytes > 0) {
                    const qint64 declared = watched->header(QNetworkRequest::ContentLengthHeader).toLongLong();
                    if (declared > 0 && declared <= maxBytes) body.reserve(declared);
                }
                const qint64 want = std::min(watched->bytesAvailable(), kReadBufferBytes);
                const qsizetype at = body.size();
                body.resize(at + want);
                const qint64 got = watched->read(body.data() + at, want);
                body.truncate(at + std::max<qint64>(got, 0));
                if (got <= 0) break;
                watch->received += got;
            } else {
                const QByteArray piece = watched->read(kReadBufferBytes);
                if (piece.isEmpty()) break;
                watch->received += piece.size();
                if (maxBytes <= 0 || watch->received <= maxBytes) {
                    if (!sink(piece))
                        return stop(RequestError(RequestError::Kind::network, "the answer could not be stored"));
                }
            }
            watched->setProperty(kTakenBytesProperty, watch->received);
            if (maxBytes > 0 && watch->received > maxBytes) return stop(tooLarge());
        }
    };
    // Every arrival counts as progress; Qt spaces out its progress signals.
    connect(reply, &QNetworkReply::readyRead, reply, [watch, armStall, drain] {
        drain();
        if (!watch->stopped) armStall();
    });
    connect(reply, &QNetworkReply::finished, this, [reply, promise, watch, &scheduler, address, drain] {
        reply->deleteLater();
        if (watch->stallTimer) scheduler.cancel(watch->stallTimer);
        if (watch->totalTimer) scheduler.cancel(watch->totalTimer);
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!watch->stopped && reply->error() == QNetworkReply::NoError) drain();
        if (watch->stopped) {
            promise->setException(std::make_exception_ptr(*watch->stopped));
        } else if (status.isValid() && status.toInt() >= 400) {
            promise->setException(std::make_exception_ptr(RequestError(
                RequestError::Kind::badStatus, "the server answered " + std::to_string(status.toInt()),
                status.toInt())));
        } else if (reply->error() != QNetworkReply::NoError) {
            const auto kind = reply->error() == QNetworkReply::OperationCanceledError ? RequestError::Kind::cancelled
                              : reply->error() == QNetworkReply::UnknownNetworkError  ? RequestError::Kind::unknown
                                                                                      : RequestError::Kind::network;
            const QString message = withoutAddress(reply->errorString(), {reply->url().toString(), address});
            promise->setException(std::make_exception_ptr(RequestError(kind, message.toStdString())));
        } else {
            HttpResponse response;
            response.status = status.toInt();
            response.url = reply->url();
            response.headers = reply->rawHeaderPairs();
            response.body = std::move(watch->body);
            promise->addResult(std::move(response));
        }
        watch->body.clear();
        promise->finish();
    });
    if (token) token->track(reply);
    return future;
}

QFuture<HttpResponse> Request::getFileResponseForUrl(const QString& address, const Limits& limits,
                                                     BodySink sink) {
    // No context object: the handlers need neither this object nor a thread
    // of their own (the reply ends on this one), and a request destroyed
    // first must not leave its caller's future open.
    return get(subscriptionClient_, address, limits, {}, std::move(sink)).onFailed([](const RequestError& error) -> HttpResponse {
        CommonPrint::log("getFileResponseForUrl error " + masks::sanitizeText(error.what()), LogLevel::info);
        switch (error.kind()) {
        case RequestError::Kind::badStatus:
            throw RequestError(error.kind(), currentAppLocalizations().networkException().toStdString(),
                               error.status());
        case RequestError::Kind::unknown:
            throw RequestError(error.kind(), currentAppLocalizations().unknownNetworkError().toStdString());
        default: throw;
        }
    });
}

QFuture<QString> Request::getTextResponseForUrl(const QString& address, const std::shared_ptr<CancelToken>& token) {
    return get(subscriptionClient_, address, Limits{}, token).then([](const HttpResponse& response) {
        return QString::fromUtf8(response.body);
    });
}

}  // namespace tessarin
