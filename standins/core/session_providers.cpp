// Proxy and rule providers and geodata: loading them from their files,
// downloading them (size-capped, addresses redacted in what is said) and
// reporting them.
#include "core_session.h"
#include "home_paths.h"
#include "redact.h"
#include "session_arguments.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace tessarin::core {
namespace {

// Downloads of providers and geodata larger than this are refused.
constexpr qint64 kMaxDownloadBytes = 64 * 1024 * 1024;

// An invalid time, as for a provider that was never loaded, becomes 1970-01-01T00:00:00.000Z, so
// the field is a well-formed UTC date in that case too.
std::string isoTime(const QDateTime& time) {
    return (time.isValid() ? time : QDateTime::fromSecsSinceEpoch(0)).toUTC().toString(Qt::ISODateWithMs).toStdString();
}

// "upload=1; download=2; total=3; expire=4"; broken pieces are skipped.
Json subscriptionInfo(const QByteArray& header) {
    // Keys are trimmed and lower-cased before the match, and a value must be a whole number in
    // full: "Upload=1; total=x; expire=4" gives {"Upload":1,"Expire":4}.
    Json info = Json::object();
    for (const QByteArray& piece : header.split(';')) {
        const qsizetype equals = piece.indexOf('=');
        if (equals < 0) continue;
        const QByteArray key = piece.left(equals).trimmed().toLower();
        bool ok = false;
        const qint64 value = piece.mid(equals + 1).trimmed().toLongLong(&ok);
        if (!ok) continue;
        if (key == "upload") info["Upload"] = value;
        else if (key == "download") info["Download"] = value;
        else if (key == "total") info["Total"] = value;
        else if (key == "expire") info["Expire"] = value;
    }
    // Null instead of an empty object: providerJson tests is_object() and then leaves
    // "subscription-info" out altogether.
    return info.empty() ? Json() : info;
}

}  // namespace

Json CoreSession::providerJson(const ProviderInfo& provider) const {
    Json json = {{"name", provider.name},
                 {"type", provider.rule ? "Rule" : "Proxy"},
                 {"path", provider.file.toStdString()},
                 {"count", provider.count},
                 {"vehicle-type", provider.vehicle == "http" ? "HTTP" : provider.vehicle == "file" ? "File" : "Inline"},
                 {"update-at", isoTime(provider.updatedAt)}};
    if (provider.subscription.is_object()) json["subscription-info"] = provider.subscription;
    if (provider.rule) {
        json["behavior"] = provider.behavior;
        json["format"] = provider.format;
    }
    return json;
}

std::string CoreSession::getExternalProvider(const Json& data) const {
    const std::string name = textArgument(data, "getExternalProvider", "the provider's name");
    for (const auto& provider : config_.providers)
        if (provider.name == name) return dumpText(providerJson(provider));
    return {};  // the client reads the empty text as "no such provider"
}

// Parses the content into the given provider only; writing the file and setting updatedAt are left
// to the caller. It can throw, so callers with a live provider pass a copy and swap it in
// afterwards.
void CoreSession::applyProviderContent(ProviderInfo& provider, const QByteArray& content) const {
    if (provider.rule) {
        provider.count = countRuleEntries(content, provider.format);
        return;
    }
    Json root;
    try {
        root = parseYaml(content.toStdString());
    } catch (const YamlError& e) {
        // Rethrown as ConfigError because sideLoadExternalProvider catches nothing else around
        // this call; a bare YamlError would get past it.
        throw ConfigError("proxy provider \"" + provider.name + "\": " + e.what());
    }
    // The parsed list is assigned only once parsing has succeeded, and the count is taken from
    // that list, so the two agree.
    provider.proxies = parseProviderProxies(root, provider.name);
    provider.count = std::int64_t(provider.proxies.size());
}

