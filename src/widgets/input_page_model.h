#pragma once

// The working state of the list and map input pages, apart from their rows
// and dialogs: the working list, the initial list, and the operations that
// replace the working list.
//
// Every element gets a row id for the life of the page, and the selection
// holds row ids, so a stored list that repeats a text shows every copy as
// its own row and select, delete and edit touch only that row. Nothing is
// merged or dropped; add and edit still refuse a new duplicate.

#include <QString>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

namespace tessarin {

using InputRowId = std::uint64_t;
using InputSelection = std::set<InputRowId>;

// A list page element: a text. Two are the same element when their texts are.
struct ListInputElement {
    QString text;
    [[nodiscard]] const QString& identity() const { return text; }
    [[nodiscard]] bool sameAs(const ListInputElement& other) const { return text == other.text; }
};

// A map page element: a key and its value. An entry is the same element
// only as itself: one made by the edit dialog differs from the one it
// replaced even with the same key and value.
struct MapInputElement {
    QString key;
    QString value;
    std::uint64_t serial = 0;  // given by the model; tells entries apart
    [[nodiscard]] const QString& identity() const { return key; }
    [[nodiscard]] bool sameAs(const MapInputElement& other) const { return serial == other.serial; }
};

template <typename Element>
class InputPageModel {
public:
    struct Row {
        InputRowId id;
        Element element;
    };

    explicit InputPageModel(const std::vector<Element>& items) {
        for (const Element& e : items) working_.push_back(Row{nextId_++, fresh(e)});
        initial_ = working_;
    }

    [[nodiscard]] const std::vector<Row>& rows() const { return working_; }
    [[nodiscard]] const std::vector<Row>& initialRows() const { return initial_; }
    [[nodiscard]] std::vector<Element> result() const {
        std::vector<Element> out;
        for (const Row& row : working_) out.push_back(row.element);
        return out;
    }
    [[nodiscard]] std::optional<std::size_t> indexOf(InputRowId id) const {
        for (std::size_t i = 0; i < working_.size(); ++i)
            if (working_[i].id == id) return i;
        return std::nullopt;
    }

    // Whether the working list differs from the initial one, element by
    // element in order; this is what shows the reset button.
    [[nodiscard]] bool changed() const {
        return !std::equal(working_.begin(), working_.end(), initial_.begin(), initial_.end(),
                           [](const Row& a, const Row& b) { return a.element.sameAs(b.element); });
    }

    // The selection with the row added when absent, removed when present.
    [[nodiscard]] static InputSelection toggled(InputSelection selection, InputRowId id) {
        if (!selection.erase(id)) selection.insert(id);
        return selection;
    }
    // Every row; none when every row is selected already.
    [[nodiscard]] InputSelection selectAll(const InputSelection& selection) const {
        InputSelection all;
        for (const Row& row : working_) all.insert(row.id);
        const bool everyOne = std::includes(selection.begin(), selection.end(), all.begin(), all.end());
        return everyOne ? InputSelection{} : all;
    }
    // Drops the selected rows, keeping the order of the rest; the selection
    // is empty afterwards.
    [[nodiscard]] InputSelection deleteSelected(const InputSelection& selection) {
        std::vector<Row> kept;
        for (const Row& row : working_)
            if (!selection.count(row.id)) kept.push_back(row);
        working_ = std::move(kept);
        return {};
    }
    // Moves the row at `from` so that it ends at index `to`.
    void reorder(std::size_t from, std::size_t to) {
        if (from >= working_.size() || to >= working_.size() || from == to) return;
        std::vector<Row> copy = working_;
        Row moved = copy[from];
        copy.erase(copy.begin() + std::ptrdiff_t(from));
        copy.insert(copy.begin() + std::ptrdiff_t(to), std::move(moved));
        working_ = std::move(copy);
    }
    // The initial list again (the page asks first).
    void reset() { working_ = initial_; }

    // The add and edit dialogs' check of the identifying text: valid when
    // no row has it, or when it is the edited row's own text.
    [[nodiscard]] bool isUnique(const QString& text, std::optional<InputRowId> editing = std::nullopt) const {
        const auto first = std::find_if(working_.begin(), working_.end(),
                                        [&](const Row& row) { return row.element.identity() == text; });
        if (first == working_.end()) return true;
        if (!editing) return false;
        const auto index = indexOf(*editing);
        return index && working_[*index].element.identity() == text;
    }
    // The dialog's message for a text that is not unique; none when it is.
    // Generic over the catalogue so that headers moc reads can include this
    // one without the catalogue's key macros.
    template <typename Localizations>
    [[nodiscard]] std::optional<QString> uniquenessError(const QString& text, std::optional<InputRowId> editing,
                                                         const Localizations& l10n) const {
        if (isUnique(text, editing)) return std::nullopt;
        return l10n.existsTip(std::is_same_v<Element, MapInputElement> ? l10n.key() : l10n.value());
    }

    // A dialog's result: appended, or put in the edited row's place (only
    // that row, even when another copy has the same text).
    InputRowId add(const Element& element) {
        working_.push_back(Row{nextId_++, fresh(element)});
        return working_.back().id;
    }
    bool edit(InputRowId id, const Element& element) {
        const auto index = indexOf(id);
        if (!index) return false;
        std::vector<Row> copy = working_;
        copy[*index].element = fresh(element);
        working_ = std::move(copy);
        return true;
    }

private:
    Element fresh(Element element) {
        if constexpr (std::is_same_v<Element, MapInputElement>) element.serial = nextSerial_++;
        return element;
    }

    std::vector<Row> working_;
    std::vector<Row> initial_;
    InputRowId nextId_ = 1;
    std::uint64_t nextSerial_ = 1;
};

using ListInputModel = InputPageModel<ListInputElement>;
using MapInputModel = InputPageModel<MapInputElement>;

}  // namespace tessarin
