#include "core/profile_download.h"

#include "common/app_path.h"
#include "common/file_ops.h"
#include "common/print.h"
#include "core/core_controller.h"
#include "l10n/l10n.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QUrl>
#include <QtConcurrent>

#include <cctype>
#include <map>
#include <memory>

namespace tessarin {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

[[noreturn]] void badDisposition(const std::string& why) {
    throw ProfileFileError("unreadable content-disposition header: " + why);
}

std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Parameter names in lower case to their values; a parameter without "="
// has no value.
std::map<std::string, std::optional<std::string>> dispositionParameters(const std::string& value) {
    std::map<std::string, std::optional<std::string>> params;
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < value.size() && isBlank(value[i])) ++i;
    };
    const auto endOfPart = [&] {
        skipBlanks();
        if (i < value.size() && value[i] != ';') badDisposition("unexpected text after a value");
    };
    skipBlanks();
    while (i < value.size() && value[i] != ';' && !isBlank(value[i])) ++i;  // the disposition type
    endOfPart();
    while (i < value.size()) {
        ++i;  // the ";"
        skipBlanks();
        if (i >= value.size()) break;
        const std::size_t nameStart = i;
        while (i < value.size() && value[i] != '=' && value[i] != ';' && !isBlank(value[i])) ++i;
        std::string name = lower(value.substr(nameStart, i - nameStart));
        skipBlanks();
        if (i >= value.size() || value[i] != '=') {
            endOfPart();
            if (!name.empty()) params.emplace(std::move(name), std::nullopt);
            continue;
        }
        ++i;  // the "="
        skipBlanks();
        std::string text;
        if (i < value.size() && value[i] == '"') {
            ++i;
            bool closed = false;
            while (i < value.size()) {
                const char c = value[i++];
                if (c == '\\') {
                    if (i >= value.size()) break;
                    text += value[i++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    text += c;
                }
            }
            if (!closed) badDisposition("unterminated quoted text");
        } else {
            const std::size_t start = i;
            while (i < value.size() && value[i] != ';' && !isBlank(value[i])) ++i;
            text = value.substr(start, i - start);
        }
        endOfPart();
        params.emplace(std::move(name), std::move(text));
    }
    return params;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// RFC 5987 names two charsets; anything else is read as UTF-8.
std::string percentDecode(const std::string& text, bool latin1) {
    QByteArray bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        if (i + 2 >= text.size()) badDisposition("malformed percent escape");
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) badDisposition("malformed percent escape");
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (latin1) return QString::fromLatin1(bytes).toStdString();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) badDisposition("the file name is not UTF-8");
    return decoded.toStdString();
}

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

[[noreturn]] void repeatedHeader(const QByteArray& name) {
    throw ProfileFileError("the response has more than one \"" + name.toStdString() + "\" header");
}

// The single value of a header, matched without regard to case; absent when
// missing, an error when the response carries it more than once.
std::optional<std::string> singleHeader(const QNetworkReply& reply, const QByteArray& name) {
    std::optional<std::string> found;
    for (const auto& [key, value] : reply.rawHeaderPairs()) {
        if (key.compare(name, Qt::CaseInsensitive) != 0) continue;
        if (found) repeatedHeader(name);
        found = value.toStdString();
    }
    return found;
}

// Qt joins a header sent twice into one value with ", ". A usage figure
// list never holds a comma, so one there means the header came twice.
std::optional<std::string> singleUserInfoHeader(const QNetworkReply& reply) {
    static const QByteArray name = "subscription-userinfo";
    auto value = singleHeader(reply, name);
    if (value && value->find(',') != std::string::npos) repeatedHeader(name);
    return value;
}

// The failure of the HTTP step as the user sees it: an answer with an error
// status and an error of no known kind get the localized texts; the
// client's own errors (time-outs, refused connections, certificates) keep
// their text, without the subscription's token.
std::string downloadErrorText(QNetworkReply& reply, const QString& address) {
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400) return currentAppLocalizations().networkException().toStdString();
    if (reply.error() == QNetworkReply::UnknownNetworkError)
        return currentAppLocalizations().unknownNetworkError().toStdString();
    // Qt's texts quote the address; keep the token out of them.
    QString message = reply.errorString();
    // An empty address (none given, or one Qt cannot read) would match
    // between every two characters.
    for (const QString& quoted : {reply.url().toString(), address})
        if (!quoted.isEmpty()) message.replace(quoted, redactedUrl(quoted));
    return "download failed: " + message.toStdString();
}

}  // namespace

std::optional<std::string> getFileNameForDisposition(const std::optional<std::string>& header) {
    if (!header) return std::nullopt;
    const auto params = dispositionParameters(*header);
    if (auto extended = params.find("filename*"); extended != params.end() && extended->second) {
        const std::string& value = *extended->second;
        const auto split = value.find("''");
        if (split != std::string::npos) {
            const auto rest = value.substr(split + 2);
            const bool latin1 = lower(value.substr(0, split)) == "iso-8859-1";
            return percentDecode(rest.substr(0, rest.find("''")), latin1);
        }
    }
    if (auto plain = params.find("filename"); plain != params.end()) return plain->second;
    return std::nullopt;
}

QString redactedUrl(const QString& url) {
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty()) return QStringLiteral("(the subscription address)");
    // Subscription tokens often sit in the path, so only scheme, host and port remain.
    return parsed.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString();
}

ProfileFiles::Validator ProfileFiles::validatorOf(CoreController& controller) {
    QPointer<CoreController> guarded(&controller);
    return [guarded](const QString& path) {
        if (!guarded)
            return QtFuture::makeExceptionalFuture<std::string>(
                std::make_exception_ptr(ProfileFileError(kCoreDidNotAnswer)));
        return guarded->validateConfig(path);
    };
}

