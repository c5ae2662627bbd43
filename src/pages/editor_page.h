#pragma once

// The page on which the user reads or edits one text document (an override
// script, a profile's file, a read-only preview): a title field, save, a
// menu with find, undo, redo and imports, the find panel, a context menu at
// the pointer, and a back hook through which the caller decides about
// unsaved changes. The page stores nothing itself.

#include "common/net/request.h"
#include "common/scheduler.h"
#include "enum/enums.h"
#include "platform/file_picker.h"

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;

namespace tessarin {

class CodeEditor;
class CommonIconButton;
class CommonPopupBox;
class CommonScaffold;
class FadeBox;
class FindPanel;
class FrameClock;
class Route;

struct EditorPageParams {
    QString title;
    // None while the caller is still loading the text.
    std::optional<QString> content;
    std::vector<Language> languages;
    bool allowImport = false;
    bool titleEditable = false;
    // None makes the page read-only.
    std::function<void(QWidget* context, const QString& title, const QString& text)> onSave;
    // True lets the page close.
    std::function<QFuture<bool>(QWidget* context, const QString& title, const QString& text)> onPop;
};

// What the page asks of the application; tests hand in fakes.
struct EditorPageServices {
    // The text at a URL (the subscription client's GET); fails with the
    // request's error. Cancelled through the token when the page closes.
    std::function<QFuture<QString>(const QString& url, std::shared_ptr<CancelToken> token)> fetchText;
    FilePicker* picker = nullptr;
    // Shows a one-field input dialog; the entered value, or none when
    // dismissed. The validator gives the field's message, none when valid.
    std::function<QFuture<std::optional<QString>>(QWidget* context, const QString& title, const QString& label,
                                                  std::function<std::optional<QString>(const QString&)> validator)>
        askText;
    // A short notice for the user (failed imports).
    std::function<void(const QString&)> notice;
    // Highlighting slices and the find debounce; the UI loop's when null.
    Scheduler* scheduler = nullptr;
    FrameClock* clock = nullptr;
    bool isMobileView = false;
};

// The one-field dialog of the application: an InputDialog titled `title`
// with the field label `label`, checked on user interaction. What an
// editor page asks with when it is handed no asker of its own.
[[nodiscard]] QFuture<std::optional<QString>> askTextWithInputDialog(
    QWidget* context, const QString& title, const QString& label,
    std::function<std::optional<QString>(const QString&)> validator);

// The application's text download (its request service), installed at
// start-up; pages handed no fetcher of their own use it. Empty: none.
void installEditorFetchText(std::function<QFuture<QString>(const QString& url, std::shared_ptr<CancelToken> token)> fetch);

struct EditorPageStyle {
    static constexpr int titleMaxLength = 20;
    static constexpr int loadingBox = 200;
    // The menu opens this far lower on the wide layouts.
    static constexpr int menuShiftWide = 20;
};

// The import dialog's message for a value: empty, not a URL, or none.
[[nodiscard]] std::optional<QString> importUrlMessage(const QString& value);
// Strict UTF-8; throws std::runtime_error on malformed input.
[[nodiscard]] QString decodeUtf8Strict(const QByteArray& bytes);

class EditorPage final : public QWidget {
    Q_OBJECT
public:
    EditorPage(EditorPageParams params, EditorPageServices services, QWidget* parent = nullptr);
    ~EditorPage() override;

    // The caller's new parameters. A new present `content` that differs from
    // the last one replaces the text and clears the history, unless the user
    // has edited since the last load: then the user's text stays. The title
    // and read-only state are kept from creation.
    void setParams(EditorPageParams params);
    void setMobileView(bool mobile);

    [[nodiscard]] bool isReadOnly() const { return readOnly_; }
    [[nodiscard]] bool canSave() const;
    [[nodiscard]] bool isLoading() const { return !params_.content.has_value(); }
    [[nodiscard]] QString text() const;
    [[nodiscard]] QString titleText() const;

    // The menu's entries as built now.
    struct MenuEntry {
        QString label;
        bool enabled = false;
        std::vector<QString> subEntries;
    };
    [[nodiscard]] std::vector<MenuEntry> menuEntries() const;
    // The context menu's entry labels for the present selection; empty
    // means no menu opens.
    [[nodiscard]] QStringList contextMenuLabels() const;

    // The menu's actions, also for tests.
    void handleSearch();
    QFuture<void> handleImportFromUrl();
    QFuture<void> handleImportFromFile();
    // What Back asks: closes only when this gives true.
    QFuture<bool> handlePop();
    void openContextMenu(QPoint globalPosition);

    [[nodiscard]] CodeEditor* editor() const { return editor_; }
    [[nodiscard]] FindPanel* findPanel() const { return findPanel_; }
    [[nodiscard]] QLineEdit* titleField() const { return titleField_; }
    [[nodiscard]] CommonIconButton* saveButton() const { return saveButton_; }
    [[nodiscard]] FadeBox* cover() const { return cover_; }
    [[nodiscard]] QWidget* scope() const { return scope_; }

signals:
    void changed();
    void contextMenuShown(QStringList labels);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] std::vector<struct PopupMenuItemData> buildMenu();
    // The whole title in the field, or elided there while it cannot be edited.
    void showTitle();
    void rebuildCover();
    void textChanged();
    // Follows the edits of the document the editor shows.
    void watchDocument();
    void replaceFromImport(const QString& text);
    void failed(const std::exception_ptr& error);
    void closeContextMenu();

    EditorPageParams params_;
    EditorPageServices services_;
    std::unique_ptr<Scheduler> ownScheduler_;
    bool readOnly_;
    bool edited_ = false;
    int revision_ = 0;
    QMetaObject::Connection documentConnection_;
    // `content` as the editor holds it, what save compares with.
    QString heldContent_;
    // The title as given or typed; the field may show it elided.
    QString fullTitle_;
    bool loading_ = false;
    bool popPending_ = false;
    std::shared_ptr<CancelToken> token_ = std::make_shared<CancelToken>();

    QWidget* scope_ = nullptr;
    CommonScaffold* scaffold_ = nullptr;
    CodeEditor* editor_ = nullptr;
    FindPanel* findPanel_ = nullptr;
    QLineEdit* titleField_ = nullptr;
    CommonIconButton* saveButton_ = nullptr;
    CommonPopupBox* menu_ = nullptr;
    FadeBox* cover_ = nullptr;
    QPointer<Route> contextRoute_;
};

}  // namespace tessarin
