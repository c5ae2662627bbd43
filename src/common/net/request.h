#pragma once

// The application's own HTTP traffic: the per-request proxy rule, the two
// clients (browser-like default, subscription) and the downloads on them.

#include "common/scheduler.h"

#include <QByteArray>
#include <QException>
#include <QFuture>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QNetworkReply;

namespace tessarin {

// What the proxy rule needs of the application state, copied in by a
// listener on the UI thread so lookups on Qt's network threads never touch
// the container.
struct ProxySnapshot {
    bool started = false;
    bool suspended = false;
    int mixedPort = 7890;
    bool operator==(const ProxySnapshot&) const = default;
};

// "DIRECT" or "PROXY localhost:<port>" for a request to the URL. Only the
// literal 127.0.0.1 always goes direct (the helper and core live there);
// "localhost" follows the state like any other host.
[[nodiscard]] QString proxyDirective(const QUrl& url, const ProxySnapshot& snapshot);

// The application-wide proxy factory: every request asks it, and it answers
// from the current snapshot.
class ProxyRuleFactory final : public QNetworkProxyFactory {
public:
    void setSnapshot(const ProxySnapshot& snapshot);
    [[nodiscard]] ProxySnapshot snapshot() const;
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;

    // Installs the rule for the process once and gives it back; later calls
    // give the same one. Every client made afterwards follows it; ours also
    // for "localhost", which Qt's application-wide lookup always sends direct.
    static ProxyRuleFactory& install();
    // The installed rule; null before install().
    [[nodiscard]] static ProxyRuleFactory* installed();

private:
    mutable std::mutex mutex_;
    ProxySnapshot snapshot_;
};

// A failed request. The message never holds a secret of the address.
class RequestError : public QException {
public:
    enum class Kind {
        unsafeAddress,  // not http or https: refused before anything is sent
        badStatus,      // the server answered 4xx/5xx
        unknown,        // the client could not say what went wrong
        stalled,        // no progress for the stall limit
        timedOut,       // the whole transfer took longer than allowed
        tooLarge,       // the body passed the size cap
        cancelled,
        network,        // connection, TLS, protocol: the client's own text
    };
    RequestError(Kind kind, std::string message, int status = 0)
        : kind_(kind), status_(status), message_(std::move(message)) {}
    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] int status() const { return status_; }
    const char* what() const noexcept override { return message_.c_str(); }
    void raise() const override { throw *this; }
    RequestError* clone() const override { return new RequestError(*this); }

private:
    Kind kind_;
    int status_;
    std::string message_;
};

// Cancels the requests handed to it: the owner cancels, every tracked reply
// still running is aborted, and replies tracked later are aborted at once.
// UI thread only.
class CancelToken final {
public:
    void cancel();
    [[nodiscard]] bool isCancelled() const { return cancelled_; }
    void track(QNetworkReply* reply);

private:
    bool cancelled_ = false;
    std::vector<QPointer<QNetworkReply>> replies_;
};

struct HttpResponse {
    int status = 0;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The value of a header by name, case ignored; Qt joins repeats with ", ".
    [[nodiscard]] std::optional<QByteArray> header(const QByteArray& name) const;
    [[nodiscard]] int headerCount(const QByteArray& name) const;
};

// A client that writes the "http_request" traces of every request it
// creates, and for the subscription client sets the user agent of the
// moment on each request. A request with CR, LF or NUL in a header name or
// value is never sent: its reply fails with ProtocolInvalidOperationError
// and a text naming the header.
class TracingAccessManager final : public QNetworkAccessManager {
    Q_OBJECT
public:
    // A fixed user agent, or one read for every request (which wins).
    TracingAccessManager(std::string tag, std::string fixedUserAgent, std::function<std::string()> userAgent,
                         QObject* parent = nullptr);
    [[nodiscard]] const std::string& tag() const { return tag_; }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;

private:
    std::string tag_;
    std::string fixedUserAgent_;
    std::function<std::string()> userAgent_;
};

class Request final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kBrowserUserAgent =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/120.0.0.0 Safari/537.36";

    // What the reply may hold unread at a time: Qt stops reading from the
    // socket while this much waits, so a body is never buffered whole.
    static constexpr qint64 kReadBufferBytes = 256 * 1024;

    // Takes a body piece by piece as it arrives, in order; false stops the
    // transfer (the piece could not be kept). UI thread.
    using BodySink = std::function<bool(const QByteArray& piece)>;

    struct Limits {
        // Quiet time after which a transfer is dropped; a hanging server
        // would otherwise hold the automatic updates for ever.
        std::chrono::milliseconds stall{60'000};
        // The whole transfer; none when unset.
        std::optional<std::chrono::milliseconds> total;
        // A larger body is refused the moment it passes this many bytes,
        // with or without a declared length; none when 0.
        qint64 maxBytes = 0;
    };

    struct Options {
        // The effective user agent, read for every subscription request.
        std::function<std::string()> subscriptionUserAgent;
        // Where the limits are timed; the UI loop's when null.
        Scheduler* scheduler = nullptr;
    };

    explicit Request(Options options, QObject* parent = nullptr);
    ~Request() override;

    // Refuses anything but an absolute http or https address.
    static void checkFetchable(const QUrl& url);

    [[nodiscard]] QNetworkAccessManager& defaultClient() { return defaultClient_; }
    [[nodiscard]] QNetworkAccessManager& subscriptionClient() { return subscriptionClient_; }

    // GET on a client with the limits; fails with RequestError. A cancelled
    // token ends it with Kind::cancelled. With a sink the body goes there as
    // it arrives and the response's body stays empty.
    [[nodiscard]] QFuture<HttpResponse> get(QNetworkAccessManager& client, const QString& address,
                                            const Limits& limits, const std::shared_ptr<CancelToken>& token = {},
                                            BodySink sink = {});
    // The profile download: 4xx/5xx give the localized network text, an
    // unknown failure the localized unknown one, everything else its own
    // kind and text (address redacted). Logs each failure, masked.
    [[nodiscard]] QFuture<HttpResponse> getFileResponseForUrl(const QString& address, const Limits& limits,
                                                              BodySink sink = {});
    [[nodiscard]] QFuture<HttpResponse> getFileResponseForUrl(const QString& address) {
        return getFileResponseForUrl(address, Limits{});
    }
    // A text, errors passed on as they are; a cancelled token ends it with
    // Kind::cancelled.
    [[nodiscard]] QFuture<QString> getTextResponseForUrl(const QString& address,
                                                         const std::shared_ptr<CancelToken>& token = {});
    // None until the service module gives its own check.
    [[nodiscard]] static std::optional<std::string> checkForUpdate() { return std::nullopt; }

private:
    Options options_;
    TracingAccessManager defaultClient_;
    TracingAccessManager subscriptionClient_;
};

}  // namespace tessarin
