/*
 * Chains work onto the futures of the dialogs port: an operation opens a dialog in the downloads
 * folder, and a continuation turns the chosen path into a result. No choice passes through as an
 * empty optional, and an exception thrown in a continuation ends up in the returned future.
 * Continuations that read, write, copy or decode run on the thread pool, so they capture values
 * and never touch the Picker itself.
 */
#include "platform/picker.h"

#include "common/file_ops.h"
#include "common/text_ops.h"
#include "l10n/l10n.h"
#include "platform/qr_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tessarin {

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError("could not read " + path.toStdString() + ": " + file.errorString().toStdString());
    // readAll has no failure result of its own, so error() is asked afterwards; otherwise a
    // partial read would pass as the whole file.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError("could not read " + path.toStdString() + ": " + file.errorString().toStdString());
    return bytes;
}

// Creates an empty file, with its folders, when there is none.
void ensureExists(const QString& path) {
    if (QFileInfo::exists(path)) return;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw FileError("could not create the folder of " + path.toStdString());
    QFile file(path);
    // NewOnly makes the open fail if the file appeared since the check above, so existing content
    // is never truncated.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw FileError("could not create " + path.toStdString() + ": " + file.errorString().toStdString());
}

}  // namespace

Picker::Picker(FileDialogs& dialogs, QString downloads, QrReader reader)
    : dialogs_(dialogs), downloads_(std::move(downloads)), reader_(std::move(reader)) {
    // An empty std::function throws when called; filling it here lets pickerConfigQRCode call the
    // reader unchecked.
    if (!reader_) reader_ = readQrCodes;
}

QFuture<std::optional<PickedFile>> Picker::pickerFile(bool withData) {
    return dialogs_.openFile(downloads_).then(
        QtFuture::Launch::Async, [withData](const std::optional<QString>& chosen) -> std::optional<PickedFile> {
            if (!chosen) return std::nullopt;
            const QFileInfo info(*chosen);
            PickedFile file{info.fileName(), info.size(), std::nullopt, *chosen};
            if (withData) {
                file.bytes = readAll(*chosen);
                // The count of bytes read replaces the earlier size, so both agree even if the
                // file changed in between.
                file.size = file.bytes->size();
            }
            return file;
        });
}

QFuture<std::optional<PickedFile>> Picker::pickImageFile() {
    return dialogs_.openImage(downloads_).then([](const std::optional<QString>& chosen) -> std::optional<PickedFile> {
        if (!chosen) return std::nullopt;
        const QFileInfo info(*chosen);
        return PickedFile{info.fileName(), info.size(), std::nullopt, *chosen};
    });
}

QFuture<std::optional<QString>> Picker::saveFile(const QString& fileName, const QByteArray& bytes) {
    return dialogs_.saveFile(fileName, downloads_)
        .then(QtFuture::Launch::Async, [bytes](const std::optional<QString>& chosen) -> std::optional<QString> {
            if (!chosen) return std::nullopt;
            files::write(*chosen, bytes);
            return chosen;
        });
}

QFuture<std::optional<QString>> Picker::saveFileWithPath(const QString& fileName, const QString& path) {
    try {
        ensureExists(path);
    } catch (...) {
        return QtFuture::makeExceptionalFuture<std::optional<QString>>(std::current_exception());
    }
    return dialogs_.saveFile(fileName, downloads_)
        .then(QtFuture::Launch::Async, [path](QFuture<std::optional<QString>> dialog) -> std::optional<QString> {
            std::optional<QString> chosen;
            try {
                chosen = dialog.result();
            } catch (...) {
                // A dialog that failed chose nothing: the source still goes.
                files::remove(path);
                throw;
            }
            if (chosen) files::copy(path, *chosen);  // a failed copy keeps the source
            files::remove(path);
            return chosen;
        });
}

QFuture<std::optional<QString>> Picker::pickerConfigQRCode() {
    return dialogs_.openImage(downloads_)
        .then(QtFuture::Launch::Async,
              [reader = reader_](const std::optional<QString>& image) -> std::optional<QString> {
                  if (!image) return std::nullopt;
                  const std::vector<std::string> codes = reader(*image);
                  // Only the first code counts: plain text followed by a URL is refused.
                  if (!codes.empty() && !codes.front().empty() && StringExtension::isUrl(codes.front()))
                      return QString::fromStdString(codes.front());
                  throw PickerError(AppLocalizations{}.pleaseUploadValidQrcode());
              });
}

}  // namespace tessarin
