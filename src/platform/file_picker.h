#pragma once

// The platform's file dialogs as the actions use them. The Linux dialogs
// come with the profile actions; tests hand in a recording fake.

#include <QFuture>
#include <QString>

#include <optional>

namespace tessarin {

class FilePicker {
public:
    virtual ~FilePicker() = default;

    // Offers a save dialog suggesting `fileName`; on a chosen place, copies
    // the existing file at `path` there and gives the chosen path. None when
    // the dialog was cancelled. Failures (the copy) fail the future.
    virtual QFuture<std::optional<QString>> saveFileWithPath(const QString& fileName, const QString& path) = 0;
};

}  // namespace tessarin
