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
#include <string>
#include <unordered_map>
#include <vector>

class QListView;
class QStackedLayout;

namespace tessarin {

class FollowButton;
class ListFollower;
class CommonScaffold;
class NullStatus;
class StateContainer;

// The shown lines, newest first.
class LogsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setLogs(std::vector<Log> newestFirst);
    [[nodiscard]] const Log& at(int row) const { return logs_[std::size_t(row)]; }
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<Log> logs_;
};

// One line: the payload in the level's colour, then the level chip and the
// time stamp. The payload becomes selectable text in the current row.
class LogItemDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kHorizontal = 16;
    static constexpr int kVertical = 4;
    static constexpr int kGap = 16;

    explicit LogItemDelegate(const LogsModel& model, QObject* parent = nullptr) : QStyledItemDelegate(parent), model_(model) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the parts of a row lie within its rectangle.
    [[nodiscard]] QRect payloadRect(const QRect& row, const Log& log) const;
    [[nodiscard]] QRect chipRect(const QRect& row, const Log& log) const;
    [[nodiscard]] static int chipHeight();

private:
    static constexpr std::size_t kHeightsKept = 20'000;
    // The payload's height at a width, remembered by its text.
    [[nodiscard]] int payloadHeight(const Log& log, int width) const;

    const LogsModel& model_;
    mutable std::unordered_map<std::string, int> heights_;
    mutable int heightsWidth_ = -1;
    mutable QFont heightsFont_;
};

struct LogsViewDeps {
    Throttler* throttler = nullptr;  // none: the process-wide one
};

class LogsView final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRedraw{300};

    LogsView(StateContainer& container, LogsViewDeps deps = {}, QWidget* parent = nullptr);

    // The lines shown now: the keywords are level names (a line passes when
    // its level is one of them, or there are none) and the query matches the
    // payload or the level name.
    [[nodiscard]] static std::vector<Log> visibleLogs(const LogsState& state);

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

private:
    void onLogs(const FixedList<Log>& logs);
    void updateLogsThrottler();
    void setState(LogsState next);

    StateContainer& container_;
    LogsViewDeps deps_;
    LogsState state_;
    // The holder's list as last heard, and the one the shown rows came from.
    FixedList<Log> latest_{0};
    FixedList<Log> shownFrom_{0};
    int redraws_ = 0;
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