// Resets the provider before reading, so a throw leaves it with no proxies and a count of 0. A
// caller that wants to keep the old state on failure must pass a copy, as updateExternalProvider
// does.
void CoreSession::loadProvider(ProviderInfo& provider) const {
    provider.proxies.clear();
    provider.count = 0;
    if (provider.vehicle == "inline") {
        if (provider.rule) {
            provider.count = std::int64_t(provider.payload.size());
        } else {
            provider.proxies = parseProviderProxies(provider.payload, provider.name);
            provider.count = std::int64_t(provider.proxies.size());
        }
        // Inline content has no file whose date could be shown, so the moment of loading stands
        // in.
        provider.updatedAt = QDateTime::currentDateTimeUtc();
        return;
    }
    // Tested ahead of the read to give this case its own message, for instance for an http
    // provider that has not been downloaded yet.
    if (!QFileInfo::exists(provider.file)) {
        throw ConfigError((provider.rule ? "rule provider \"" : "proxy provider \"") + provider.name +
                          "\": its file " + provider.file.toStdString() + " does not exist yet");
    }
    QByteArray content;
    try {
        content = readRegularFile(provider.file, kMaxDownloadBytes);
    } catch (const ConfigError& e) {
        throw ConfigError("provider \"" + provider.name + "\": " + e.what());
    }
    applyProviderContent(provider, content);
    // The file's own date, not the current time: reloading an unchanged file does not make it look
    // newly updated.
    provider.updatedAt = QFileInfo(provider.file).lastModified().toUTC();
}
// Returns an empty text on success and the error text otherwise. The order is parse, write, swap:
// content that does not parse touches neither the file nor the live provider, and a failed write
// leaves the live provider as it was.
std::string CoreSession::sideLoadExternalProvider(const Json& data) {
    const Json params = objectArgument(data, "sideLoadExternalProvider");
    const std::string name = textField(params, "providerName", "sideLoadExternalProvider");
    const std::string content = textField(params, "data", "sideLoadExternalProvider");
    ProviderInfo* provider = findProvider(name);
    if (!provider) return "sideLoadExternalProvider: provider " + inQuotes(name) + " does not exist";
    if (provider->file.isEmpty())
        return "sideLoadExternalProvider: provider " + inQuotes(name) + " has no file to load into";
    ProviderInfo updated = *provider;
    try {
        applyProviderContent(updated, QByteArray::fromStdString(content));
    } catch (const ConfigError& e) {
        return std::string("sideLoadExternalProvider: ") + e.what();
    }
    // The text is stored as it was given, not as it was parsed, so a later loadProvider reads the
    // same content again.
    const QString error = writeFileAtomically(updated.file, QByteArray::fromStdString(content));
    if (!error.isEmpty()) return "sideLoadExternalProvider: " + error.toStdString();
    updated.updatedAt = QDateTime::currentDateTimeUtc();
    *provider = std::move(updated);
    // Must follow the move, so that it works on the new proxies. The event comes last: a client
    // that asks back on "loaded" gets the new state.
    config_.reindex();
    log("info", "provider " + name + " loaded from the given file: " + std::to_string(provider->count) + " entries");
    sendEvent("loaded", name);
    return {};
}

// Feeds the list that redact() passes to redactUrls. An address has to be entered here before any
// text that may quote it is reported.
void CoreSession::rememberUrl(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url));
    // As given, and as Qt quotes it in its own error texts.
    for (const std::string& form : {url, parsed.toString().toStdString(),
                                    parsed.toString(QUrl::FullyEncoded).toStdString(),
                                    parsed.toDisplayString().toStdString()}) {
        // The check runs for each form in turn, so when all four spellings are equal, as for a
        // simple address, only one entry is added. QUrl gives an empty text for an address it
        // cannot parse.
        if (form.empty() || std::find(knownUrls_.begin(), knownUrls_.end(), form) != knownUrls_.end()) continue;
        // Bounded: a configuration with endless providers cannot grow it for ever.
        if (knownUrls_.size() >= 1024) knownUrls_.erase(knownUrls_.begin());
        knownUrls_.push_back(form);
    }
}

std::string CoreSession::redact(std::string_view text) const { return redactUrls(text, knownUrls_); }

