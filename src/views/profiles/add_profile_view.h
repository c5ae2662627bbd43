#pragma once

// The content of the "Add Profile" sheet: a QR code in an image, a file, or
// a URL typed into a dialog. The adding itself is the profile actions'.

#include <QFuture>
#include <QString>
#include <QWidget>

#include <optional>

namespace tessarin {

class ListItem;
class StateContainer;

class AddProfileView final : public QWidget {
    Q_OBJECT
public:
    explicit AddProfileView(StateContainer& container, QWidget* parent = nullptr);

    // The URL dialog's message for a text: empty, not a URL, or none.
    [[nodiscard]] static std::optional<QString> validateUrl(const QString& text);

    [[nodiscard]] ListItem* qrCodeRow() const { return qrCode_; }
    [[nodiscard]] ListItem* fileRow() const { return file_; }
    [[nodiscard]] ListItem* urlRow() const { return url_; }

    // The rows' actions.
    QFuture<void> toScan();
    QFuture<void> addFromFile();
    // Asks for the URL, then adds it; nothing when the dialog is dismissed.
    QFuture<void> toAdd();
    QFuture<void> addFromUrl(const QString& url);

    // As wide as a side sheet allows, like any list: the rows' texts would
    // otherwise set the sheet's width and its title would not fit.
    [[nodiscard]] QSize sizeHint() const override;

private:
    StateContainer& container_;
    ListItem* qrCode_;
    ListItem* file_;
    ListItem* url_;
};

}  // namespace tessarin
