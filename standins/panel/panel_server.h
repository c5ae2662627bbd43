#pragma once

#include "panel_store.h"
#include "panel_subscription.h"

#include <QByteArray>
#include <QHttpServer>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QString>

#include <chrono>
#include <functional>
#include <deque>
#include <map>
#include <utility>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessarin::panel {

struct PanelOptions {
    std::string dataDir;
    // Sign-up switches: a captcha before codes and registration, a required
    // invitation code, and the e-mail domains accepted (empty: any).
    bool captcha = false;
    bool inviteForce = false;
    std::vector<std::string> emailDomains;
    // When set, every subscription answers these bytes instead of the
    // generated one: a large profile measured through the signed-in client.
    std::shared_ptr<const QByteArray> subscriptionBody;
    // Where registration codes and other notes for the person running the
    // panel go (the console by default).
    std::function<void(const std::string&)> console;
    // A connection quiet this long is dropped, unless it waits for a held
    // or delayed answer; so is one whose request passes the size cap.
    std::chrono::milliseconds idle{30'000};
    qint64 maxRequestBytes = qint64(16) << 20;
};

// One request as it arrived, for tests.
struct LoggedRequest {
    QByteArray method;
    QByteArray path;   // as sent, still percent-encoded
    QByteArray query;  // as sent, without "?"
    QByteArray contentType;
    QByteArray body;
    QByteArray authorization;
};

// What a test makes a route answer instead of, or on top of, its own answer.
struct RouteScript {
    std::optional<int> status;     // with body: replaces the whole answer
    std::optional<QByteArray> body;
    QByteArray contentType = "application/json";
    int delayMs = 0;               // the answer leaves this much later
    bool hold = false;             // the answer waits for releaseHeld()
    // A 200 JSON answer that never ends: a notice list whose entries keep
    // coming, chunked, as fast as the client takes them.
    bool endless = false;
};

// The stand-in for the service's backend on 127.0.0.1: the panel's user
// endpoints with the {"status","message","data"} envelope, payment pages,
// the enciphered remote configuration, subscriptions and the small outside
// services the client uses (captcha script, IP lookups, image upload).
//
// Test API, in process (the server runs on the test's event loop):
//   listen(0) and url()           start on a free port and name it
//   requests(), clearRequests()   every request (the last 10000): method,
//                                 raw path, query, content type, body and
//                                 Authorization
//   script(path, RouteScript)     change one route's status/body, delay it
//                                 or hold it; path is the route without the
//                                 query ("/user/info", "/web-config.json")
//   unscript(path)                back to the route's own answer
//   enqueue(path, RouteScript)    one answer for the route's next request;
//                                 queued answers are used in order, each
//                                 once, before any standing script
//   queuedCount(path)             queued answers not yet used
//   heldCount(path), releaseHeld(path)  the answers a hold keeps back
//   store(), keys()               the state behind the endpoints
class PanelServer final : public QObject {
    Q_OBJECT
public:
    explicit PanelServer(PanelOptions options, QObject* parent = nullptr);
    ~PanelServer() override;
    PanelServer(const PanelServer&) = delete;
    PanelServer& operator=(const PanelServer&) = delete;

    // Listens on 127.0.0.1; port 0 picks one. Returns the port, 0 on failure.
    quint16 listen(quint16 port);
    QString url() const;

    const std::vector<LoggedRequest>& requests() const { return log_; }
    // Body bytes the endless answers have written so far.
    qint64 streamedBytes() const { return streamed_; }
    void clearRequests() { log_.clear(); }
    void script(const QString& path, RouteScript script);
    void unscript(const QString& path);
    void enqueue(const QString& path, RouteScript script);
    int queuedCount(const QString& path) const;
    int heldCount(const QString& path) const;
    void releaseHeld(const QString& path);

    PanelStore& store() { return store_; }
    const ProxyListeners& proxies() const { return proxies_; }
    // Base64 of the development private key that opens "/web-config.json".
    std::string privateKey() const { return privateKey_; }
    // PEM of the development key that diagnostic exports are encrypted to.
    std::string diagnosticPrivateKey() const { return diagnosticPrivateKey_; }
    // The deployment file a local client run uses against this panel.
    std::string deploymentJson() const;

private:
    using Handler = std::function<QHttpServerResponse(const QHttpServerRequest&)>;
    void add(const QString& route, const char* method, Handler handler);
    void registerRoutes();
    QHttpServerResponse answerFor(const QString& route, const QHttpServerRequest& request,
                                  const RouteScript* scripted);
    void dispatch(const QString& route, const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void addPassportRoutes();
    void addUserRoutes();
    void addOrderRoutes();
    void addSupportRoutes();
    void addContentRoutes();
    void loadKeys();
    std::int64_t userOf(const QHttpServerRequest& request);
    void sendCode(const std::string& email, const std::string& scene);
    void checkCode(const std::string& email, const std::string& code, const std::string& scene);
    void checkCaptcha(const QHttpServerRequest& request, const Json& body);
    QByteArray webConfig(const QByteArray& form);

    PanelOptions options_;
    PanelStore store_;
    ProxyListeners proxies_;
    QHttpServer server_;
    quint16 port_ = 0;
    std::string privateKey_;
    std::string diagnosticPrivateKey_;
    QByteArray publicPoint_;
    // The remote configuration as served, by form and address: like the
    // object store the service publishes it to, each form is enciphered once
    // and then served as the same bytes.
    std::map<std::pair<QByteArray, QString>, QByteArray> webConfigs_;
    std::vector<LoggedRequest> log_;
    std::map<QString, RouteScript> scripts_;
    std::map<QString, std::deque<RouteScript>> queued_;
    // An answer that leaves later. It is written only while its connection
    // is still open: a client may go away while it waits.
    struct Pending {
        QPointer<QTcpSocket> socket;
        std::shared_ptr<QHttpServerResponder> responder;
        std::shared_ptr<QHttpServerResponse> response;
        int delayMs = 0;
    };
    void sendLater(Pending pending);
    static void send(const Pending& pending);
    void stream(QTcpSocket* socket, std::shared_ptr<QHttpServerResponder> responder);
    std::map<QString, std::vector<Pending>> held_;
    // Routes by pattern, then method.
    std::map<QString, std::map<QByteArray, Handler>> routes_;
    // A handler's own delay for its answer (the slow subscription mirror).
    int handlerDelayMs_ = 0;
    qint64 streamed_ = 0;
    struct Code {
        std::string code;
        std::string scene;
        qint64 expiresAt;
    };
    std::map<std::string, Code> codes_;
    std::map<std::string, qint64> captchaTokens_;
    std::map<QString, QByteArray> images_;
};

}  // namespace tessarin::panel
