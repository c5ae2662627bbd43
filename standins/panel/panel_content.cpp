// What the panel serves besides its API: the remote configuration, payment
// pages, subscriptions, and the small outside services (captcha script, IP
// lookups, image upload) the client reaches.
#include "panel_http.h"
#include "panel_server.h"

#include "ecc_sender.h"

#include <QDateTime>
#include <QUuid>

namespace tessarin::panel {

namespace {

constexpr int kSlowMirrorMs = 1500;
// A captcha token's life from its issue, five minutes.
constexpr qint64 kCaptchaLifetimeSeconds = 300;
// Enough for the start-up script's largest profile (100,000 proxies) with
// room to spare; a bound still, since the whole answer is built in memory.
constexpr int kMaxExtraProxies = 200000;
// Measured on the decoded image, not on its Base64 text or the whole request.
constexpr qsizetype kMaxImageBytes = 8 * 1024 * 1024;
// The exact length of each successful geodata answer.
constexpr qsizetype kGeoDataBytes = 4096;

// The title is escaped here, but body goes in as markup, so callers must escape any text they
// place in it.
QByteArray html(const QString& title, const QString& body) {
    return (QStringLiteral("<!doctype html><html lang=\"zh\"><head><meta charset=\"utf-8\"><title>") +
            title.toHtmlEscaped() +
            QStringLiteral("</title><style>body{font-family:sans-serif;max-width:32em;margin:3em auto;padding:0 1em}"
                           "button{font-size:1.1em;padding:.6em 2em;border-radius:2em;border:0;background:#3b5bdb;"
                           "color:#fff;cursor:pointer}dt{color:#666}dd{margin:0 0 .8em}</style></head><body>") +
            body + QStringLiteral("</body></html>"))
        .toUtf8();
}

QString money(std::int64_t cents) {
    // Whole-number arithmetic keeps the amount exact, and the second part is padded to two digits:
    // 1599 gives ¥15.99 and 1505 gives ¥15.05.
    return QStringLiteral("¥%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
}

// The image part of an upload: a multipart field "image" (file bytes, or
// Base64 text) or a form field of that name.
QByteArray uploadedImage(const QHttpServerRequest& request) {
    const QByteArray type = header(request, "Content-Type");
    const QByteArray body = request.body();
    const int b = type.indexOf("boundary=");
    // Without a boundary the body is not multipart, so the field is read as Base64 text through
    // bodyOf. A missing field gives empty bytes, which the upload route refuses.
    if (b < 0) return QByteArray::fromBase64(bodyOf(request).value("image", std::string()).c_str());
    // In the body each delimiter is the header's boundary with two dashes in front. The 9 skips
    // "boundary=" itself; for a quoted value, 10 also skips the opening quote and chopped(1) drops
    // the closing one.
    QByteArray boundary = "--" + type.mid(b + 9).trimmed();
    if (boundary.endsWith('"')) boundary = "--" + type.mid(b + 10).trimmed().chopped(1);
    for (qsizetype at = body.indexOf(boundary); at >= 0;) {
        // A part is what lies between two delimiters, so the search ends at the last one, which
        // has no partner. Each delimiter that closes a part also opens the next.
        const qsizetype next = body.indexOf(boundary, at + boundary.size());
        if (next < 0) break;
        const QByteArray part = body.mid(at + boundary.size(), next - at - boundary.size());
        // The first empty line separates the part's headers from its content. The same bytes later
        // on, inside a binary file, do no harm because indexOf stops at the first.
        const qsizetype split = part.indexOf("\r\n\r\n");
        if (split > 0 && part.left(split).contains("name=\"image\"")) {
            QByteArray content = part.mid(split + 4);
            // The line break before a delimiter belongs to the delimiter, not to the file. Just
            // one is removed, since the file may end in a line break of its own.
            if (content.endsWith("\r\n")) content.chop(2);
            if (!part.left(split).contains("filename=")) content = QByteArray::fromBase64(content);
            return content;
        }
        at = next;
    }
    return {};
}

}  // namespace

QByteArray PanelServer::webConfig(const QByteArray& form) {
    // The cache is keyed by form and address, so a form is built once and then repeated byte for
    // byte, while a changed address gets a new document. served refers to the map's entry, so
    // assigning to it fills the cache.
    QByteArray& served = webConfigs_[{form, url()}];
    if (!served.isEmpty()) return served;
    const std::string base = url().toStdString();
    // imgbbApiKey has to equal the key that the /1/upload route compares with, or uploads made
    // with this configuration get a 400.
    const Json document = {
        {"domain", Json::array({base})},
        {"version", {{"windows", "0.1.0"}, {"macos", "0.1.0"}, {"android", "0.1.0"}}},
        {"minSupportedVersion", "0.0.1"},
        {"download", base + "/download"},
        {"notes", "本地面板提供的测试版本说明。"},
        {"imgbbApiKey", "tessarin-local-image-key"},
        {"website", base + "/"},
        // The site's own address: the client adds the registration path and the code.
        {"invitationWebsite", base},
        {"customerServiceType", "crisp"},
        {"customerServiceToken", "tessarin-local-site"},
        {"latencyReductionPct", "20"},
        {"minLatencyThresholdMs", 30},
        {"userAgents", Json::array({Json{{"label", "Tessarin"}, {"value", "Tessarin/0.1.0"}},
                                    Json{{"label", "浏览器"}, {"value", "Mozilla/5.0"}}})},
        {"crisp_id", "tessarin-local-site"},
        {"logo", base + "/logo.png"}};
    const std::string plain = document.dump();
    if (form == "plain") {
        served = QByteArray::fromStdString(plain);
    } else if (form == "base64") {
        served = QByteArray::fromStdString(plain).toBase64();
    } else if (form == "field") {
        // The outer document is what a client that cannot open the field uses.
        const Json outer = {{"notes", "outer"}, {"encrypted", ecc_sender::encrypt(plain, publicPoint_)}};
        // Only the inner field is sealed; the outer document is plain JSON under Base64, readable
        // without any key.
        served = QByteArray::fromStdString(outer.dump()).toBase64();
    } else {
        // Both "sealed" and an empty form, a request that names none, end here, each with its own
        // cache entry.
        served = QByteArray::fromStdString(ecc_sender::encrypt(plain, publicPoint_));
    }
    return served;
}

// Many of the handlers capture this, so the server object must outlive the routes registered here.
void PanelServer::addContentRoutes() {
    add("/web-config.json", "GET", [this](const QHttpServerRequest& r) {
        const std::string form = queryValue(r, QStringLiteral("form"));
        // Refusing other names also keeps the webConfig cache to five forms for each address.
        if (!form.empty() && form != "plain" && form != "base64" && form != "field" && form != "sealed")
            throw PanelRefusal(422, "form 只能是 plain、base64、field 或 sealed");
        return textAnswer("text/plain", webConfig(QByteArray::fromStdString(form)));
    });

    const auto payView = [this](const QHttpServerRequest& r, bool pay) {
        // mid(5) drops "/pay/". The path is taken in its encoded form and decoded once, after the
        // cut.
        const QString tradeNo = QUrl::fromPercentEncoding(r.url().path(QUrl::FullyEncoded).mid(5).toUtf8());
        auto order = store_.orderByTradeNo(tradeNo.toStdString());
        if (!order) return textAnswer("text/html; charset=utf-8", html("订单不存在", "<h1>订单不存在</h1>"), 404);
        if (pay) {
            // payOrder returns at once for any status but 0, so posting again changes nothing. The
            // order is read a second time because the copy above still holds the old status.
            store_.payOrder(tradeNo.toStdString());
            order = store_.orderByTradeNo(tradeNo.toStdString());
        }
        const int status = (*order)["status"].get<int>();
        // Indexed by the order's status: cancelOrder sets 2 and payOrder sets 3. The range check
        // below gives any other number the text for unknown.
        static const char* statusText[] = {"待支付", "开通中", "已取消", "已完成", "已折抵"};
        const Json& plan = (*order)["plan"];
        const QString what = (*order)["period"] == "deposit" ? QStringLiteral("余额充值")
                             : plan.is_object() ? QString::fromStdString(plan["name"].get<std::string>())
                                                : QStringLiteral("订单");
        // Passing all strings to one arg call fills the markers in a single pass, so a "%1" inside
        // a plan's name is not replaced in turn.
        QString body = QStringLiteral("<h1>Tessarin 本地支付</h1><dl><dt>订单号</dt><dd>%1</dd><dt>商品</dt><dd>%2</dd>"
                                      "<dt>金额</dt><dd>%3</dd><dt>状态</dt><dd id=\"status\">%4</dd></dl>")
                           .arg(tradeNo.toHtmlEscaped(), what.toHtmlEscaped(),
                                money((*order)["total_amount"].get<std::int64_t>()),
                                QString::fromUtf8(status >= 0 && status <= 4 ? statusText[status] : "未知"));
        // The form has no action, so the browser posts to the page's own address, which the POST
        // route below handles.
        if (status == 0)
            body += QStringLiteral("<form method=\"post\"><button id=\"pay\" type=\"submit\">确认支付</button></form>");
        else if (pay)
            body += QStringLiteral("<p>支付成功，可以回到应用了。</p>");
        return textAnswer("text/html; charset=utf-8", html(QStringLiteral("支付订单"), body));
    };
    add("/pay/<arg>", "GET", [payView](const QHttpServerRequest& r) { return payView(r, false); });
    add("/pay/<arg>", "POST", [payView](const QHttpServerRequest& r) { return payView(r, true); });

    add("/sub/<arg>", "GET", [this](const QHttpServerRequest& r) {
        const QString token = r.url().path().mid(5);
        const auto user = store_.userForSubscribeToken(token.toStdString());
        if (!user) return failure(404, "订阅不存在");
        const std::string mirror = queryValue(r, QStringLiteral("mirror"));
        if (mirror == "fail") return failure(502, "镜像不可用");
        // A mirror that answers at once with nothing, as a broken cache does.
        if (mirror == "empty") return QHttpServerResponse("text/yaml; charset=utf-8", QByteArray());
        // Nothing waits here: the handler leaves the delay in handlerDelayMs_ and goes on to build
        // its answer.
        if (mirror == "slow") handlerDelayMs_ = kSlowMirrorMs;
        int extra = 0;
        // The text is wrapped in an object so that integerField can check it. Text that is not a
        // whole number is refused, while one out of range is clamped: 300000 gives 200000 and -5
        // gives 0.
        if (const std::string size = queryValue(r, QStringLiteral("size")); !size.empty())
            extra = int(std::clamp<std::int64_t>(integerField(Json{{"size", size}}, "size", "size"), 0,
                                                 kMaxExtraProxies));
        // "providers=1" adds the external providers; "providers=fail" makes the
        // rule provider's address answer 500.
        std::optional<SubscriptionProviders> providers;
        if (const std::string with = queryValue(r, QStringLiteral("providers")); !with.empty())
            providers = SubscriptionProviders{url().toStdString(), with == "fail"};
        // A fixed body from the options replaces the generated YAML, and then size and providers
        // have no effect on it. The headers are added in both cases.
        QHttpServerResponse answer("text/yaml; charset=utf-8",
                                   options_.subscriptionBody
                                       ? *options_.subscriptionBody
                                       : QByteArray::fromStdString(subscriptionYaml(proxies_, extra, providers)));
        // The counters are read from the store at each request, so the header follows a payment or
        // a traffic reset at once.
        answer.addHeader("subscription-userinfo", QByteArray::fromStdString(subscriptionUserInfo(store_.usage(*user))));
        answer.addHeader("content-disposition", "attachment; filename*=UTF-8''Tessarin%20%E8%AE%A2%E9%98%85.yaml");
        answer.addHeader("profile-update-interval", "24");
        return answer;
    });

    // What the subscription's external providers fetch.
    add("/providers/proxies.yaml", "GET", [this](const QHttpServerRequest& r) {
        // Only emptiness is tested, so any value of fail, even 0, gives the error.
        if (!queryValue(r, QStringLiteral("fail")).empty()) return failure(500, "provider unavailable");
        return QHttpServerResponse("text/yaml; charset=utf-8", QByteArray::fromStdString(providerProxiesYaml(proxies_)));
    });
    add("/providers/rules.txt", "GET", [](const QHttpServerRequest& r) {
        if (!queryValue(r, QStringLiteral("fail")).empty()) return failure(500, "provider unavailable");
        return QHttpServerResponse("text/plain; charset=utf-8", QByteArray::fromStdString(providerRulesText()));
    });

    // Geodata files for the core's downloads, a few KiB of fixed bytes each;
    // "fail" answers 500.
    add("/geo/<arg>", "GET", [](const QHttpServerRequest& r) {
        const QString name = r.url().path().mid(5);
        static const QStringList names{QStringLiteral("GEOIP.dat"), QStringLiteral("GEOSITE.dat"),
                                       QStringLiteral("GEOIP.metadb"), QStringLiteral("ASN.mmdb")};
        if (!names.contains(name)) return failure(404, "no such geodata file");
        if (!queryValue(r, QStringLiteral("fail")).empty()) return failure(500, "geodata unavailable");
        // The line is doubled until it is long enough, then cut. For GEOIP.dat it has 27 bytes,
        // grows to 6912 and is cut to 4096; as the name is part of it, each file has its own
        // content.
        QByteArray body = "TESSARIN GEODATA " + name.toLatin1() + "\n";
        while (body.size() < kGeoDataBytes) body += body;
        return QHttpServerResponse("application/octet-stream", body.left(kGeoDataBytes));
    });

    // A stand-in captcha: its one button asks the panel for a one-time token
    // and hands it to the page's callback.
    add("/recaptcha/api.js", "GET", [this](const QHttpServerRequest&) {
        // render accepts an element or its id. The button is disabled during the request to
        // prevent a second click, and the catch enables it again so that a failed request can be
        // retried.
        const QByteArray script = QByteArrayLiteral(
            "(function(){var base=%BASE%;window.grecaptcha={render:function(el,params){"
            "if(typeof el==='string')el=document.getElementById(el);var b=document.createElement('button');"
            "b.type='button';b.textContent='我不是机器人';b.onclick=function(){b.disabled=true;"
            "fetch(base+'/recaptcha/api/token',{method:'POST'}).then(function(r){return r.text();})"
            ".then(function(t){b.textContent='已验证';if(params&&params.callback)params.callback(t);})"
            ".catch(function(){b.disabled=false;});};el.appendChild(b);return 0;}};})();\n");
        // dump() gives the address as a quoted and escaped string that JavaScript can read too,
        // which is why %BASE% stands without quotes in the script.
        QByteArray quoted = QByteArray::fromStdString(Json(url().toStdString()).dump());
        QHttpServerResponse answer("application/javascript", QByteArray(script).replace("%BASE%", quoted));
        return answer;
    });
    add("/recaptcha/api/token", "POST", [this](const QHttpServerRequest&) {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Expired tokens are dropped whenever a new one is asked for, which keeps the map small.
        // The stored value is the time of expiry, not of issue.
        std::erase_if(captchaTokens_, [now](const auto& entry) { return entry.second < now; });
        const std::string token = randomHex(20);
        captchaTokens_[token] = now + kCaptchaLifetimeSeconds;
        QHttpServerResponse answer("text/plain", QByteArray::fromStdString(token));
        // The script may run in a page of another origin, and without this header the browser
        // would keep the token from it.
        answer.addHeader("Access-Control-Allow-Origin", "*");
        return answer;
    });

    // Which program serves this port and for which data folder: a second
    // scripts/run.sh uses a panel that is already ours instead of failing on
    // its port, and refuses one that is not.
    add("/tessarin-panel", "GET", [this](const QHttpServerRequest&) {
        return success({{"program", "tessarinPanel"}, {"data", options_.dataDir}});
    });
    add("/ip/check", "GET", [](const QHttpServerRequest&) {
        return textAnswer("application/json", R"({"ip":"127.0.0.1","country_code":"CN"})");
    });
    add("/json", "GET", [](const QHttpServerRequest&) {
        return textAnswer("application/json", QByteArray::fromStdString(
            Json{{"data", {{"ip", "127.0.0.1"}, {"location", Json::array({"中国", "本地回环"})}}}}.dump()));
    });
    add("/1/upload", "POST", [this](const QHttpServerRequest& r) {
        if (queryValue(r, QStringLiteral("key")) != "tessarin-local-image-key")
            return textAnswer("application/json", R"({"status_code":400,"error":{"message":"Invalid API v1 key."}})", 400);
        const QByteArray image = uploadedImage(r);
        // An image over the limit gets the same answer as an empty one.
        if (image.isEmpty() || image.size() > kMaxImageBytes)
            return textAnswer("application/json", R"({"status_code":400,"error":{"message":"Empty upload source."}})", 400);
        // Id128 writes the id as 32 hexadecimal digits without braces or dashes, so it can go into
        // the path as it is.
        const QString id = QUuid::createUuid().toString(QUuid::Id128);
        images_[id] = image;
        const std::string link = (url() + QStringLiteral("/images/") + id).toStdString();
        return textAnswer("application/json", QByteArray::fromStdString(
            Json{{"data", {{"id", id.toStdString()}, {"url", link}, {"display_url", link}}},
                 {"success", true}, {"status", 200}}.dump()));
    });
    add("/images/<arg>", "GET", [this](const QHttpServerRequest& r) {
        // mid(8) drops "/images/" and leaves the id under which the upload stored its bytes.
        auto it = images_.find(r.url().path().mid(8));
        if (it == images_.end()) return failure(404, "图片不存在");
        // Only the bytes were stored, not their type, so they go out under the general binary
        // type.
        return textAnswer("application/octet-stream", it->second);
    });
}

}  // namespace tessarin::panel
