#pragma once

// The member picker of a custom proxy group, for member proxies (three
// headings) or member providers (one): every name that could still join,
// each with an add button. Taps under one heading are batched into one
// append. Only the rows in view exist as widgets, so a profile of any size
// opens at once.

#include "views/profiles/overwrite/custom/group_members.h"
#include "views/profiles/overwrite/custom/group_members_editor.h"

#include <QAbstractScrollArea>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessarin {

class AdaptiveSheetScaffold;
class CommonIconButton;
class ExternalDismissible;
class NullStatus;

// The sections as one scrolling column of gaps, headers and rows.
class PickerList final : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Row {
        ExternalDismissible* dismissible = nullptr;
        CommonIconButton* add = nullptr;
        QWidget* subtitle = nullptr;
    };
    using RowBuilder = std::function<Row(const PickerSection& section, int index)>;
    using Marked = std::function<bool(const std::string& name)>;
    PickerList(RowBuilder builder, Marked marked, FrameClock* clock, QWidget* parent = nullptr);

    // Shows these sections below a gap of `topGap`; rows of names marked now
    // are left out.
    void setSections(std::vector<PickerSection> sections, int topGap, bool endGap);
    // The marks changed: rows in view play their removal, corners follow.
    void refreshMarks();
    [[nodiscard]] const std::vector<PickerSection>& sections() const { return sections_; }

    // The live rows, for tests and the benchmark.
    [[nodiscard]] std::size_t liveRowCount() const { return rows_.size(); }
    [[nodiscard]] Row liveRow(PickerHeading heading, const std::string& name) const;
    [[nodiscard]] int extent() const;
    [[nodiscard]] int scrollOffset() const;
    void jumpTo(int offset);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    enum class Kind { gap, header, row };
    struct Item {
        Kind kind;
        int section;
        int index;  // rows: the row within its section; gaps: the height
    };
    // A row with a widget: in view, or still playing its removal.
    struct LiveRow {
        Row row;
        PickerHeading heading;
        std::string name;
        int item = 0;
    };
    [[nodiscard]] int baseExtent(const Item& item);
    [[nodiscard]] ItemPosition positionOf(int section, int index) const;
    [[nodiscard]] static std::string keyOf(PickerHeading heading, const std::string& name);
    [[nodiscard]] const std::string& nameAt(const Item& item) const;
    void collectMarks();
    void relayout();

    RowBuilder builder_;
    Marked marked_;
    FrameClock* clock_;
    std::vector<PickerSection> sections_;
    std::vector<std::unordered_map<std::string, int>> nameIndex_;  // per section: name to candidate
    std::vector<std::vector<int>> itemOfRow_;                       // per section: candidate to item, -1: none
    std::vector<Item> items_;
    // Running sums of the items' unmarked extents, one more at the end: a
    // scroll step finds its rows by search instead of walking every row.
    std::vector<int> starts_;
    // Marked now: the items, and per section the candidates and how many
    // names (rows of marked names out of view take no room).
    std::vector<int> markedItems_;
    std::vector<std::vector<int>> hiddenRows_;
    std::vector<std::size_t> hiddenNames_;
    std::map<PickerHeading, int> rowHeights_;
    int headerHeight_ = -1;
    std::map<std::string, LiveRow> rows_;  // by heading and name
    std::map<int, QWidget*> headers_;      // by section
    bool laying_ = false;
};

class GroupMembersPicker final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kBottomSheetShare = 0.80;
    static constexpr std::chrono::milliseconds kAddWait{350};

    GroupMembersPicker(StateContainer& container, std::int64_t profileId, GroupMembersKind kind,
                       GroupMembersHost host = {}, QWidget* parent = nullptr);

    [[nodiscard]] GroupMembersKind kind() const { return kind_; }
    [[nodiscard]] const std::vector<PickerSection>& sections() const { return sections_; }
    [[nodiscard]] const MarkBatch& marks(PickerHeading heading) const;
    [[nodiscard]] AdaptiveSheetScaffold* scaffold() const { return scaffold_; }
    [[nodiscard]] PickerList* list() const { return list_; }
    // None while the list shows.
    [[nodiscard]] NullStatus* emptyState() const;

    // Marks a candidate; a name already a member or marked (under any
    // heading) is not marked again.
    void handleAdd(const std::string& name, PickerHeading heading);
    void handleRealAdd(PickerHeading heading);
    // Puts every heading's marks into the group now (the page is leaving).
    void applyPending();

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    [[nodiscard]] bool isMarked(const std::string& name) const;
    [[nodiscard]] PickerList::Row buildRow(const PickerSection& section, int index);

    StateContainer& container_;
    std::int64_t profileId_;
    GroupMembersKind kind_;
    GroupMembersHost host_;
    std::string key_;
    std::map<PickerHeading, MarkBatch*> batches_;
    ProxyGroup edited_;
    CustomOverwriteDate data_;
    std::vector<PickerSection> sections_;
    AdaptiveSheetScaffold* scaffold_ = nullptr;
    PickerList* list_ = nullptr;
    NullStatus* empty_ = nullptr;
    bool built_ = false;
};

// Every member page under `sheet` puts its marked names into the group now:
// the sheet is about to compare the group with its origin, or to close.
void applyPendingMemberEdits(QWidget* sheet);

[[nodiscard]] QWidget* buildGroupMembersPicker(StateContainer& container, std::int64_t profileId,
                                               GroupMembersKind kind, const GroupMembersHost& host);

}  // namespace tessarin
