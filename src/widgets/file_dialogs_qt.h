#pragma once

// The desktop's own file dialogs behind the picker's port.

#include "platform/file_dialogs.h"

#include <QPointer>
#include <QWidget>

namespace tessarin {

class QtFileDialogs final : public FileDialogs {
public:
    // The dialogs are modal to `parent` (may be null).
    explicit QtFileDialogs(QWidget* parent = nullptr) : parent_(parent) {}

    QFuture<std::optional<QString>> openFile(const QString& directory) override;
    QFuture<std::optional<QString>> openImage(const QString& directory) override;
    QFuture<std::optional<QString>> saveFile(const QString& suggestedName, const QString& directory) override;

private:
    QPointer<QWidget> parent_;
};

}  // namespace tessarin
