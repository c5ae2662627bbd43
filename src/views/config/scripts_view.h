#pragma once

// The user's override scripts: select one, add, edit it in the code editor,
// delete it. A script is its row in the database and its text file; the
// page changes both and never touches a profile.

#include "models/app_records.h"
#include "pages/editor_page.h"

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>


namespace tessarin {

class CommonButton;
class CommonCard;
class CommonCheckBox;
class CommonIconButton;
class CommonScaffold;
class EmptyOrScrollList;
class NullStatus;
class StateContainer;

// The text a new script starts with.
inline constexpr const char* kScriptTemplate = "const main = (config) => {\n  return config;\n}";

class ScriptsView final : public QWidget {
    Q_OBJECT
public:
    // `editorServices` reach the code editor it opens (fakes in tests).
    explicit ScriptsView(StateContainer& container, EditorPageServices editorServices = {}, QWidget* parent = nullptr);

    [[nodiscard]] std::optional<std::int64_t> selected() const { return selected_; }
    [[nodiscard]] int rowCount() const { return int(rows_.size()); }
    [[nodiscard]] CommonCard* card(int index) const;
    [[nodiscard]] CommonCheckBox* checkBox(int index) const;
    [[nodiscard]] NullStatus* emptyState() const;
    // The bar's buttons as built now; none when the selection hides them.
    [[nodiscard]] CommonButton* addButton() const { return add_; }
    [[nodiscard]] CommonButton* editButton() const { return edit_; }
    [[nodiscard]] CommonIconButton* deleteButton() const { return delete_; }

    // Selects the script, or clears the selection when it is the selected one.
    void handleSelected(std::int64_t id);
    // Pushes the editor for the script, or for a new one; ready once pushed.
    QFuture<void> handleToEditor(std::optional<std::int64_t> id);
    // Stores the script under its name; true once stored. A missing name is
    // asked for and a taken one refused before anything is written.
    QFuture<bool> handleEditorSave(QWidget* editor, const QString& title, const QString& text,
                                   std::optional<Script> opened);
    // True lets the editor close.
    QFuture<bool> handleEditorPop(QWidget* editor, const QString& title, const QString& text,
                                  const QString& openingText, std::optional<Script> opened);
    // Asks, deletes the row, then the file once the row is gone.
    QFuture<void> handleDelScript(std::int64_t id);
    // Clears the selection first; closes the page when there is none.
    QFuture<bool> handleBack();

private:
    void rebuild();
    void refreshActions();
    void setSelected(std::optional<std::int64_t> id);
    friend struct ScriptsViewFlows;

    StateContainer& container_;
    EditorPageServices editorServices_;
    std::string key_;
    std::vector<Script> scripts_;
    std::optional<std::int64_t> selected_;
    CommonScaffold* scaffold_ = nullptr;
    EmptyOrScrollList* body_ = nullptr;
    struct Row {
        std::int64_t id;
        CommonCard* card;
        CommonCheckBox* check;
    };
    std::vector<Row> rows_;
    CommonButton* add_ = nullptr;
    CommonButton* edit_ = nullptr;
    CommonIconButton* delete_ = nullptr;
};

}  // namespace tessarin