// Reports through done(body, subscription header, error), where an empty error means success. A
// refused address is answered before this call returns, all other outcomes later from the event
// loop, so callers must be ready for both.
void CoreSession::download(const std::string& url, Downloaded done) {
    const QUrl address(QString::fromStdString(url));
    if (!address.isValid() || (address.scheme() != QStringLiteral("http") && address.scheme() != QStringLiteral("https")))
        // The address itself is not repeated: without a scheme nothing marks where its token is.
        return done({}, {},
                    "only http and https addresses can be downloaded, not " +
                        (address.scheme().isEmpty() ? std::string("an address without a scheme")
                                                    : "\"" + address.scheme().toStdString() + "\""));
    // Created on first use and owned by the session as its Qt parent.
    if (!network_) network_ = new QNetworkAccessManager(this);
    // Comes before the request, so the address is already known when an error text about it has to
    // be redacted.
    rememberUrl(url);
    QNetworkRequest request(address);
    // Counts time without progress, not total time: a slow download that keeps moving is not cut
    // off after 30 seconds.
    request.setTransferTimeout(30000);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    const std::string agent = config_.globalUa.empty() ? std::string("tessarinCore") : config_.globalUa;
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(agent));
    QNetworkReply* reply = network_->get(request);
    // Qt would otherwise hold a body of any size before the cap is seen: the
    // reply keeps little unread, and each byte counts as it is taken.
    reply->setReadBufferSize(256 * 1024);
    // Shared by the handlers below, which outlive this function. tooLarge also tells an abort made
    // here from a network failure, since both end in an error on the reply.
    struct Taken {
        QByteArray body;
        bool tooLarge = false;
    };
    auto taken = std::make_shared<Taken>();
    const auto take = [reply, taken] {
        while (!taken->tooLarge && reply->bytesAvailable() > 0) {
            taken->body += reply->read(256 * 1024);
            // Exactly 67108864 bytes still pass, one more is refused. The body can overshoot the
            // cap by at most one 256 KiB read before it is dropped.
            if (taken->body.size() > kMaxDownloadBytes) {
                // Set before abort(), which itself emits finished: that handler must already see
                // the flag to report the size and not a cancelled operation.
                taken->tooLarge = true;
                taken->body.clear();
                reply->abort();
            }
        }
    };
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, taken](qint64, qint64 total) {
        // Refuses on the announced length, before the body has been fetched. An unknown length
        // arrives as -1 and passes; then the count in take decides.
        if (total > kMaxDownloadBytes && !taken->tooLarge) {
            taken->tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, reply, take);
    connect(reply, &QNetworkReply::finished, this, [this, reply, url, done, taken, take] {
        // Deferred, because the reply is still emitting this signal and is read further down.
        reply->deleteLater();
        try {
            // Only the scheme, host and port of the address: its path and query may hold a token.
            const std::string shown = originOf(url);
            // Checked before error(), which after an abort would only say that the operation was
            // cancelled.
            if (taken->tooLarge)
                return done({}, {}, "download of " + shown + " failed: the file is larger than " +
                                        std::to_string(kMaxDownloadBytes >> 20) + " MiB");
            if (reply->error() != QNetworkReply::NoError)
                return done({}, {}, "download of " + shown + " failed: " + redact(reply->errorString().toStdString()));
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Qt already reports 4xx and 5xx as errors, so this stops the rest outside 2xx, such
            // as a 304 without a body.
            if (status < 200 || status > 299)
                return done({}, {}, "download of " + shown + " failed with HTTP status " + std::to_string(status));
            // Collects what arrived after the last readyRead. These bytes can be the ones that
            // cross the cap, hence the second check.
            take();
            if (taken->tooLarge)
                return done({}, {}, "download of " + shown + " failed: the file is larger than " +
                                        std::to_string(kMaxDownloadBytes >> 20) + " MiB");
            const QByteArray body = std::move(taken->body);
            // Refused here so that an empty answer cannot replace a working file in the callers.
            if (body.isEmpty()) return done({}, {}, "download of " + shown + " gave an empty file");
            done(body, reply->rawHeader("subscription-userinfo"), {});
        } catch (const std::exception& e) {
            // Exceptions, including those thrown by done, end here, as they must not travel
            // through Qt's event loop.
            std::fprintf(stderr, "tessarinCore: download of %s: %s\n", originOf(url).c_str(),
                         redact(e.what()).c_str());
        }
    });
}
void CoreSession::fetchProvider(const std::string& name, const Respond& respond) {
    ProviderInfo* provider = findProvider(name);
    // An empty respond is allowed: the outcome then shows only in the log and the events.
    auto answer = [respond](const std::string& error) {
        if (respond) respond(error.empty() ? std::string() : "updateExternalProvider: " + error, error.empty() ? 0 : -1);
    };
    if (!provider) return answer("provider " + inQuotes(name) + " does not exist");
    if (provider->file.isEmpty()) return answer("provider " + inQuotes(name) + " has no file to save into");
    // The callback keeps the name and the file, not the pointer, since the configuration may be
    // replaced while the download runs.
    const QString file = provider->file;
    download(provider->url, [this, name, file, answer](const QByteArray& body, const QByteArray& userInfo,
                                                      const std::string& error) {
        if (!error.empty()) {
            log("error", "provider " + name + ": " + error);
            return answer(error);
        }
        ProviderInfo* current = findProvider(name);
        // A provider of the same name but with another file counts as a different one, and the
        // body is discarded.
        if (!current || current->file != file) return answer("the configuration changed during the download");
        // Check the new content before it replaces a working file.
        ProviderInfo updated = *current;
        try {
            applyProviderContent(updated, body);
        } catch (const std::exception& e) {
            log("error", e.what());
            return answer(e.what());
        }
        const QString written = writeFileAtomically(file, body);
        if (!written.isEmpty()) return answer(written.toStdString());
        updated.updatedAt = QDateTime::currentDateTimeUtc();
        // Without the header the earlier figures stay. A header with no readable figure, such as
        // "upload=x", sets null and so removes them.
        if (!userInfo.isEmpty()) updated.subscription = subscriptionInfo(userInfo);
        *current = std::move(updated);
        config_.reindex();
        log("info", "provider " + name + " updated: " + std::to_string(current->count) + " entries");
        sendEvent("loaded", name);
        answer({});
    });
}

