/*
 * Puts new content in a profile's file, from given bytes or from a download, and reads the
 * response headers that name and describe it. saveFlow() and updateFlow() both fill and close a
 * scratch file, then hand it to install(), which validates it, copies it and dates the profile.
 * The headers are read between download and install, so one that is refused leaves the profile's
 * file as it was. Each flow shares its scratch file through one pointer, and failures surface as
 * exceptions in the returned future.
 */
#include "core/profile_download.h"

#include "common/app_path.h"
#include "common/async_flow.h"
#include "common/file_ops.h"
#include "common/net/request.h"
#include "common/print.h"
#include "core/core_controller.h"
#include "l10n/l10n.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>
#include <QtConcurrent>

#include <cctype>
#include <map>
#include <memory>

namespace tessarin {
namespace {

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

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
    // One index moves through the whole value, and the lambdas advance it too. Parameters go in
    // with emplace(), so the first of two equal names is kept.
    std::map<std::string, std::optional<std::string>> params;
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < value.size() && isSpaceOrTab(value[i])) ++i;
    };
    const auto endOfPart = [&] {
        // Leaves the index on a ";" or at the end, which the outer loop relies on. An unquoted
        // filename=a b.yaml fails here: the value stops after "a" and the "b" is unexpected.
        skipBlanks();
        if (i < value.size() && value[i] != ';') badDisposition("unexpected text after a value");
    };
    skipBlanks();
    while (i < value.size() && value[i] != ';' && !isSpaceOrTab(value[i])) ++i;  // the disposition type
    endOfPart();
    while (i < value.size()) {
        ++i;  // the ";"
        skipBlanks();
        if (i >= value.size()) break;
        const std::size_t nameStart = i;
        while (i < value.size() && value[i] != '=' && value[i] != ';' && !isSpaceOrTab(value[i])) ++i;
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
                // A backslash takes the next character as it is, so an escaped quote does not end
                // the text. With nothing after the backslash, `closed` stays false and the value
                // is refused.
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
            while (i < value.size() && value[i] != ';' && !isSpaceOrTab(value[i])) ++i;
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
    // Escapes stand for bytes, not characters, so the bytes are gathered first and decoded as a
    // whole: %C3%A9 is two bytes but one letter in UTF-8, while %E9 alone is that same letter in
    // ISO-8859-1.
    QByteArray bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        // Both digits must be there: "%4" has size 2 and fails at i = 0, while "%41" has size 3
        // and gives 4 * 16 + 1 = 65, the letter "A".
        if (i + 2 >= text.size()) badDisposition("malformed percent escape");
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) badDisposition("malformed percent escape");
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (latin1) return QString::fromLatin1(bytes).toStdString();
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call. The decoding happens in the conversion to QString, so hasError() has to be asked after
    // it.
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
std::optional<std::string> singleHeader(const HttpResponse& response, const QByteArray& name) {
    if (response.headerCount(name) > 1) repeatedHeader(name);
    const auto value = response.header(name);
    return value ? std::optional<std::string>(value->toStdString()) : std::nullopt;
}

// Qt joins a header sent twice into one value with ", ". A usage figure
// list never holds a comma, so one there means the header came twice.
std::optional<std::string> singleUserInfoHeader(const HttpResponse& response) {
    static const QByteArray name = "subscription-userinfo";
    auto value = singleHeader(response, name);
    if (value && value->find(',') != std::string::npos) repeatedHeader(name);
    return value;
}

std::string describeLimit(std::chrono::milliseconds limit) {
    // 60000 ms reads "60 s", while 1500 ms stays "1500 ms", so nothing is rounded.
    return limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000) + " s"
                                     : std::to_string(limit.count()) + " ms";
}

// The failure of the HTTP step as the user sees it: the localized texts of
// an error status or an unknown failure as they are, the limits in the
// profile's words, the client's own errors (addresses already redacted)
// after "download failed: ".
std::string downloadErrorText(const RequestError& error, const ProfileFiles::Options& options) {
    switch (error.kind()) {
    case RequestError::Kind::badStatus:
    case RequestError::Kind::unknown: return error.what();
    case RequestError::Kind::timedOut:
        return "download failed: the server did not send the whole profile within " + describeLimit(options.timeout);
    case RequestError::Kind::tooLarge:
        return "download failed: the profile is larger than " +
               (options.maxBytes % (1 << 20) == 0 ? std::to_string(options.maxBytes >> 20) + " MiB"
                                                  : std::to_string(options.maxBytes) + " bytes") +
               ", the most a profile can have. Use a smaller subscription, such as one with fewer proxies.";
    default: return std::string("download failed: ") + error.what();
    }
}

}  // namespace

