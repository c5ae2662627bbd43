/*
 * Serves the panel over HTTP on the loopback address and lets a test steer its answers.
 * GuardedTcpServer bounds each connection's request size and idle time; the HTTP server then
 * passes a request to dispatch, which picks a queued or standing script, gets the response from
 * answerFor and sends it at once, after a delay, on releaseHeld or as an endless stream. Two
 * dynamic properties on the socket tie the guard to dispatch, send and stream. The constructor
 * loads keys and registers routes, and listen must succeed before url() names a usable port.
 * Sign-up handlers share codes_, where sendCode leaves what checkCode consumes.
 */
#include "panel_server.h"

#include "diagnostic_reader.h"

#include "panel_http.h"

#include "ecc_sender.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <iostream>

namespace tessarin::panel {

namespace {

constexpr qint64 kCodeLifetimeSeconds = 600;
// At 10000 entries answerFor drops the oldest 1000 before adding one, which leaves 9001. Trimming
// in blocks avoids shifting the vector on every request.
constexpr std::size_t kLogLimit = 10000;

bool plausibleEmail(const std::string& email) {
    const auto at = email.find('@');
    return at != std::string::npos && at > 0 && email.find('@', at + 1) == std::string::npos &&
           email.find('.', at) != std::string::npos && email.back() != '.' && email.size() <= 254 &&
           email.find_first_of(" \t\r\n<>\"") == std::string::npos;
}

// Bytes of the request now being read on a connection, and how many answers
// it waits for.
constexpr const char* kUnanswered = "tessarinUnanswered";
// Raised when an answer is parked or streamed and lowered by send; above zero, the idle timer
// restarts instead of dropping the connection.
constexpr const char* kAwaiting = "tessarinAwaiting";

// The connections the HTTP server reads, with the bounds it lacks: it keeps
// a request whole, body included, before any handler sees it, and keeps a
// connection it cannot parse open for ever. Each arrival is counted before
// that reader takes it (this reader is connected first); a request past the
// cap is answered 413 and the connection closed, and a quiet connection that
// waits for no answer is dropped.
class GuardedTcpServer final : public QTcpServer {
public:
    GuardedTcpServer(std::chrono::milliseconds idle, qint64 maxRequest, QObject* parent)
        : QTcpServer(parent), idle_(idle), maxRequest_(maxRequest) {}

protected:
    void incomingConnection(qintptr handle) override {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
        // Qt stops taking bytes from the system past this; the cap fires first.
        socket->setReadBufferSize(maxRequest_ + 64 * 1024);
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        QObject::connect(idle, &QTimer::timeout, socket, [socket, idle, limit = idle_] {
            if (socket->property(kAwaiting).toInt() > 0) return idle->start(limit);
            socket->abort();
            socket->deleteLater();
        });
        idle->start(idle_);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, idle, limit = idle_, cap = maxRequest_] {
            idle->start(limit);
            // bytesAvailable counts what the HTTP server has not read yet, and the property
            // carries what earlier arrivals brought: 1000 bytes and then 500 give 1500. This holds
            // as long as that reader empties the socket each time.
            const qint64 seen = socket->property(kUnanswered).toLongLong() + socket->bytesAvailable();
            socket->setProperty(kUnanswered, seen);
            if (seen <= cap) return;
            // Cuts every readyRead slot, this one and the HTTP server's, so the oversized request
            // is neither parsed further nor answered twice.
            QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
            socket->write("HTTP/1.1 413 Content Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        });
        // Must stay last: Qt calls slots in connection order, so the counter above sees the bytes
        // before the HTTP server's own reader takes them.
        addPendingConnection(socket);
    }

private:
    std::chrono::milliseconds idle_;
    qint64 maxRequest_;
};

std::string domainOf(const std::string& email) {
    std::string d = email.substr(email.find('@') + 1);
    for (char& c : d)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return d;
}

// A 480x180 banner (a diagonal blue-violet gradient with soft stripes) as a
// 24-bit BMP, which needs no image library to write.
QByteArray noticeBannerPicture() {
    constexpr int width = 480;
    constexpr int height = 180;
    // BMP rows must be multiples of four bytes. 480 * 3 = 1440 already is, so no padding is
    // written; a width not divisible by four would need it.
    constexpr int row = width * 3;
    constexpr int pixels = row * height;
    QByteArray bmp(54 + pixels, '\0');
    auto put = [&bmp](int at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) bmp[at + i] = char((value >> (8 * i)) & 0xFF);
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(2, std::uint32_t(bmp.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, width, 4);
    // A positive height stores the rows bottom-up, so y = 0 below is the bottom line of the
    // picture.
    put(22, height, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, pixels, 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double t = double(x + y) / (width + height);
            // Division truncates toward zero, so x - y from -23 to 23 gives 0 and the middle
            // stripe is 47 pixels wide, the others at most 24. An odd negative quotient leaves -1,
            // which is no stripe either.
            const bool stripe = ((x - y) / 24) % 2 == 0;
            const int lift = stripe ? 12 : 0;
            const int r = int(59 + (139 - 59) * t) + lift;
            const int g = int(130 + (92 - 130) * t) + lift;
            const int b = int(246 + (246 - 246) * t);
            const int at = 54 + y * row + x * 3;
            bmp[at] = char(std::min(b, 255));
            bmp[at + 1] = char(std::min(g, 255));
            bmp[at + 2] = char(std::min(r, 255));
        }
    return bmp;
}

}  // namespace

// store_ reads options_.dataDir because the parameter has been moved from by then; this relies on
// options_ being declared before store_ in the class.
PanelServer::PanelServer(PanelOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), store_(options_.dataDir) {
    if (!options_.console) options_.console = [](const std::string& line) { std::cout << line << std::endl; };
    loadKeys();
    addPassportRoutes();
    addUserRoutes();
    addOrderRoutes();
    addSupportRoutes();
    addContentRoutes();
    // The seeded popup notice's picture.
    images_[QStringLiteral("notice-banner.bmp")] = noticeBannerPicture();
    // Last, since a pattern added to routes_ after this is never handed to the HTTP server.
    registerRoutes();
}

PanelServer::~PanelServer() = default;

void PanelServer::loadKeys() {
    // The two halves work only as a pair, so if either is missing both are replaced.
    auto priv = store_.setting("config_private_key");
    auto point = store_.setting("config_public_point");
    if (!priv || !point) {
        // Development keys, made once per data folder and never committed.
        const ecc_sender::KeyPair pair = ecc_sender::generateKeyPair();
        store_.setSetting("config_private_key", pair.privateBase64);
        store_.setSetting("config_public_point", pair.publicPoint.toBase64().toStdString());
        priv = pair.privateBase64;
        point = pair.publicPoint.toBase64().toStdString();
    }
    privateKey_ = *priv;
    // The diagnostic exports' development recipient; the private half stays here.
    auto diagPem = store_.setting("diagnostic_private_key");
    // A stored key from which no public key can be derived counts as absent and is replaced as
    // well.
    if (!diagPem || diagnosticPublicBase64(*diagPem).empty()) {
        diagPem = generateDiagnosticKeyPair().privatePem;
        store_.setSetting("diagnostic_private_key", *diagPem);
    }
    diagnosticPrivateKey_ = *diagPem;
    publicPoint_ = QByteArray::fromBase64(QByteArray::fromStdString(*point));
}

// Has to run before url() or deploymentJson() is used, as both embed the port. The guard is bound
// only once it listens; on failure it is deleted and port_ keeps its value.
quint16 PanelServer::listen(quint16 port) {
    auto* tcp = new GuardedTcpServer(options_.idle, options_.maxRequestBytes, &server_);
    if (!tcp->listen(QHostAddress::LocalHost, port)) {
        delete tcp;
        return 0;
    }
    server_.bind(tcp);
    port_ = tcp->serverPort();
    return port_;
}

QString PanelServer::url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

std::string PanelServer::deploymentJson() const {
    const std::string base = url().toStdString();
    const Json file = {{"appConfigUrls", Json::array({base + "/web-config.json"})},
                       {"appConfigPrivateKey", privateKey_},
                       {"diagnosticRecipientKey", diagnosticPublicBase64(diagnosticPrivateKey_)},
                       {"ipCheckUrls", Json::array({base + "/ip/check"})},
                       {"ipLocationUrl", base + "/json"},
                       {"imageHost", base},
                       {"captchaScriptHost", base}};
    return file.dump(2) + "\n";
}

// Scripts are found by the route as registered, so one with a placeholder is named by its pattern,
// not by a concrete path. A name that matches no route is accepted and has no effect.
void PanelServer::script(const QString& path, RouteScript value) { scripts_[path] = std::move(value); }
void PanelServer::unscript(const QString& path) { scripts_.erase(path); }
void PanelServer::enqueue(const QString& path, RouteScript value) { queued_[path].push_back(std::move(value)); }

int PanelServer::queuedCount(const QString& path) const {
    auto it = queued_.find(path);
    return it == queued_.end() ? 0 : int(it->second.size());
}

int PanelServer::heldCount(const QString& path) const {
    auto it = held_.find(path);
    return it == held_.end() ? 0 : int(it->second.size());
}

void PanelServer::releaseHeld(const QString& path) {
    auto it = held_.find(path);
    if (it == held_.end()) return;
    // Taken out of the map before anything is written, so an answer held meanwhile starts a new
    // list rather than changing the one being walked.
    std::vector<Pending> released = std::move(it->second);
    held_.erase(it);
    // A delay set along with hold starts counting here, at release.
    for (Pending& pending : released) sendLater(std::move(pending));
}

void PanelServer::sendLater(Pending pending) {
    if (pending.delayMs <= 0) return send(pending);
    QTimer::singleShot(pending.delayMs, this, [pending] { send(pending); });
}

void PanelServer::send(const Pending& pending) {
    // The client may have gone while the answer waited: its socket is gone
    // or closing, and nothing is written.
    if (!pending.socket || pending.socket->state() != QAbstractSocket::ConnectedState) return;
    // Lets the idle timer drop the connection again once no other answer is pending on it.
    pending.socket->setProperty(kAwaiting, std::max(0, pending.socket->property(kAwaiting).toInt() - 1));
    pending.response->write(std::move(*pending.responder));
}

// Raises kAwaiting and never lowers it, so the idle timer spares a client that only reads.
void PanelServer::stream(QTcpSocket* socket, std::shared_ptr<QHttpServerResponder> responder) {
    // Written by hand: the server's own writer wants the whole body first.
    socket->setProperty(kAwaiting, socket->property(kAwaiting).toInt() + 1);
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
    const auto chunk = [socket](const QByteArray& piece) {
        // A chunk is its size in hex, then the bytes: 26 bytes go out under 1a. An empty piece
        // would be written as size 0, which ends a chunked body, so none may be passed.
        socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
    };
    chunk(R"({"status":"success","message":"操作成功","data":[)");
    // Built once and shared by all streams. Each entry ends in a comma, so blocks can follow each
    // other inside the still open data array.
    static const QByteArray notices = [] {
        QByteArray out;
        const QByteArray one = R"({"title":"公告","content":")" + QByteArray(1000, 'x') + R"(","show":1,"tags":[]},)";
        while (out.size() < 64 * 1024) out += one;
        return out;
    }();
    // Only as fast as the client reads: what waits here is this process's
    // memory too when the client runs in it.
    const auto more = [this, socket, chunk] {
        // Refills while fewer than two blocks are unsent, so under three blocks wait at a time,
        // chunk framing aside.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 2 * notices.size()) {
            chunk(notices);
            streamed_ += notices.size();
        }
    };
    // bytesWritten fires as the client takes data and tops the buffer up again. The lambda also
    // keeps the responder alive until the socket is destroyed.
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [more, responder](qint64) { more(); });
    more();
}

void PanelServer::add(const QString& route, const char* method, Handler handler) {
    routes_[route][QByteArray(method)] = std::move(handler);
}

void PanelServer::registerRoutes() {
    for (const auto& [route, methods] : routes_) {
        const QString key = route;
        // The HTTP server matches a handler's parameters to the pattern, so one placeholder needs
        // a QString argument; its value is ignored, as dispatch works with the pattern. No method
        // is given, so unsupported ones still reach answerFor and its 405.
        if (route.count(QStringLiteral("<arg>")) == 1) {
            server_.route(route, [this, key](const QString&, const QHttpServerRequest& request,
                                             QHttpServerResponder&& responder) {
                dispatch(key, request, std::move(responder));
            });
        } else {
            server_.route(route, [this, key](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                dispatch(key, request, std::move(responder));
            });
        }
    }
}

void PanelServer::dispatch(const QString& route, const QHttpServerRequest& request,
                           QHttpServerResponder&& responder) {
    QTcpSocket* socket = responder.socket();
    if (socket) socket->setProperty(kUnanswered, 0);  // this request is whole; the next one counts afresh
    // A handler may set this during answerFor, and it is read right after; a value left from the
    // previous request would delay this one.
    handlerDelayMs_ = 0;
    // A queued answer is used once, before the route's standing script.
    const RouteScript* scripted = nullptr;
    std::optional<RouteScript> once;
    if (auto queued = queued_.find(route); queued != queued_.end() && !queued->second.empty()) {
        // Moved out before pop_front destroys it; scripted points into once, which lives to the
        // end of this function.
        once = std::move(queued->second.front());
        queued->second.pop_front();
        scripted = &*once;
    } else if (auto it = scripts_.find(route); it != scripts_.end()) {
        scripted = &it->second;
    }
    // endless outranks the script's other fields. The route's handler still runs, with its side
    // effects, and its response is thrown away.
    if (scripted && scripted->endless) {
        (void)answerFor(route, request, nullptr);  // logged like any other request
        if (socket) stream(socket, std::make_shared<QHttpServerResponder>(std::move(responder)));
        return;
    }
    QHttpServerResponse response = answerFor(route, request, scripted);
    // The delays add up: 200 ms scripted and 300 ms from the handler make 500.
    const int delay = (scripted ? scripted->delayMs : 0) + handlerDelayMs_;
    const bool hold = scripted && scripted->hold;
    if (delay <= 0 && !hold) return response.write(std::move(responder));
    Pending pending{socket, std::make_shared<QHttpServerResponder>(std::move(responder)),
                    std::make_shared<QHttpServerResponse>(std::move(response)), delay};
    if (socket) socket->setProperty(kAwaiting, socket->property(kAwaiting).toInt() + 1);
    if (hold) return held_[route].push_back(std::move(pending));
    sendLater(std::move(pending));
}

// Logs the request before anything can refuse it, then takes the answer from a scripted body or
// from the route's handler. With a scripted body the handler does not run, so it changes nothing
// in the store.
QHttpServerResponse PanelServer::answerFor(const QString& route, const QHttpServerRequest& request,
                                           const RouteScript* scripted) {
    static const std::map<QHttpServerRequest::Method, QByteArray> names{
        {QHttpServerRequest::Method::Get, "GET"},       {QHttpServerRequest::Method::Post, "POST"},
        {QHttpServerRequest::Method::Put, "PUT"},       {QHttpServerRequest::Method::Delete, "DELETE"},
        {QHttpServerRequest::Method::Head, "HEAD"},     {QHttpServerRequest::Method::Options, "OPTIONS"},
        {QHttpServerRequest::Method::Patch, "PATCH"}};
    const auto name = names.find(request.method());
    const QByteArray method = name == names.end() ? QByteArray("OTHER") : name->second;
    // A long local run keeps only the recent requests.
    if (log_.size() >= kLogLimit) log_.erase(log_.begin(), log_.begin() + kLogLimit / 10);
    log_.push_back({method, request.url().path(QUrl::FullyEncoded).toUtf8(),
                    request.url().query(QUrl::FullyEncoded).toUtf8(), header(request, "Content-Type"),
                    request.body(), header(request, "Authorization")});

    QHttpServerResponse response = [&]() -> QHttpServerResponse {
        if (scripted && scripted->body)
            return textAnswer(scripted->contentType, *scripted->body, scripted->status.value_or(200));
        const auto& methods = routes_[route];
        auto handler = methods.find(method);
        if (handler == methods.end()) return failure(405, "请求方法不支持");
        try {
            return handler->second(request);
        } catch (const PanelRefusal& refusal) {
            // A refusal carries the status and text meant for the client; other exceptions go to
            // the console and the client sees a general 500.
            return failure(refusal.status(), refusal.what());
        } catch (const std::exception& error) {
            options_.console(std::string("tessarinPanel: ") + method.toStdString() + " " +
                             route.toStdString() + " failed: " + error.what());
            return failure(500, "服务器内部错误");
        }
    }();
    if (scripted && scripted->status && !scripted->body) {
        // The route's own answer under another status, with the headers it sets.
        QHttpServerResponse restated = textAnswer(response.mimeType(), response.data(), *scripted->status);
        // Of the handler's extra headers only these survive the rebuild; a new one has to be
        // listed here to outlast a scripted status.
        for (const QByteArray& name : {QByteArrayLiteral("subscription-userinfo"), QByteArrayLiteral("content-disposition"),
                                      QByteArrayLiteral("profile-update-interval"),
                                      QByteArrayLiteral("Access-Control-Allow-Origin")})
            for (const QByteArray& value : response.headers(name)) restated.addHeader(name, value);
        response = std::move(restated);
    }

    return response;
}

// Handlers call this before reading the body, so a request without a valid session gets 403 even
// if its fields are wrong too.
std::int64_t PanelServer::userOf(const QHttpServerRequest& request) {
    const auto user = store_.userForAuth(header(request, "Authorization").toStdString());
    if (!user) throw PanelRefusal(403, "未登录或登陆已过期");
    return *user;
}

void PanelServer::checkCaptcha(const QHttpServerRequest&, const Json& body) {
    if (!options_.captcha) return;
    // Read as optional, so a missing token gets the captcha message below. The map holds each
    // token's expiry in seconds.
    const std::string token = textField(body, "recaptcha_data", "人机验证", false);
    auto it = captchaTokens_.find(token);
    if (token.empty() || it == captchaTokens_.end() || it->second < QDateTime::currentSecsSinceEpoch())
        throw PanelRefusal(422, "人机验证失败，请重试");
    captchaTokens_.erase(it);  // one use only
}

void PanelServer::sendCode(const std::string& email, const std::string& scene) {
    // Gives six digits, 100000 to 999999: a random value of 0xabc (2748) gives 102748.
    const std::string code = std::to_string(100000 + std::stoi(randomHex(3), nullptr, 16) % 900000);
    // One code per address: a new one replaces the old, whatever its scene. The key is the address
    // as typed, so checkCode needs the same letter case.
    codes_[email] = {code, scene, QDateTime::currentSecsSinceEpoch() + kCodeLifetimeSeconds};
    options_.console("email code for " + email + " (" + scene + "): " + code);
}

// All failures share one message. The scene must match, so a code sent for registration cannot
// reset a password. A match uses the code up; a mismatch leaves it in place.
void PanelServer::checkCode(const std::string& email, const std::string& code, const std::string& scene) {
    auto it = codes_.find(email);
    if (code.empty() || it == codes_.end() || it->second.scene != scene || it->second.code != code ||
        it->second.expiresAt < QDateTime::currentSecsSinceEpoch())
        throw PanelRefusal(422, "邮箱验证码有误");
    codes_.erase(it);
}

void PanelServer::addPassportRoutes() {
    add("/guest/comm/config", "GET", [this](const QHttpServerRequest&) {
        Json domains = options_.emailDomains.empty() ? Json(0) : Json(options_.emailDomains);
        return success({{"is_recaptcha", options_.captcha ? 1 : 0},
                        {"recaptcha_site_key", options_.captcha ? "tessarin-local-site-key" : ""},
                        {"email_whitelist_suffix", domains},
                        {"is_invite_force", options_.inviteForce ? 1 : 0},
                        {"is_email_verify", 1},
                        {"app_description", "Tessarin 本地面板"},
                        {"app_url", url().toStdString()}});
    });
    add("/passport/auth/login", "POST", [this](const QHttpServerRequest& request) {
        const Json body = bodyOf(request);
        const Login login = store_.login(textField(body, "email", "邮箱"), textField(body, "password", "密码"));
        return success({{"token", login.token}, {"auth_data", login.authData}, {"is_admin", 0}});
    });
    add("/passport/comm/sendEmailVerify", "POST", [this](const QHttpServerRequest& request) {
        const Json body = bodyOf(request);
        const std::string email = textField(body, "email", "邮箱");
        if (!plausibleEmail(email)) throw PanelRefusal(422, "邮箱格式不正确");
        // Before the account lookups, so a request they refuse has still spent its captcha token.
        checkCaptcha(request, body);
        // Anything other than forget_password, an absent scene included, is treated as register.
        const std::string scene = textField(body, "scene", "场景", false) == "forget_password" ? "forget_password"
                                                                                             : "register";
        if (scene == "register") {
            if (store_.emailExists(email)) throw PanelRefusal(422, "该邮箱已被注册");
            if (!options_.emailDomains.empty() &&
                std::find(options_.emailDomains.begin(), options_.emailDomains.end(), domainOf(email)) ==
                    options_.emailDomains.end())
                throw PanelRefusal(422, "不支持该邮箱后缀");
        } else if (!store_.emailExists(email)) {
            throw PanelRefusal(422, "该邮箱未注册");
        }
        sendCode(email, scene);
        return success(true);
    });
    add("/passport/auth/register", "POST", [this](const QHttpServerRequest& request) {
        const Json body = bodyOf(request);
        const std::string email = textField(body, "email", "邮箱");
        const std::string password = textField(body, "password", "密码");
        const std::string invite = textField(body, "invite_code", "邀请码", false);
        if (!plausibleEmail(email)) throw PanelRefusal(422, "邮箱格式不正确");
        if (password.size() < 8) throw PanelRefusal(422, "密码长度至少为 8 位");
        if (!options_.emailDomains.empty() &&
            std::find(options_.emailDomains.begin(), options_.emailDomains.end(), domainOf(email)) ==
                options_.emailDomains.end())
            throw PanelRefusal(422, "不支持该邮箱后缀");
        if (options_.inviteForce && invite.empty()) throw PanelRefusal(422, "必须使用邀请码才可以注册");
        // The one-use items are checked last, so a short password or missing invitation costs
        // neither. The code is gone before registerAccount runs, and a refusal there means asking
        // for a new one.
        checkCaptcha(request, body);
        checkCode(email, textField(body, "email_code", "邮箱验证码", false), "register");
        const Login login = store_.registerAccount(email, password, invite);
        options_.console("registered " + email + " with the trial plan");
        return success({{"token", login.token}, {"auth_data", login.authData}, {"is_admin", 0}});
    });
    add("/passport/auth/forget", "POST", [this](const QHttpServerRequest& request) {
        const Json body = bodyOf(request);
        const std::string email = textField(body, "email", "邮箱");
        const std::string password = textField(body, "password", "密码");
        if (password.size() < 8) throw PanelRefusal(422, "密码长度至少为 8 位");
        // Stands in for a format check: a forget_password code exists only for an address that
        // passed it in sendEmailVerify and had an account.
        checkCode(email, textField(body, "email_code", "邮箱验证码"), "forget_password");
        store_.resetPassword(email, password);
        return success(true);
    });
}

}  // namespace tessarin::panel
