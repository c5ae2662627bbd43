#pragma once

// The two full pages that edit a collection setting and hand the result back
// when the user leaves them: an ordered list of texts, and an ordered map of
// text keys to text values.

#include "common/frame_clock.h"
#include "common/scheduler.h"
#include "models/ordered_map.h"
#include "widgets/input_page_model.h"

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QStackedLayout;

namespace tessarin {

class CommonButton;
class CommonIconButton;
class CommonScaffold;
class NullStatus;
class ReorderableList;
class SelectedDecorationListItem;
class StateContainer;

// Where the page's timers run; the UI loop's and the current clock when null.
struct InputPageClocks {
    Scheduler* scheduler = nullptr;
    FrameClock* clock = nullptr;
};

// What both pages share: the frame, the actions, the rows, the selection
// (kept in the selection family under the page's own id) and back handling.
// Leaving by back pops the page's route with result().
class InputPage : public QWidget {
    Q_OBJECT
public:
    ~InputPage() override;

    [[nodiscard]] const std::string& pageId() const { return pageId_; }
    [[nodiscard]] const InputSelection& selection() const { return selection_; }
    [[nodiscard]] virtual QVariant result() const = 0;
    [[nodiscard]] virtual int rowCount() const = 0;
    [[nodiscard]] virtual InputRowId rowIdAt(int index) const = 0;

    // Parts, for the views and tests; the buttons are null when not offered.
    [[nodiscard]] CommonScaffold* scaffold() const { return scaffold_; }
    [[nodiscard]] ReorderableList* list() const { return list_; }
    [[nodiscard]] NullStatus* emptyState() const;
    [[nodiscard]] SelectedDecorationListItem* row(int index) const;
    [[nodiscard]] CommonIconButton* deleteButton() const { return delete_; }
    [[nodiscard]] CommonIconButton* resetButton() const { return reset_; }
    // Add, or select all while a selection is in progress.
    [[nodiscard]] CommonButton* mainButton() const { return main_; }

    // What the controls do.
    void toggle(InputRowId id);
    void selectAll();
    void deleteSelected();
    void requestReset();
    void add();
    void edit(InputRowId id);
    // A back request: clears the selection first, else leaves with the
    // result; never lets the route pop by itself.
    QFuture<bool> handleBack();

protected:
    InputPage(StateContainer& container, const QString& title, InputPageClocks clocks, QWidget* parent);
    // Builds the frame once the subclass holds its working list.
    void start();
    // Shows the present working list and selection.
    void refresh();

    [[nodiscard]] virtual QWidget* rowTitle(int index) const = 0;
    [[nodiscard]] virtual QWidget* rowSubtitle(int index) const = 0;
    [[nodiscard]] virtual bool changed() const = 0;
    [[nodiscard]] virtual InputSelection allOrNone(const InputSelection& selection) const = 0;
    virtual void removeRows(const InputSelection& selection) = 0;
    virtual void moveRow(int from, int to) = 0;
    virtual void resetRows() = 0;
    // The add dialog for a new element, or the edit dialog of the row.
    virtual void openEditor(std::optional<InputRowId> editing) = 0;

private:
    void setSelection(InputSelection selection);
    void rebuildActions();
    [[nodiscard]] QWidget* buildRow(int index);

    StateContainer& container_;
    QString title_;
    InputPageClocks clocks_;
    std::string pageId_;
    InputSelection selection_;
    bool started_ = false;

    CommonScaffold* scaffold_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    ReorderableList* list_ = nullptr;
    NullStatus* empty_ = nullptr;  // made when the list first empties
    // Made anew with every change of the actions; the old ones go later.
    CommonIconButton* delete_ = nullptr;
    CommonIconButton* reset_ = nullptr;
    CommonButton* main_ = nullptr;
};

// The working list over the shared model of either element kind.
template <typename Element>
class InputPageOf : public InputPage {
public:
    [[nodiscard]] const InputPageModel<Element>& model() const { return model_; }
    [[nodiscard]] int rowCount() const override { return int(model_.rows().size()); }
    [[nodiscard]] InputRowId rowIdAt(int index) const override { return model_.rows()[std::size_t(index)].id; }

protected:
    InputPageOf(StateContainer& container, const QString& title, const std::vector<Element>& items,
                InputPageClocks clocks, QWidget* parent)
        : InputPage(container, title, clocks, parent), model_(items) {}

    [[nodiscard]] bool changed() const override { return model_.changed(); }
    [[nodiscard]] InputSelection allOrNone(const InputSelection& selection) const override {
        return model_.selectAll(selection);
    }
    void removeRows(const InputSelection& selection) override { (void)model_.deleteSelected(selection); }
    void moveRow(int from, int to) override { model_.reorder(std::size_t(from), std::size_t(to)); }
    void resetRows() override { model_.reset(); }

    InputPageModel<Element> model_;
};

struct ListInputPageOptions {
    QString title;
    std::vector<std::string> items;
    // The row title of an item; none: the item's text.
    std::function<QWidget*(const std::string& item)> titleBuilder;
    // Blanks around a typed item go before it is checked and kept, so " a"
    // is refused beside "a" and a text of blanks is empty.
    bool trim = false;
};

// An ordered list of texts; leaves with the working list as a
// std::vector<std::string>.
class ListInputPage final : public InputPageOf<ListInputElement> {
    Q_OBJECT
public:
    ListInputPage(StateContainer& container, ListInputPageOptions options, InputPageClocks clocks = {},
                  QWidget* parent = nullptr);
    [[nodiscard]] QVariant result() const override;
    [[nodiscard]] std::vector<std::string> items() const;

protected:
    [[nodiscard]] QWidget* rowTitle(int index) const override;
    [[nodiscard]] QWidget* rowSubtitle(int) const override { return nullptr; }
    void openEditor(std::optional<InputRowId> editing) override;

private:
    ListInputPageOptions options_;
};

struct MapInputPageOptions {
    QString title;
    OrderedMap<std::string> map;
    // The row title and subtitle of an entry; none: its key, its value.
    std::function<QWidget*(const std::string& key, const std::string& value)> titleBuilder;
    std::function<QWidget*(const std::string& key, const std::string& value)> subtitleBuilder;
    // As for the list: keys and values are trimmed before they are checked and kept.
    bool trim = false;
};

// An ordered map of text keys to text values; leaves with an
// OrderedMap<std::string> in the working list's order.
class MapInputPage final : public InputPageOf<MapInputElement> {
    Q_OBJECT
public:
    MapInputPage(StateContainer& container, MapInputPageOptions options, InputPageClocks clocks = {},
                 QWidget* parent = nullptr);
    [[nodiscard]] QVariant result() const override;
    [[nodiscard]] OrderedMap<std::string> entries() const;

protected:
    [[nodiscard]] QWidget* rowTitle(int index) const override;
    [[nodiscard]] QWidget* rowSubtitle(int index) const override;
    void openEditor(std::optional<InputRowId> editing) override;

private:
    MapInputPageOptions options_;
};

}  // namespace tessarin
