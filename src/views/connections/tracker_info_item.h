#pragma once

// The row of one connection, its detail sheet, and the list both the
// connections and the requests pages show: only the rows in view are drawn.

#include "models/core_payloads.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class QListView;
class QStackedLayout;

namespace tessarin {

class ListFollower;
class NullStatus;

// A list of connections as one answer or feed gave it: shared, never changed,
// so a worker can read it while the page shows it.
using TrackerInfosSnapshot = std::shared_ptr<const std::vector<TrackerInfo>>;

// The rows a page shows: indexes into a snapshot, in the order shown.
struct TrackerInfosRows {
    TrackerInfosSnapshot all;
    std::vector<std::uint32_t> rows;
    [[nodiscard]] const TrackerInfo& at(std::size_t row) const { return (*all)[rows[row]]; }
    [[nodiscard]] std::size_t size() const { return rows.size(); }
    // The same connections in the same order (by id) as `other`.
    [[nodiscard]] bool sameIds(const TrackerInfosRows& other) const;
    // Filtered (keywords and query), and reversed when `newestFirst`.
    [[nodiscard]] static TrackerInfosRows of(TrackerInfosSnapshot all, const std::vector<std::string>& keywords,
                                             const std::string& query, bool newestFirst);
};

// Lets a large list go on a worker: freeing ten thousand records is a
// stretch of its own.
void releaseOnWorker(TrackerInfosSnapshot snapshot);

class TrackerInfosModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    ~TrackerInfosModel() override;
    void setInfos(std::vector<TrackerInfo> infos);
    // Same ids in the same order: the rows are updated in place; else reset.
    void setRows(TrackerInfosRows rows);
    [[nodiscard]] const TrackerInfosRows& rows() const { return rows_; }
    [[nodiscard]] std::vector<TrackerInfo> infos() const;
    [[nodiscard]] const TrackerInfo& at(int row) const { return rows_.at(std::size_t(row)); }
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    TrackerInfosRows rows_;
};

// Top-down: the description, the source line (time, process, traffic) and
// the chain chips, with the block button at the right when the page has one.
class TrackerInfoDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kHorizontal = 16;
    static constexpr int kVertical = 4;
    static constexpr int kTilePadding = 8;
    static constexpr int kSourceGap = 6;
    static constexpr int kChipsGap = 8;
    static constexpr int kChipSpacing = 6;
    static constexpr int kChipPadding = 8;
    static constexpr int kTrailingGap = 8;
    static constexpr int kBlockSize = 24;

    TrackerInfoDelegate(const TrackerInfosModel& model, bool blockButton, QObject* parent = nullptr)
        : QStyledItemDelegate(parent), model_(model), block_(blockButton) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    [[nodiscard]] static int rowHeight();
    // Every chain chip with its name, placed as the row's chips line is
    // scrolled; only the part inside `chipsArea` is seen.
    [[nodiscard]] std::vector<std::pair<QRect, std::string>> chipRects(const QRect& row, const TrackerInfo& info) const;
    // The free width of the chips line, left of the block button.
    [[nodiscard]] QRect chipsArea(const QRect& row) const;
    // How far the chips reach past the area (0: all are seen).
    [[nodiscard]] int chipsOverflow(const QRect& row, const TrackerInfo& info) const;
    [[nodiscard]] int chipsOffset(const std::string& id) const;
    // Scrolls the row's chips line by `by` pixels within its overflow; false
    // when it did not move.
    bool scrollChips(const QRect& row, const TrackerInfo& info, int by);
    // Empty without a block button.
    [[nodiscard]] QRect blockRect(const QRect& row) const;
    // "time · process · ↑ ↓", the process part left out when empty.
    [[nodiscard]] static QString sourceText(const TrackerInfo& info);

private:
    [[nodiscard]] static QRect chipsLine(const QRect& row);

    const TrackerInfosModel& model_;
    bool block_;
    // Each connection's chips line keeps its place across refreshes.
    std::unordered_map<std::string, int> chipOffsets_;
};

// The detail entries, each only under its condition; the proxy chains come
// last, as chips.
class TrackerInfoDetailView final : public QWidget {
    Q_OBJECT
public:
    explicit TrackerInfoDetailView(const TrackerInfo& info, QWidget* parent = nullptr);
    // Label and value of every entry shown, in order, the proxy chains left out.
    [[nodiscard]] static std::vector<std::pair<QString, QString>> rows(const TrackerInfo& info);
};

struct TrackerInfosListOptions {
    QString emptyText;
    QWidget* illustration = nullptr;
    QString detailTitle;
    // A block button on every row, closing that connection.
    std::function<void(const std::string& id)> onBlock;
    std::function<void(const std::string& keyword)> onKeyword;
    // A scroll of the user's away from the first row.
    std::function<void()> onUserScroll;
};

// The filtered rows, or the empty state when there are none.
class TrackerInfosList final : public QWidget {
    Q_OBJECT
public:
    explicit TrackerInfosList(TrackerInfosListOptions options, QWidget* parent = nullptr);

    void setInfos(std::vector<TrackerInfo> infos, bool follow);
    void setRows(TrackerInfosRows rows, bool follow);
    void toTop();
    [[nodiscard]] QListView* list() const { return list_; }
    [[nodiscard]] TrackerInfosModel* model() const { return model_; }
    [[nodiscard]] TrackerInfoDelegate* delegate() const { return delegate_; }
    [[nodiscard]] NullStatus* emptyState() const { return empty_; }
    // The detail sheet of a row, as a tap opens it.
    void openDetail(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TrackerInfosListOptions options_;
    QStackedLayout* stack_;
    QListView* list_;
    TrackerInfosModel* model_;
    TrackerInfoDelegate* delegate_;
    NullStatus* empty_;
    ListFollower* follower_;
    static constexpr int kDragSlop = 6;
    struct ChipsDrag {
        std::string id;
        int startX = 0;
        int lastX = 0;
        bool moved = false;
    } drag_;
};

}  // namespace tessarin
