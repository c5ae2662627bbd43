#pragma once

// The row of one connection, its detail sheet, and the list both the
// connections and the requests pages show: only the rows in view are drawn.

#include "models/core_payloads.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QListView;
class QStackedLayout;

namespace tessarin {

class ListFollower;
class NullStatus;

class TrackerInfosModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setInfos(std::vector<TrackerInfo> infos);
    [[nodiscard]] const std::vector<TrackerInfo>& infos() const { return infos_; }
    [[nodiscard]] const TrackerInfo& at(int row) const { return infos_[std::size_t(row)]; }
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<TrackerInfo> infos_;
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
    // The chain chips that fit, each with its name.
    [[nodiscard]] std::vector<std::pair<QRect, std::string>> chipRects(const QRect& row, const TrackerInfo& info) const;
    // Empty without a block button.
    [[nodiscard]] QRect blockRect(const QRect& row) const;
    // "time · process · ↑ ↓", the process part left out when empty.
    [[nodiscard]] static QString sourceText(const TrackerInfo& info);

private:
    [[nodiscard]] static QRect chipsLine(const QRect& row);

    const TrackerInfosModel& model_;
    bool block_;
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
};

}  // namespace tessarin
