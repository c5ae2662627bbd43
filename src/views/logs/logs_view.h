#pragma once

// The in-app log, newest first: a search, level chips, a follow toggle and
// the export of the whole list. Lines come in as fast as they like; the
// list is redrawn at most every 300 ms, and only the rows in view are drawn.

#include "common/scheduler.h"
#include "common/fixed_list.h"
#include "common/timing.h"
#include "models/core_payloads.h"

#include <QAbstractListModel>
#include <QFont>
#include <QFuture>
#include <QStyledItemDelegate>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QAbstractItemView;
class QListView;
class QStackedLayout;

namespace tessarin {

class EmojiParagraph;
class FollowButton;
class ListFollower;
class CommonScaffold;
class NullStatus;
class StateContainer;

// The shown lines, newest first, read in place from the holder's list. A new
// list moves the rows instead of resetting them: the lines it dropped leave
// at the bottom, the lines it added enter at the top, and the rows in
// between keep their measured heights.
class LogsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    // A shown line: `id` numbers the lines in the order they arrived; the
    // rest is the delegate's measure of it.
    struct Row {
        std::uint64_t id = 0;
        int height = 0;                // of the payload, at `generation`
        std::uint32_t generation = 0;  // 0: never measured
        bool exact = false;            // laid out, not estimated
        int given = -1;                // the row height the list last laid out
    };

    using QAbstractListModel::QAbstractListModel;
    // Takes the holder's list (oldest first); false when it shows the same lines.
    bool setSource(const FixedList<Log>& logs);
    void setFilter(LogsFilter filter);
    [[nodiscard]] const FixedList<Log>& source() const { return source_; }
    [[nodiscard]] const Log& at(int row) const { return source_[std::size_t(rows_[std::size_t(row)].id - sourceFirst_)]; }
    [[nodiscard]] Row& rowAt(int row) { return rows_[std::size_t(row)]; }
    // The row showing that line, or -1.
    [[nodiscard]] int rowOf(std::uint64_t id) const;
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    // Editable only so the list opens the selectable text; nothing is written.
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    [[nodiscard]] std::vector<Row> passing(std::size_t from) const;

    FixedList<Log> source_{0};
    std::uint64_t sourceFirst_ = 0;  // the id of source_[0]
    std::deque<Row> rows_;
    LogsFilter filter_;
};

// One line: the payload in the level's colour, then the level chip and the
// time stamp. The payload becomes selectable text in the current row.
//
// A level's name as its chip and the search read it.
QString logLevelName(LogLevel level);

// Only rows in view have their text laid out; the list places the others by
// an estimate from the characters' widths, which is cheap enough for a list
// that changes a few times a second.
class LogItemDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kHorizontal = 16;
    static constexpr int kVertical = 4;
    static constexpr int kGap = 16;

    LogItemDelegate(LogsModel& model, QAbstractItemView* list, QObject* parent = nullptr);
    ~LogItemDelegate() override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the parts of a row lie within its rectangle.
    [[nodiscard]] QRect payloadRect(const QRect& rowRect, int row) const;
    [[nodiscard]] QRect chipRect(const QRect& rowRect, int row) const;
    [[nodiscard]] static int chipHeight();

    // Lays out a row's text if it was only estimated; returns how much taller
    // (or shorter, below 0) the row is than the list last laid it out.
    int measure(int row) const;
    // Lays out the first rows, as many as fill `height`.
    void measureTop(int height) const;
    // The payload's height guessed from its characters' widths, at the width
    // of the last measure.
    [[nodiscard]] int estimate(const Log& log) const;
    // Loads the fallback faces (ideographs, emoji) that lines may need, so
    // the first such line does not pay for them while lines pour in.
    void prepareFaces() const;
    // How many payloads were laid out so far: each costs a text shaping.
    [[nodiscard]] int layoutsMade() const { return layoutsMade_; }
    // While the list lays its rows out, each row remembers the height it got.
    void setLayingOut(bool on);

private:
    struct Metrics;
    [[nodiscard]] const Metrics& metrics(int rowWidth) const;
    [[nodiscard]] int rowWidth(const QStyleOptionViewItem* option) const;
    [[nodiscard]] int rowHeight(int payload) const;
    // The payload laid out at the current width, kept for the rows in view.
    [[nodiscard]] const EmojiParagraph& layoutOf(int row) const;
    [[nodiscard]] int payloadHeight(int row) const;

    LogsModel& model_;
    QAbstractItemView* list_;
    std::unique_ptr<Metrics> metrics_;
    bool layingOut_ = false;
    mutable bool relayoutPosted_ = false;
    mutable int layoutsMade_ = 0;
    mutable std::unordered_map<std::uint64_t, std::unique_ptr<EmojiParagraph>> layouts_;
    mutable std::deque<std::uint64_t> layoutOrder_;
};

struct LogsViewDeps {
    Throttler* throttler = nullptr;  // none: the process-wide one
};

class LogsView final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRedraw{300};

    LogsView(StateContainer& container, LogsViewDeps deps = {}, QWidget* parent = nullptr);
    ~LogsView() override;

    // The keywords, the query and following; the lines themselves are the
    // model's (model()->source()), shared with the holder's list.
    [[nodiscard]] const LogsState& state() const { return state_; }
    [[nodiscard]] int redraws() const { return redraws_; }
    [[nodiscard]] CommonScaffold* scaffold() const { return scaffold_; }
    [[nodiscard]] QListView* list() const { return list_; }
    [[nodiscard]] LogsModel* model() const { return model_; }
    [[nodiscard]] NullStatus* emptyState() const { return empty_; }
    [[nodiscard]] FollowButton* followButton() const { return follow_; }

    void setQuery(const std::string& query);
    void setKeywords(const std::vector<std::string>& keywords);
    void setAutoScrollToEnd(bool follow);
    // Adds the level's name as a keyword chip.
    void addKeyword(const QString& keyword);
    QFuture<void> handleExport();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void onLogs(const FixedList<Log>& logs);
    void updateLogsThrottler();
    // Runs a change of the rows, keeping the list where it belongs.
    void changeRows(const std::function<bool()>& change);
    void showState();
    // Lays out the text of the rows in view and places the list by it.
    void measureShown();

    StateContainer& container_;
    LogsViewDeps deps_;
    LogsState state_;
    // The holder's list as last heard.
    FixedList<Log> latest_{0};
    int redraws_ = 0;
    bool measuring_ = false;
    bool inLayout_ = false;
    bool facesReady_ = false;
    CommonScaffold* scaffold_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QListView* list_ = nullptr;
    LogsModel* model_ = nullptr;
    LogItemDelegate* delegate_ = nullptr;
    NullStatus* empty_ = nullptr;
    FollowButton* follow_ = nullptr;
    ListFollower* follower_ = nullptr;
};

}  // namespace tessarin
