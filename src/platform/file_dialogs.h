#pragma once

// The platform's open, save and image dialogs as the picker needs them. The
// application hands in the QFileDialog ones (widgets area), so the state
// layer never links the widgets library; tests hand in a scripted fake.

#include <QFuture>
#include <QString>

#include <optional>

namespace tessarin {

class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // The chosen file, starting in `directory`; none when cancelled.
    virtual QFuture<std::optional<QString>> openFile(const QString& directory) = 0;
    // The chosen image file, starting in `directory`; none when cancelled.
    virtual QFuture<std::optional<QString>> openImage(const QString& directory) = 0;
    // The chosen place to save `suggestedName`, starting in `directory`;
    // none when cancelled. The dialog itself writes nothing.
    virtual QFuture<std::optional<QString>> saveFile(const QString& suggestedName, const QString& directory) = 0;
};

}  // namespace tessarin
