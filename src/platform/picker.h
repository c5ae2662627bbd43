#pragma once

// The file picker the actions use: the platform's dialogs (a FileDialogs
// port) started in the downloads folder, the reading and writing around them
// on the thread pool, and the QR import of a picked image.

#include "platform/file_dialogs.h"
#include "platform/file_picker.h"

#include <QByteArray>
#include <QException>
#include <QFuture>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

// A failure the user can act on, with a localized text.
class PickerError : public QException {
public:
    explicit PickerError(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const char* what() const noexcept override { return utf8_.c_str(); }
    [[nodiscard]] const QString& message() const { return message_; }
    void raise() const override { throw *this; }
    PickerError* clone() const override { return new PickerError(*this); }

private:
    QString message_;
    std::string utf8_;
};

class Picker final : public FilePicker {
public:
    using QrReader = std::function<std::vector<std::string>(const QString& imagePath)>;

    // `downloads` is the initial folder of every dialog; without a reader the
    // ZXing one is used.
    Picker(FileDialogs& dialogs, QString downloads, QrReader reader = {});

    // The picked file, its bytes read when `withData`; none when cancelled.
    QFuture<std::optional<PickedFile>> pickerFile(bool withData = true) override;
    QFuture<std::optional<PickedFile>> pickImageFile() override;
    // Writes the bytes at the chosen place (folders created, content
    // replaced); gives the path, or none when cancelled.
    QFuture<std::optional<QString>> saveFile(const QString& fileName, const QByteArray& bytes) override;
    // Copies the file at `path` to the chosen place, then deletes it whether
    // or not a place was chosen (kept only when the copy failed).
    QFuture<std::optional<QString>> saveFileWithPath(const QString& fileName, const QString& path) override;
    // The URL of the first QR code of a picked image; none when no image was
    // picked. A code that is not a URL (or none) fails with PickerError and
    // the localized "please upload a valid QR code" text; an unreadable
    // image fails with the reader's error.
    QFuture<std::optional<QString>> pickerConfigQRCode() override;

private:
    FileDialogs& dialogs_;
    QString downloads_;
    QrReader reader_;
};

}  // namespace tessarin
