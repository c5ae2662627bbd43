/*
 * Asks the user for a path through Qt's static file dialogs and returns the answer as a future.
 * Those calls block until the dialog closes, so the future is already finished when the caller
 * gets it.
 */
#include "widgets/file_dialogs_qt.h"

#include <QDir>
#include <QFileDialog>

namespace tessarin {

namespace {
QFuture<std::optional<QString>> answer(const QString& chosen) {
    // Qt reports a cancelled dialog as an empty string, which becomes an empty optional.
    return QtFuture::makeReadyFuture(chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen));
}
}  // namespace

QFuture<std::optional<QString>> QtFileDialogs::openFile(const QString& directory) {
    return answer(QFileDialog::getOpenFileName(parent_, {}, directory));
}

QFuture<std::optional<QString>> QtFileDialogs::openImage(const QString& directory) {
    return answer(QFileDialog::getOpenFileName(parent_, {}, directory,
                                               QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp *.tif *.tiff *.apng)")));
}

QFuture<std::optional<QString>> QtFileDialogs::saveFile(const QString& suggestedName, const QString& directory) {
    // The joined path opens the dialog in the directory with the name filled in. An absolute
    // suggestedName is used as it is, without the directory.
    return answer(QFileDialog::getSaveFileName(parent_, {}, QDir(directory).filePath(suggestedName)));
}

}  // namespace tessarin
