/*
 * Sends HTTP calls and turns the outcome of a started call, good or failed, into an ApiResponse
 * behind a QFuture. The public calls all go through send, which builds the address, headers and
 * payload, logs a summary and starts the reply. The reply's signal handlers share one Watch record
 * that gathers the body, the progress made and the quiet-time timer. When the reply finishes, one
 * reason for failure is settled, then the answer is decoded, logged and handed over. Watch has no
 * lock, so the scheduler must fire on the thread that runs these handlers.
 */
#include "accel/api/api_client.h"

#include "accel/api/api_log.h"
#include "accel/auth/auth_service.h"
#include "accel/config/app_config_service.h"
#include "common/async_flow.h"
#include "common/diagnostic_log.h"
#include "common/log_masks.h"
#include "common/net/request.h"
#include "common/print.h"

#include <QByteArrayList>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

namespace tessarin {
namespace {

// A large answer is decoded on a worker and completed on the client's
// thread; the caller's future ends also when the client goes first.
template <typename Decode, typename Complete, typename Answer>
QCoro::Task<void> decodeOnWorker(const QObject* client, Decode decode, Complete complete,
                                 std::shared_ptr<QPromise<Answer>> promise) {
    const LifetimeGuard alive(client);
    try {
        // decode leaves this thread, so it may use only what it captured. complete stays behind
        // and runs after the wait, since it logs and fulfils the promise.
        auto decoding = QtConcurrent::run(std::move(decode));
        auto decoded = co_await alive(decoding);
        complete(std::move(decoded));
    } catch (const FlowCancelled&) {
        // Cancelling does not finish a future: without finish() a caller waiting for the end would
        // go on waiting.
        promise->future().cancel();
        promise->finish();
    } catch (...) {
        // Whatever decode or complete throws reaches the caller through the future instead of
        // being lost in a detached flow.
        promise->setException(std::current_exception());
        promise->finish();
    }
}

// Serves both the query of a GET and the body of a form POST. Names and values are
// percent-encoded, so a field q with the text "a b&c" becomes "q=a%20b%26c" and its own "&" cannot
// start a new field. A value without a text form is still sent, as "name=". Anything but an object
// gives an empty array.
QByteArray formEncode(const ApiJson& fields) {
    QByteArray out;
    if (!fields.is_object()) return out;
    for (const auto& [key, value] : fields.items()) {
        if (!out.isEmpty()) out += '&';
        const std::string text = ApiResponse::textOf(value).value_or("");
        out += QUrl::toPercentEncoding(QString::fromStdString(key)) + '=' +
               QUrl::toPercentEncoding(QString::fromStdString(text));
    }
    return out;
}

// Asked only after the client's own time-out and size flags: an abort() made for either of them
// also ends in OperationCanceledError and would be reported here as cancelled.
ApiFailureKind kindOf(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::UnknownNetworkError: return ApiFailureKind::connection;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError: return ApiFailureKind::receiveTimeout;
    case QNetworkReply::OperationCanceledError: return ApiFailureKind::cancelled;
    case QNetworkReply::SslHandshakeFailedError: return ApiFailureKind::certificate;
    default: return ApiFailureKind::other;
    }
}

// The client's text names the address; only scheme, host and port stay.
std::string withoutAddress(QString text, const QUrl& url) {
    const std::string shown = masks::urlMask(url.toString().toStdString());
    // The error text may spell the address in decoded or encoded form, a space as " " or as "%20",
    // so each form is replaced. An empty form is skipped, as replacing an empty text would insert
    // the mask between all characters.
    for (const QString& form : {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()})
        if (!form.isEmpty()) text.replace(form, QString::fromStdString(shown));
    return masks::sanitizeText(text.toStdString());
}

std::string statusText(const std::optional<int>& status) { return status ? std::to_string(*status) : "null"; }

// The pieces of a body as one array, each freed once copied: the body is
// never held twice.
QByteArray joined(QByteArrayList pieces) {
    // The common case of one piece is handed on without a copy.
    if (pieces.size() == 1) return std::move(pieces.front());
    qsizetype size = 0;
    for (const QByteArray& piece : pieces) size += piece.size();
    QByteArray out;
    // Room for the whole sum is taken once, so no append has to grow the array and copy what is
    // already there.
    out.reserve(size);
    for (QByteArray& piece : pieces) out += std::exchange(piece, QByteArray());
    return out;
}

// From this size an answer is decoded on a worker: a long ticket thread or
// notice list would hold the UI thread for a frame or more.
constexpr qint64 kWorkerDecodeBytes = 256 * 1024;

}  // namespace