// An http provider is downloaded and answered later; file and inline providers are reloaded and
// answered before this returns.
void CoreSession::updateExternalProvider(const Json& data, const Respond& respond) {
    const std::string name = textArgument(data, "updateExternalProvider", "the provider's name");
    ProviderInfo* provider = findProvider(name);
    if (!provider) return respond("updateExternalProvider: provider " + inQuotes(name) + " does not exist", -1);
    if (provider->vehicle == "http") return fetchProvider(name, respond);
    // Loaded into a copy because loadProvider clears its argument first; on failure the live
    // provider keeps its proxies.
    ProviderInfo updated = *provider;
    try {
        loadProvider(updated);
    } catch (const std::exception& e) {
        return respond(std::string("updateExternalProvider: ") + e.what(), -1);
    }
    *provider = std::move(updated);
    config_.reindex();
    sendEvent("loaded", name);
    respond("", 0);
}

void CoreSession::updateGeoData(const Json& data, const Respond& respond) {
    requireInit();
    const Json params = objectArgument(data, "updateGeoData");
    const std::string type = textField(params, "geo-type", "updateGeoData");
    const std::string name = textField(params, "geo-name", "updateGeoData");
    // Maps "geo-type" to its key in "geox-url" and the one file name accepted for it: MMDB reads
    // the address under "mmdb" and takes only "GEOIP.metadb".
    static const std::map<std::string, std::pair<std::string, std::string>> kinds = {
        {"GEOIP", {"geoip", "GEOIP.dat"}},
        {"GEOSITE", {"geosite", "GEOSITE.dat"}},
        {"MMDB", {"mmdb", "GEOIP.metadb"}},
        {"ASN", {"asn", "ASN.mmdb"}}};
    auto kind = kinds.find(type);
    // badArgument must not return, as the next check dereferences kind.
    if (kind == kinds.end()) badArgument("updateGeoData: \"geo-type\" must be GEOIP, GEOSITE, MMDB or ASN");
    // Only the fixed file names, so the write stays in the home folder.
    if (name != kind->second.second)
        badArgument("updateGeoData: the file of " + type + " is " + inQuotes(kind->second.second));
    const Json* urls = config_.geoxUrl.is_object() ? &config_.geoxUrl : nullptr;
    // The order matters: contains() must come before [], which on a const Json is undefined for a
    // missing key.
    if (!urls || !urls->is_object() || !urls->contains(kind->second.first) ||
        !(*urls)[kind->second.first].is_string())
        return respond("updateGeoData: the configuration has no address for " + type + " in \"geox-url\"", -1);
    const QString file = home_ + QLatin1Char('/') + QString::fromStdString(name);
    download((*urls)[kind->second.first].get<std::string>(),
             [this, file, type, respond](const QByteArray& body, const QByteArray&, const std::string& error) {
                 if (!error.empty()) {
                     log("error", error);
                     return respond("updateGeoData: " + error, -1);
                 }
                 // The body is written as received; size, status and emptiness were settled in
                 // download().
                 const QString written = writeFileAtomically(file, body);
                 if (!written.isEmpty()) return respond("updateGeoData: " + written.toStdString(), -1);
                 log("info", type + " data updated");
                 respond("", 0);
             });
}

}  // namespace tessarin::core
