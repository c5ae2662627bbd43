#pragma once

// The form that edits one profile: its name, for a subscription its URL and
// automatic update, and the file's content through the code editor or an
// uploaded file. Nothing is stored before Save; closing applies again.

#include "common/scheduler.h"
#include "models/app_records.h"
#include "models/profile.h"

#include <QByteArray>
#include <QFuture>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace tessarin {

class CommonChip;
class DialogField;
class ListItem;
class StateContainer;
class TooltipText;

struct EditProfileDeps {
    Scheduler* scheduler = nullptr;  // the 300 ms before a new URL downloads; none: the UI loop's
};

class EditProfileView final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kUpdateDelay{300};
    static constexpr int kRowGap = 24;

    EditProfileView(StateContainer& container, Profile profile, EditProfileDeps deps = {}, QWidget* parent = nullptr);
    ~EditProfileView() override;

    // The fields' messages for a text, none when valid.
    [[nodiscard]] static std::optional<QString> validateName(const QString& text);
    [[nodiscard]] static std::optional<QString> validateUrl(const QString& text);
    // A whole number of minutes above zero.
    [[nodiscard]] static std::optional<QString> validateInterval(const QString& text);

    [[nodiscard]] DialogField* nameField() const { return name_; }
    [[nodiscard]] DialogField* urlField() const { return url_; }
    [[nodiscard]] ListItem* autoUpdateRow() const { return autoUpdateRow_; }
    [[nodiscard]] DialogField* intervalField() const { return interval_; }
    [[nodiscard]] QWidget* fileRow() const { return fileRow_; }
    [[nodiscard]] QWidget* saveButton() const { return save_; }
    [[nodiscard]] bool autoUpdate() const { return autoUpdate_; }
    [[nodiscard]] const std::optional<FileInfo>& fileInfo() const { return fileInfo_; }
    [[nodiscard]] const std::optional<QByteArray>& newFileContent() const { return newContent_; }
    [[nodiscard]] const std::optional<QString>& loadedText() const { return loadedText_; }

    void setAutoUpdate(bool value);
    // Save: validates, stores (or downloads a new URL after 300 ms, or saves
    // the new content once the core accepts it) and closes. The future
    // finishes when the page's part is done; the delayed download runs on.
    QFuture<void> handleConfirm();
    // Back: true lets the page close.
    QFuture<bool> handleBack();
    // The file's content from a picked file; nothing is checked yet.
    QFuture<void> uploadProfileFile();
    // The file's content in the code editor; finishes when it closes.
    QFuture<void> editProfileFile();
    // The editor's save: the core checks the text; only a text it accepts
    // closes the editor with it.
    QFuture<bool> handleSaveEdit(QWidget* context, const QString& text);
    // The editor's back: true lets it close.
    QFuture<bool> handleEditorPop(QWidget* context, const QString& text);

private:
    void updateFileInfo();
    void showFileInfo();
    void acceptContent(const QByteArray& bytes);
    [[nodiscard]] bool validateForm();
    [[nodiscard]] Profile buildProfile() const;
    [[nodiscard]] QString displayLabel() const;
    void close();

    QPointer<StateContainer> container_;
    Profile profile_;
    EditProfileDeps deps_;
    bool autoUpdate_;
    bool closing_ = false;
    std::optional<FileInfo> fileInfo_;
    std::optional<QString> loadedText_;
    std::optional<QByteArray> newContent_;

    DialogField* name_ = nullptr;
    DialogField* url_ = nullptr;
    ListItem* autoUpdateRow_ = nullptr;
    DialogField* interval_ = nullptr;
    QWidget* fileRow_ = nullptr;
    TooltipText* fileDesc_ = nullptr;
    QWidget* save_ = nullptr;
};

}  // namespace tessarin
