#pragma once

// A long list of the panel's (tickets, orders, records, codes, plans) whose
// rows become widgets only while they are in view of the scroll area it
// lies in, however deep; rows that scroll out are deleted. Its height is
// the whole list's, reckoned from the placement alone, so the scroll bar
// reads the whole list. The first rows can be kept made wherever the view
// is: a short list is then made once and never churns while it scrolls.
// Where a row is costly to make, only a list no longer than that is kept
// whole, and a longer one makes no more than its rows in view.
//
//   auto* list = new LazyRows(std::make_unique<ColumnPlacement>(heightOf, margins, gap),
//                             [this](int i) { return new OrderCard(orders_[i]); });
//   list->setCount(int(orders_.size()));   // drops every row made so far

#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace tessarin {

struct LazyRowsStyle {
    // Rows are made this far beyond the view, as a share of its height, so
    // a slow scroll meets rows already made.
    static constexpr double overscan = 0.5;
    // Without a scroll area above it (never in the pages): the band made.
    static constexpr int bandWithoutView = 2000;
};

class LazyRows final : public QWidget {
    Q_OBJECT
public:
    // Where the rows lie at a width: the list's height, a row's box, and the
    // rows [first, last) that meet the band [top, bottom).
    class Placement {
    public:
        virtual ~Placement() = default;
        [[nodiscard]] virtual int height(int count, int width) = 0;
        [[nodiscard]] virtual QRect box(int index, int count, int width) = 0;
        [[nodiscard]] virtual std::pair<int, int> between(int top, int bottom, int count, int width) = 0;
        // The rows changed: what was reckoned for them goes.
        virtual void forget() {}
    };
    // Makes the widget of a row; the list owns it from then on.
    using Make = std::function<QWidget*(int index)>;

    LazyRows(std::unique_ptr<Placement> placement, Make make, QWidget* parent = nullptr);

    // Replaces the rows: every row made so far is deleted.
    void setCount(int count);
    [[nodiscard]] int count() const { return count_; }
    enum class Keep {
        // The first `rows` rows of any list.
        first,
        // Every row of a list of at most `rows` rows; none beyond the view of a longer one.
        shortList,
    };
    // The rows that stay made wherever the view is.
    void setKeptRows(int rows, Keep keep = Keep::first);

    // The widget of a row, null while it is out of view.
    [[nodiscard]] QWidget* row(int index) const;
    // The rows made now, in list order.
    [[nodiscard]] std::vector<QWidget*> rows() const;
    [[nodiscard]] int madeRows() const { return int(made_.size()); }
    // Where a row lies in this widget at its width.
    [[nodiscard]] QRect rowBox(int index) const;
    // Makes the rows in view now (after the view moved without telling).
    void refresh();

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

signals:
    // Rows were made or deleted.
    void rowsChanged();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Follows the scroll area above: its viewport's size and every move of
    // the widgets between it and this list.
    void attach();
    void detach();
    void place();

    std::unique_ptr<Placement> placement_;
    Make make_;
    int count_ = 0;
    int kept_ = 0;
    Keep keep_ = Keep::first;
    std::map<int, QWidget*> made_;
    QPointer<QWidget> viewport_;
    std::vector<QPointer<QWidget>> watched_;
    bool placing_ = false;
};

// Rows one under another, `spacing` apart inside `margins`, each as tall as
// `rowHeight(index, width)` says for the width inside the margins. The rows'
// tops are reckoned once per count and width.
class ColumnPlacement final : public LazyRows::Placement {
public:
    using RowHeight = std::function<int(int index, int width)>;
    explicit ColumnPlacement(RowHeight rowHeight, QMargins margins = {}, int spacing = 0);

    [[nodiscard]] int height(int count, int width) override;
    [[nodiscard]] QRect box(int index, int count, int width) override;
    [[nodiscard]] std::pair<int, int> between(int top, int bottom, int count, int width) override;
    void forget() override;

private:
    void reckon(int count, int width);

    RowHeight rowHeight_;
    QMargins margins_;
    int spacing_;
    // tops_[i] is row i's top; tops_[count] the end of the last row.
    std::vector<long long> tops_;
    int count_ = -1;
    int width_ = -1;
};

// The height a row's widget asks at a width, measured on a sample of its
// kind made once per kind and width: rows of one kind are alike in height
// (one line of each text), so 20,000 rows are reckoned from one widget.
class SampledHeights {
public:
    using Sample = std::function<QWidget*(int kind)>;
    explicit SampledHeights(Sample sample) : sample_(std::move(sample)) {}
    [[nodiscard]] int operator()(int kind, int width);
    void forget() { heights_.clear(); }

private:
    Sample sample_;
    std::map<std::pair<int, int>, int> heights_;
};

}  // namespace tessarin