ApiClient::ApiClient(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      client_(std::make_unique<TracingAccessManager>("api", std::string(), std::function<std::string()>())) {
    // From here on both functions can be called without a test, which send relies on. Being
    // functions, they let a changed address or login take effect with the next request.
    if (!options_.baseUrl) options_.baseUrl = [] { return AppConfigService::apiBaseUrl(); };
    // No stored login becomes an empty text, for which send leaves the header out.
    if (!options_.authData) options_.authData = [] { return AuthService::authData().value_or(""); };
}

ApiClient::ApiClient() : ApiClient(Options{}) {}

ApiClient::~ApiClient() = default;

ApiClient& ApiClient::instance() {
    // The thread of the first call is the one this object and its network manager live in, so that
    // call has to come from the thread meant to handle the replies.
    static ApiClient* client = new ApiClient;  // lives for the whole run
    return *client;
}

QFuture<ApiResponse> ApiClient::get(const std::string& path, const ApiJson& params) {
    return send("GET", path, params, nullptr, Encoding::none);
}

QFuture<ApiResponse> ApiClient::post(const std::string& path, const ApiJson& body) {
    return send("POST", path, nullptr, body, Encoding::json);
}

QFuture<ApiResponse> ApiClient::postFormUrlEncoded(const std::string& path, const ApiJson& body) {
    return send("POST", path, nullptr, body, Encoding::form);
}

// The method text is used only for the log lines. The real verb follows from the encoding, where
// none means GET, so the two arguments must agree.
QFuture<ApiResponse> ApiClient::send(const char* method, const std::string& path, const ApiJson& params,
                                     const ApiJson& body, Encoding encoding) {
    std::string base = options_.baseUrl();
    if (base.empty())
        return QtFuture::makeExceptionalFuture<ApiResponse>(std::make_exception_ptr(ApiException(kApiBaseMissing)));
    // A domain written with a closing "/" must not double the path's.
    if (base.ends_with('/') && path.starts_with('/')) base.pop_back();
    std::string address = base + path;
    // A path may bring its own query: "/a?x=1" with a field y of text 2 ends as "/a?x=1&y=2",
    // while "/a" gets "?y=2".
    if (params.is_object() && !params.empty())
        address += (path.find('?') == std::string::npos ? "?" : "&") + formEncode(params).toStdString();
    // The query is percent-encoded already, so the address is parsed as encoded text and its "%"
    // signs are not encoded again. The tolerant mode mends stray characters, such as a space in
    // the path.
    const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(address), QUrl::TolerantMode);
    try {
        // Checked before a reply exists: a refused address fails the future with ApiException, and
        // nothing is logged or sent.
        Request::checkFetchable(url);
    } catch (const RequestError& error) {
        return QtFuture::makeExceptionalFuture<ApiResponse>(std::make_exception_ptr(ApiException(error.what())));
    }

    QNetworkRequest request(url);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QByteArray payload;
    if (encoding == Encoding::json) {
        request.setRawHeader("Content-Type", "application/json; charset=utf-8");
        // A null body is sent as "{}", so the server gets an object in any case.
        payload = QByteArray::fromStdString((body.is_null() ? ApiJson::object() : body).dump());
    } else if (encoding == Encoding::form) {
        request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
        payload = formEncode(body);
    }
    const std::string auth = options_.authData();
    if (!auth.empty()) request.setRawHeader("Authorization", QByteArray::fromStdString(auth));

    QList<QPair<QByteArray, QByteArray>> requestHeaders;
    // Lists what was set above; headers Qt adds by itself while sending do not show up here.
    for (const QByteArray& name : request.rawHeaderList()) requestHeaders.append({name, request.rawHeader(name)});
    const std::string shownUrl = url.toString(QUrl::FullyEncoded).toStdString();
    const std::string headersText = apilog::headersSummary(requestHeaders);
    // Null parameters are logged as "{}", whereas the missing body of a GET is logged as "null".
    const std::string queryText = apilog::dataSummary(params.is_null() ? ApiJson::object() : params);
    // Used twice: for the request's body just below and for the answer's in the finished handler.
    const bool ticketText = path.starts_with("/user/ticket/");
    const std::string bodyText =
        apilog::dataSummary(encoding == Encoding::none ? ApiJson() : body, apilog::SummaryContext{false, ticketText});
    const std::string head = std::string(method) + " " + shownUrl;
    CommonPrint::log("[API][REQ] " + head + " headers=" + headersText + " query=" + queryText + " body=" + bodyText);
    diagnosticLog().info("API", "REQ " + head + " headers=" + headersText + " query=" + queryText + " body=" + bodyText);

    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QNetworkReply* reply = encoding == Encoding::none ? client_->get(request) : client_->post(request, payload);
    // Without a bound Qt reads the whole body into the reply before the cap
    // below sees any of it.
    reply->setReadBufferSize(Request::kReadBufferBytes);

    // A QPromise can only be moved, so it is shared: the finished handler, and for a large answer
    // the worker flow, still need it after send has returned.
    auto promise = std::make_shared<QPromise<ApiResponse>>();
    QFuture<ApiResponse> future = promise->future();
    promise->start();

    struct Watch {
        // Set when the request is out or when the first headers arrive, whichever is seen first.
        bool requestSent = false;
        bool anyUploaded = false;
        std::optional<ApiFailureKind> timedOut;
        bool tooLarge = false;
        // Zero means that no timer is armed.
        Scheduler::TimerId timer = 0;
        // The body as it came, joined where it is decoded: appending each
        // piece to one array copied a large answer over and over, all on
        // the UI thread, as its pieces arrive together.
        QByteArrayList body;
        // Stays valid after the pieces are taken out of the list, as the choice between worker and
        // direct decoding is made after that.
        qint64 bodySize = 0;
    };
    auto watch = std::make_shared<Watch>();
    // Kept by reference in the handlers, so a scheduler given in the options must outlive the
    // calls made with it.
    Scheduler& scheduler = options_.scheduler ? *options_.scheduler : uiScheduler();
    // The timer does not belong to the reply and can fire after it is deleted; the pointer is null
    // by then and the callback returns.
    const QPointer<QNetworkReply> watched(reply);
    const auto limit = options_.timeout;
    // One quiet-time limit, re-armed on every sign of progress; what had
    // happened by then names the kind of time-out.
    const auto arm = [&scheduler, watch, watched, limit] {
        // The old timer goes before the new one is set, so one call never has two limits running.
        if (watch->timer) scheduler.cancel(watch->timer);
        watch->timer = scheduler.schedule(limit, [watch, watched] {
            watch->timer = 0;
            if (!watched || watch->timedOut) return;
            // The furthest stage reached decides: a request fully sent waits for the answer, one
            // with some bytes uploaded was still sending, and one with neither had not got past
            // connecting. The flag is set before abort(), because the finished handler that
            // abort() brings about reads it.
            watch->timedOut = watch->requestSent   ? ApiFailureKind::receiveTimeout
                              : watch->anyUploaded ? ApiFailureKind::sendTimeout
                                                   : ApiFailureKind::connectTimeout;
            watched->abort();
        });
    };
    // Armed before the first signal, so a connection that never comes about runs into the limit
    // too.
    arm();
    connect(reply, &QNetworkReply::requestSent, reply, [watch, arm] {
        watch->requestSent = true;
        arm();
    });
    connect(reply, &QNetworkReply::uploadProgress, reply, [watch, arm](qint64 sent, qint64) {
        // A report of zero bytes re-arms the timer but does not count as an upload begun.
        if (sent > 0) watch->anyUploaded = true;
        arm();
    });
    const qint64 maxBytes = options_.maxBytes;
    const auto refuse = [watch, watched] {
        // Both the declared length and the counted bytes lead here, and the first reason to end a
        // call stands: a call that has timed out is not renamed as too large.
        if (!watched || watch->tooLarge || watch->timedOut) return;
        watch->tooLarge = true;
        // What was gathered so far is of no use for a refused answer and is freed at once.
        watch->body.clear();
        watched->abort();
    };
    // A declared length over the cap ends the call before the body comes.
    connect(reply, &QNetworkReply::downloadProgress, reply, [arm, refuse, maxBytes](qint64, qint64 total) {
        // An unknown length comes as -1 and passes, which leaves the counting to drain. A cap of
        // zero or less switches the check off.
        if (maxBytes > 0 && total > maxBytes) return refuse();
        arm();
    });
    // Counted as it is read: the cap holds at the byte that passes it.
    const auto drain = [watch, watched, refuse, maxBytes] {
        while (watched && !watch->tooLarge && !watch->timedOut && watched->bytesAvailable() > 0) {
            // No more than is there: a read of exactly the piece the reply
            // holds takes it without a copy.
            QByteArray piece = watched->read(std::min(watched->bytesAvailable(), Request::kReadBufferBytes));
            // An empty read despite bytes being announced would otherwise keep this loop turning.
            if (piece.isEmpty()) break;
            // Tested before the piece is kept, and an answer of exactly the cap still passes: with
            // a cap of 100 and 90 bytes held, a piece of 10 is taken and one of 11 refused.
            if (maxBytes > 0 && watch->bodySize + piece.size() > maxBytes) return refuse();
            watch->bodySize += piece.size();
            watch->body.push_back(std::move(piece));
        }
    };
    connect(reply, &QNetworkReply::readyRead, reply, [drain, arm] {
        drain();
        arm();
    });
    connect(reply, &QNetworkReply::metaDataChanged, reply, [watch, arm] {
        // Headers of an answer prove that the request went out, so a later silence counts as a
        // receive time-out.
        watch->requestSent = true;
        arm();
    });

    // Matters for the answer alone; the request's summary above is made with this mark off.
    const bool paymentAnswer = path.starts_with("/user/order/checkout");
    // The client is the context here, not the reply. If it is destroyed first, the handler is
    // dropped together with the promise, and a QPromise destroyed unfinished cancels its future.
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, promise, watch, &scheduler, started, head, url, paymentAnswer, ticketText, drain, maxBytes] {
                // Deleted later, since the reply is still in the middle of emitting this signal.
                reply->deleteLater();
                if (watch->timer) scheduler.cancel(watch->timer);
                watch->timer = 0;
                // Taken before decoding, so the logged cost is the time of the exchange alone.
                const std::int64_t cost = started->elapsed();
                const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                // No status means that no HTTP answer arrived, which is kept apart from any
                // number.
                const std::optional<int> status =
                    statusValue.isValid() ? std::optional<int>(statusValue.toInt()) : std::nullopt;
                // Picks up bytes that came after the last readyRead. This can still pass the cap
                // and set tooLarge, so it has to run before the flags are read below. An aborted
                // reply is closed and is left alone.
                if (reply->isOpen()) drain();
                QByteArrayList pieces = std::exchange(watch->body, QByteArrayList());
                const auto responseHeaders = status ? reply->rawHeaderPairs() : QList<QPair<QByteArray, QByteArray>>{};
                const apilog::SummaryContext context{paymentAnswer, ticketText};

                std::optional<ApiFailureKind> failure;
                std::string clientMessage;
                // The order counts. The client's own reasons come first, because their abort()
                // also leaves an error on the reply. The status comes before Qt's error, as Qt
                // reports a 404 as an error too and the status says more.
                if (watch->tooLarge) {
                    failure = ApiFailureKind::tooLarge;
                    // A cap of whole mebibytes is written as such: 16777216 gives "16 MiB", while
                    // 1500000 gives "1500000 bytes".
                    clientMessage = "the answer is larger than " +
                                    (maxBytes % (1 << 20) == 0 ? std::to_string(maxBytes >> 20) + " MiB"
                                                               : std::to_string(maxBytes) + " bytes");
                } else if (watch->timedOut) {
                    failure = watch->timedOut;
                    clientMessage = "the server did not answer in time";
                } else if (status && (*status < 200 || *status >= 300)) {
                    failure = ApiFailureKind::badResponse;
                    clientMessage = "the server answered " + std::to_string(*status);
                } else if (reply->error() != QNetworkReply::NoError) {
                    failure = kindOf(reply->error());
                    clientMessage = withoutAddress(reply->errorString(), url);
                }

                // The answer read and summed up for the log: pure work on a
                // copy, so a large one is done on a worker.
                struct Decoded {
                    ApiJson body;
                    std::string summary = "null";
                };
                // A failure with a status, such as a 500, keeps its body for fromError and the
                // log. Without a status a failed call has no answer to read, and the summary stays
                // "null".
                const bool keepBody = status.has_value() || !failure;
                // Handed back shared: a future's result is copied out of it,
                // and a body of megabytes is moved on, never copied.
                auto decode = [pieces = std::move(pieces), type = reply->rawHeader("Content-Type"), context,
                               keepBody]() mutable {
                    // May run on a worker after the reply is deleted, which is why the content
                    // type was copied into the capture.
                    auto out = std::make_shared<Decoded>();
                    if (!keepBody) return out;
                    const QByteArray raw = joined(std::exchange(pieces, QByteArrayList()));
                    out->body = ApiResponse::decodeBody(raw, type);
                    // Summed up while the body is still here; complete moves it into the response
                    // before it writes the log line.
                    out->summary = apilog::dataSummary(out->body, context);
                    return out;
                };
                auto complete = [promise, failure, status, clientMessage, head, cost,
                                 responseHeaders](const std::shared_ptr<Decoded>& shared) {
                    Decoded& decoded = *shared;
                    ApiResponse response;
                    if (!failure) {
                        // A call that succeeded without reporting a status counts as 200.
                        response = ApiResponse::fromResponse(status.value_or(200), std::move(decoded.body));
                        const std::string headers = apilog::headersSummary(responseHeaders);
                        CommonPrint::log("[API][RES] " + head + " status=" + statusText(status) + " headers=" + headers +
                                         " body=" + decoded.summary);
                        diagnosticLog().info("API", "RES " + head + " status=" + statusText(status) +
                                                        " cost=" + std::to_string(cost) + "ms headers=" + headers +
                                                        " body=" + decoded.summary);
                    } else {
                        response = ApiResponse::fromError(*failure, status, decoded.body, clientMessage);
                        const std::string type = apiFailureKindName(*failure);
                        const std::string headers = status ? apilog::headersSummary(responseHeaders) : "{}";
                        CommonPrint::log("[API][ERR] " + head + " type=" + type + " status=" + statusText(status) +
                                             " message=" + clientMessage + " responseHeaders=" + headers +
                                             " responseBody=" + decoded.summary,
                                         LogLevel::warning);
                        diagnosticLog().warning("API", "ERR " + head + " type=" + type + " status=" + statusText(status) +
                                                           " cost=" + std::to_string(cost) + "ms message=" +
                                                           clientMessage + " responseHeaders=" + headers +
                                                           " responseBody=" + decoded.summary);
                    }
                    // The log lines are written first, so they stand ahead of anything the caller
                    // logs once the future ends.
                    promise->addResult(std::move(response));
                    promise->finish();
                };
                // Below 262144 bytes the future is already finished when this handler returns;
                // from that size on it finishes later, after the worker is done.
                if (watch->bodySize < kWorkerDecodeBytes) return complete(decode());
                detach(decodeOnWorker(this, std::move(decode), std::move(complete), promise), "ApiClient.decode");
            });
    return future;
}

}  // namespace tessarin