ProfileFiles::ProfileFiles(Validator validator, QNetworkAccessManager* network, Options options, QObject* parent)
    : QObject(parent), validator_(std::move(validator)), network_(network), options_(std::move(options)) {}

QString ProfileFiles::file(const Profile& profile) {
    const QString path = appPath().getProfilePath(profile.id);
    if (!QFileInfo::exists(path)) files::write(path, {});
    return path;
}

QFuture<Profile> ProfileFiles::saveFile(const Profile& profile, const QByteArray& bytes) {
    // Every attempt has its own scratch file, removed however the attempt ends.
    auto scratch = std::make_shared<std::optional<TempFile>>();
    const QString target = appPath().getProfilePath(profile.id);
    const Validator validator = validator_;

    QFuture<QString> written = QtConcurrent::run([scratch, bytes] {
        *scratch = TempFile::create();
        QFile& out = (*scratch)->file();
        if (out.write(bytes) != bytes.size() || !out.flush())
            throw ProfileFileError("cannot write the temporary file: " + out.errorString().toStdString());
        out.close();
        return (*scratch)->path();
    });
    return written.then(this, [validator](const QString& path) { return validator(path); })
        .unwrap()
        .then(this,
              [scratch, target](const std::string& answer) {
                  if (!answer.empty()) throw ProfileFileError(answer);
                  return QtConcurrent::run([source = (*scratch)->path(), target] {
                      files::copy(source, target);
                      return target;
                  });
              })
        .unwrap()
        .then(this,
              [scratch, profile](const QString&) {
                  scratch->reset();
                  Profile saved = profile;
                  saved.lastUpdateDate = DateTime::now();
                  return saved;
              })
        .onFailed(this, [scratch]() -> Profile {
            scratch->reset();
            throw;
        });
}

QFuture<Profile> ProfileFiles::update(const Profile& profile) {
    auto promise = std::make_shared<QPromise<QByteArray>>();
    QFuture<QByteArray> body = promise->future();
    promise->start();
    auto headers = std::make_shared<std::pair<std::optional<std::string>, std::optional<std::string>>>();

    const QString address = QString::fromStdString(profile.url);
    if (!network_) {
        promise->setException(std::make_exception_ptr(ProfileFileError("no network access")));
        promise->finish();
    } else {
        QNetworkRequest request{QUrl(address)};
        request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(options_.userAgent));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply* reply = network_->get(request);
        // Why the download was cut short, when we cut it.
        auto stopped = std::make_shared<std::string>();
        const auto limit = options_.timeout;
        const qint64 maxBytes = options_.maxBytes;
        Scheduler& scheduler = options_.scheduler ? *options_.scheduler : uiScheduler();
        const QPointer<QNetworkReply> watched(reply);
        const auto deadline = scheduler.schedule(limit, [watched, stopped, limit] {
            if (!watched || !stopped->empty()) return;
            *stopped = "download failed: the server did not send the whole profile within " +
                       (limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000) + " s"
                                                  : std::to_string(limit.count()) + " ms");
            watched->abort();
        });
        connect(reply, &QNetworkReply::finished, reply, [&scheduler, deadline] { scheduler.cancel(deadline); });
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply, stopped, maxBytes](qint64 received, qint64 total) {
            if (!stopped->empty() || (received <= maxBytes && total <= maxBytes)) return;
            *stopped = "download failed: the profile is larger than " +
                       (maxBytes % (1 << 20) == 0 ? std::to_string(maxBytes >> 20) + " MiB"
                                                  : std::to_string(maxBytes) + " bytes");
            reply->abort();
        });
        connect(reply, &QNetworkReply::finished, this, [reply, promise, headers, address, stopped] {
            reply->deleteLater();
            try {
                if (!stopped->empty() || reply->error() != QNetworkReply::NoError) {
                    const std::string message = stopped->empty() ? downloadErrorText(*reply, address) : *stopped;
                    std::string logged = stopped->empty() ? reply->errorString().toStdString() : *stopped;
                    const std::string qtAddress = reply->url().toString().toStdString();
                    for (const std::string& raw : {qtAddress, address.toStdString()}) {
                        for (auto at = logged.find(raw); !raw.empty() && at != std::string::npos;
                             at = logged.find(raw))
                            logged.replace(at, raw.size(), redactedUrl(QString::fromStdString(raw)).toStdString());
                    }
                    CommonPrint::log("getFileResponseForUrl error " + logged, LogLevel::info);
                    throw ProfileFileError(message);
                }
                headers->first = singleHeader(*reply, "content-disposition");
                headers->second = singleUserInfoHeader(*reply);
                promise->addResult(reply->readAll());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
    }

    return body
        .then(this,
              [this, profile, headers](const QByteArray& bytes) {
                  Profile next = profile;
                  std::string label = trimmed(profile.label);
                  if (label.empty()) label = trimmed(getFileNameForDisposition(headers->first).value_or(""));
                  if (label.empty()) label = std::to_string(profile.id);
                  next.label = label;
                  next.subscriptionInfo = SubscriptionInfo::formHString(headers->second);
                  return saveFile(next, bytes);
              })
        .unwrap();
}

QFuture<std::optional<Profile>> ProfileFiles::checkAndUpdateAndCopy(const Profile& profile) {
    if (QFileInfo::exists(appPath().getProfilePath(profile.id)) || profile.url.empty())
        return QtFuture::makeReadyFuture(std::optional<Profile>{});
    return update(profile).then([](const Profile& updated) { return std::optional<Profile>(updated); });
}

}  // namespace tessarin
