#pragma once

// The one way a profile's file is replaced: new content goes to a scratch
// file, the core validates it, and only then is it copied over the profile's
// file. Also the subscription download that feeds it and the
// "content-disposition" file-name reader.

#include "common/scheduler.h"
#include "models/profile.h"
#include "platform/frame_codec.h"

#include <QByteArray>
#include <QException>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro6/qcoro/qcorofwd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tessarin {

class CoreController;
class Request;
class TempFile;

// A download, header or validation failure of a profile update; the message
// is for the user and never holds the subscription's query or credentials.
// A QException, so a worker's future carries it as it is.
class ProfileFileError : public QException {
public:
    explicit ProfileFileError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    void raise() const override { throw *this; }
    ProfileFileError* clone() const override { return new ProfileFileError(*this); }

private:
    std::string message_;
};

// The file name of a "content-disposition" value (RFC 6266): the decoded
// "filename*" when it has the "charset''name" form (ISO-8859-1 or UTF-8,
// RFC 5987), else "filename" as it is. Throws ProfileFileError for a value
// that breaks the header grammar or a malformed percent escape / non-UTF-8
// name.
[[nodiscard]] std::optional<std::string> getFileNameForDisposition(const std::optional<std::string>& header);

// The URL as it may appear in a message or log line: no user info, query or
// fragment, which is where subscription tokens live.
[[nodiscard]] QString redactedUrl(const QString& url);

class ProfileFiles final : public QObject {
    Q_OBJECT
public:
    // Asks the core whether the file at the path is a usable configuration:
    // "" when it is, else the core's error text. A failed future (the core
    // did not answer) counts as a failure, never as valid.
    using Validator = std::function<QFuture<std::string>(const QString& path)>;

    // On top of the request's own 60 s limit without progress; both are
    // timed on the request's scheduler.
    struct Options {
        // The whole download, not the quiet time between two packets.
        std::chrono::milliseconds timeout{60'000};
        // A larger body is refused: the core answers a configuration in one
        // frame of the pipe, so nothing bigger could go through it.
        qint64 maxBytes = qint64(kMaxFrameSize);
    };

    // The core's own validation through the controller.
    [[nodiscard]] static Validator validatorOf(CoreController& controller);

    // Downloads go through the request's subscription client.
    ProfileFiles(Validator validator, Request* request, Options options, QObject* parent = nullptr);

    // The profile's file; created empty, with its folders, when missing.
    [[nodiscard]] static QString file(const Profile& profile);

    // Validates the bytes and makes them the profile's file; gives the
    // profile with lastUpdateDate set to now.
    [[nodiscard]] QFuture<Profile> saveFile(const Profile& profile, const QByteArray& bytes);
    // Downloads the profile's URL, reads its headers and saves the body.
    [[nodiscard]] QFuture<Profile> update(const Profile& profile);
    // Runs update only for a URL profile whose file is missing.
    [[nodiscard]] QFuture<std::optional<Profile>> checkAndUpdateAndCopy(const Profile& profile);

private:
    QCoro::Task<Profile> saveFlow(Profile profile, QByteArray bytes);
    QCoro::Task<Profile> updateFlow(Profile profile);
    // Validates the closed scratch file and copies it over the profile's
    // file; the scratch file is removed however that ends.
    QCoro::Task<Profile> install(Profile profile, std::shared_ptr<std::optional<TempFile>> scratch);

    Validator validator_;
    QPointer<Request> request_;
    Options options_;
};

}  // namespace tessarin
