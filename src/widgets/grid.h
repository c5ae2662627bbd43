#pragma once

#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

// Where an item of a span goes given the current column heights: the lowest
// level at which `span` neighbouring columns are all at most that level, and
// the leftmost such run on it.
struct GridOrigin {
    int column = 0;
    double level = 0;
    bool operator==(const GridOrigin&) const = default;
};

// Levels closer than this count as equal, so float noise never moves an item
// to another column.
inline constexpr double kGridEpsilon = 1.0000000001;

GridOrigin gridOrigin(const std::vector<double>& columnHeights, int span);

struct GridMetrics {
    int crossAxisCount = 1;
    double crossAxisSpacing = 0;
    double mainAxisSpacing = 0;
};

struct GridPlacement {
    bool laidOut = false;          // false: no columns or no usable width
    std::vector<QPointF> offsets;  // per item, top-left within the grid
    std::vector<double> widths;    // per item, the fixed width it is laid out with
    QSizeF size;                   // the computed size, before the parent's limits
};

// Places items in order. `heightFor(index, width)` gives an item's height at
// the width it gets; an absent span counts as 1 and a span above the column
// count is cut to it. Nothing is laid out without columns or without a
// positive, finite width (the column step would be meaningless).
GridPlacement placeGridItems(double width, const GridMetrics& metrics,
                             const std::vector<std::optional<int>>& spans,
                             const std::function<double(int index, double width)>& heightFor);

// The per-child layout data and its text form.
struct GridParentData {
    QPointF offset;
    std::optional<int> crossAxisCellCount;
    std::optional<int> mainAxisCellCount;  // carried for printing only
};
std::string toString(const GridParentData& data);

// A container placing its children in equal-width columns, each child at its
// natural height for the width its span gives it. Height-for-width: the
// enclosing layout asks heightForWidth and then sets the size.
class Grid : public QWidget {
    Q_OBJECT
public:
    explicit Grid(QWidget* parent = nullptr);
    ~Grid() override;

    // Appends a child (reparented to the grid) with a span (absent counts 1).
    void addItem(QWidget* child, std::optional<int> span = std::nullopt);
    void insertItem(int index, QWidget* child, std::optional<int> span = std::nullopt);
    // Takes a child out of the grid without deleting it.
    void removeItem(QWidget* child);
    void setSpan(QWidget* child, std::optional<int> span);
    [[nodiscard]] std::optional<int> span(QWidget* child) const;
    [[nodiscard]] QList<QWidget*> items() const;
    [[nodiscard]] const GridParentData* parentData(QWidget* child) const;

    void setCrossAxisCount(int count);
    void setCrossAxisSpacing(double spacing);
    void setMainAxisSpacing(double spacing);
    [[nodiscard]] const GridMetrics& metrics() const { return metrics_; }

    // True when the parent's limits changed the computed size at the last layout.
    [[nodiscard]] bool overflowed() const { return overflowed_; }
    // How many layouts ran; lets callers check that equal values cost nothing.
    [[nodiscard]] int layoutPasses() const { return layoutPasses_; }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    // Lays the children out at the current width now.
    void relayout();

signals:
    // The children got their places.
    void laidOut();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Entry {
        QWidget* widget;
        GridParentData data;
    };
    [[nodiscard]] GridPlacement place(double width) const;
    [[nodiscard]] int clampHeight(double height) const;
    void changed();
    int indexOf(const QWidget* child) const;

    std::vector<Entry> entries_;
    GridMetrics metrics_;
    bool overflowed_ = false;
    int layoutPasses_ = 0;
};

}  // namespace tessarin