std::optional<std::string> getFileNameForDisposition(const std::optional<std::string>& header) {
    if (!header) return std::nullopt;
    const auto params = dispositionParameters(*header);
    if (auto extended = params.find("filename*"); extended != params.end() && extended->second) {
        const std::string& value = *extended->second;
        // In UTF-8''a%20b.yaml the split is at 5, the charset "utf-8" and the name "a b.yaml". A
        // value without the two quotes is passed over for "filename", not refused.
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
    // The returned function can outlive the controller; it then answers with a failed future,
    // which stops install() before it copies anything.
    QPointer<CoreController> guarded(&controller);
    return [guarded](const QString& path) {
        if (!guarded)
            return QtFuture::makeExceptionalFuture<std::string>(
                std::make_exception_ptr(ProfileFileError(kCoreDidNotAnswer)));
        return guarded->validateConfig(path);
    };
}

ProfileFiles::ProfileFiles(Validator validator, Request* request, Options options, QObject* parent)
    : QObject(parent), validator_(std::move(validator)), request_(request), options_(std::move(options)) {}

QString ProfileFiles::file(const Profile& profile) {
    const QString path = appPath().getProfilePath(profile.id);
    if (!QFileInfo::exists(path)) files::write(path, {});
    return path;
}

namespace {

// Every attempt has its own scratch file, removed however the attempt ends.
using Scratch = std::shared_ptr<std::optional<TempFile>>;

// Empties the shared optional rather than dropping one pointer to it, so the temporary file goes
// even while the download's sink still holds a copy.
auto dropAtEnd(const Scratch& scratch) {
    return qScopeGuard([scratch] { scratch->reset(); });
}

}  // namespace

QFuture<Profile> ProfileFiles::saveFile(const Profile& profile, const QByteArray& bytes) {
    return asFuture(saveFlow(profile, bytes));
}

// Takes its arguments by value: the coroutine's frame keeps them after the caller's own objects
// are gone.
QCoro::Task<Profile> ProfileFiles::saveFlow(Profile profile, QByteArray bytes) {
    const LifetimeGuard alive(this);
    const Scratch scratch = std::make_shared<std::optional<TempFile>>();
    const auto drop = dropAtEnd(scratch);
    QFuture<void> written = QtConcurrent::run([scratch, bytes] {
        *scratch = TempFile::create();
        QFile& out = (*scratch)->file();
        // A short write and a failed flush are both caught here, as close() returns no result.
        // install() passes on only the path, so the content must have left QFile's buffer by then.
        if (out.write(bytes) != bytes.size() || !out.flush())
            throw ProfileFileError("cannot write the temporary file: " + out.errorString().toStdString());
        out.close();
    });
    co_await alive(written);
    co_return co_await alive(install(std::move(profile), scratch));
}

QCoro::Task<Profile> ProfileFiles::install(Profile profile, std::shared_ptr<std::optional<TempFile>> scratch) {
    const LifetimeGuard alive(this);
    const auto drop = dropAtEnd(scratch);
    const QString target = appPath().getProfilePath(profile.id);
    const QString source = (*scratch)->path();
    // A failed validator future throws here and an error text throws on the next line, so either
    // way the copy never starts and the profile's file keeps its content.
    const std::string answer = co_await alive(validator_(source));
    if (!answer.empty()) throw ProfileFileError(answer);
    QFuture<QString> copied = QtConcurrent::run([source, target] {
        files::copy(source, target);
        return target;
    });
    co_await alive(copied);
    // Removed before the result goes out, so whoever awaits it no longer finds the scratch file;
    // the guard's second reset does nothing.
    scratch->reset();
    profile.lastUpdateDate = DateTime::now();
    co_return profile;
}

QFuture<Profile> ProfileFiles::update(const Profile& profile) {
    return asFuture(updateFlow(profile));
}

QCoro::Task<Profile> ProfileFiles::updateFlow(Profile profile) {
    const LifetimeGuard alive(this);
    // The request is held weakly, so this covers both one never given and one already destroyed.
    if (!request_) throw ProfileFileError("no network access");
    // The body goes to the scratch file as it arrives: a profile near the cap
    // never sits in memory whole.
    const Scratch scratch = std::make_shared<std::optional<TempFile>>();
    const auto drop = dropAtEnd(scratch);
    try {
        *scratch = TempFile::create();
    } catch (const std::exception& e) {
        throw ProfileFileError(std::string("cannot create the temporary file: ") + e.what());
    }
    Request::Limits limits;
    limits.total = options_.timeout;
    limits.maxBytes = options_.maxBytes;
    const auto sink = [scratch](const QByteArray& piece) {
        // Once the attempt has ended the optional is empty, so a late piece is turned down with
        // false instead of being written to a file that is gone. A short write gives false as
        // well.
        return scratch->has_value() && (*scratch)->file().write(piece) == piece.size();
    };
    QFuture<HttpResponse> download =
        request_->getFileResponseForUrl(QString::fromStdString(profile.url), limits, sink);
    HttpResponse response;
    try {
        response = co_await alive(download);
    } catch (const RequestError& error) {
        throw ProfileFileError(downloadErrorText(error, options_));
    }
    const std::optional<std::string> disposition = singleHeader(response, "content-disposition");
    const std::optional<std::string> userInfo = singleUserInfoHeader(response);
    QFile& out = (*scratch)->file();
    // The last pieces may still sit in QFile's buffer, so a full disk can show up only now.
    if (!out.flush()) throw ProfileFileError("cannot write the temporary file: " + out.errorString().toStdString());
    out.close();

    // The profile's own label wins, then the file name from the header, then the id. The header is
    // parsed only when the label is blank, so a malformed one fails the update of an unlabelled
    // profile alone.
    std::string label = trimmed(profile.label);
    if (label.empty()) label = trimmed(getFileNameForDisposition(disposition).value_or(""));
    if (label.empty()) label = std::to_string(profile.id);
    profile.label = label;
    profile.subscriptionInfo = SubscriptionInfo::formHString(userInfo);
    co_return co_await alive(install(std::move(profile), scratch));
}

QFuture<std::optional<Profile>> ProfileFiles::checkAndUpdateAndCopy(const Profile& profile) {
    // An existing file is left alone, even the empty one that file() creates. In that case, or
    // without a URL, the future is ready at once and holds no profile.
    if (QFileInfo::exists(appPath().getProfilePath(profile.id)) || profile.url.empty())
        return QtFuture::makeReadyFuture(std::optional<Profile>{});
    // A failed update skips this continuation and its exception reaches the caller's future, so an
    // empty optional means that no update was tried, not that one failed.
    return update(profile).then([](const Profile& updated) { return std::optional<Profile>(updated); });
}

}  // namespace tessarin
