#pragma once

// The platform's file dialogs as the actions use them: Picker (over the
// desktop's dialogs) in the application; tests hand in Picker over fake
// dialogs or a recording fake.

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <cstdint>
#include <optional>

namespace tessarin {

struct PickedFile {
    QString name;
    std::int64_t size = 0;
    std::optional<QByteArray> bytes;  // when read
    QString path;
};

class FilePicker {
public:
    virtual ~FilePicker() = default;

    // The picked file, its bytes read when `withData`; none when cancelled.
    virtual QFuture<std::optional<PickedFile>> pickerFile(bool withData = true) = 0;
    // An image file picked through the desktop's image filter, its bytes not
    // read (its size and path are set); none when cancelled.
    virtual QFuture<std::optional<PickedFile>> pickImageFile() { return pickerFile(false); }
    // Writes the bytes at the chosen place; the path, or none when cancelled.
    virtual QFuture<std::optional<QString>> saveFile(const QString& fileName, const QByteArray& bytes) = 0;
    // The URL of the first QR code of a picked image; none when no image was
    // picked; fails with a text for the user otherwise.
    virtual QFuture<std::optional<QString>> pickerConfigQRCode() = 0;

    // Offers a save dialog suggesting `fileName`; on a chosen place, copies
    // the existing file at `path` there and gives the chosen path. None when
    // the dialog was cancelled. Failures (the copy) fail the future.
    virtual QFuture<std::optional<QString>> saveFileWithPath(const QString& fileName, const QString& path) = 0;
};

// A picker whose every dialog is cancelled: for pages shown where no user
// picks files (the gallery, the benchmarks).
class NullFilePicker final : public FilePicker {
public:
    QFuture<std::optional<PickedFile>> pickerFile(bool) override {
        return QtFuture::makeReadyFuture(std::optional<PickedFile>());
    }
    QFuture<std::optional<QString>> saveFile(const QString&, const QByteArray&) override {
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }
    QFuture<std::optional<QString>> pickerConfigQRCode() override {
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }
    QFuture<std::optional<QString>> saveFileWithPath(const QString&, const QString&) override {
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }
};

}  // namespace tessarin
