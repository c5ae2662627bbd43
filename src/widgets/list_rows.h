#pragma once

#include "widgets/card.h"
#include "widgets/list_tile.h"
#include "widgets/scopes.h"

#include <QList>
#include <QMarginsF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QScrollArea;

namespace tessarin {

class CommonCheckBox;

struct ListRowStyle {
    static constexpr double decorationMinHeight = 54;
    static constexpr double decorationMinVerticalPadding = 6;
    static constexpr double dividerIndent = 14;
    static constexpr int headerGap = 36;
    static constexpr double isFirstTopPadding = 8;
    static constexpr double sectionV2Radius = 18;
    static constexpr double sectionV2ItemRadius = 4;
    static constexpr int sectionV2Gap = 2;
    static constexpr double selectedCardRadius = 18;
    static constexpr QMarginsF selectedMargin{16, 4, 16, 4};
    static constexpr int selectedCheckBox = 24;
    static constexpr int listBottomPadding = 16;
};

// The title line above a section: title (label-large, weight 600, on
// surface-variant at 80 %), optional subtitle, and actions at the end.
class ListHeader final : public QWidget {
    Q_OBJECT
public:
    ListHeader(QString title, std::optional<QString> subtitle = std::nullopt, QList<QWidget*> actions = {},
               std::optional<QMarginsF> padding = std::nullopt, QWidget* parent = nullptr);
    [[nodiscard]] QMarginsF padding() const { return padding_; }
    [[nodiscard]] TileText* titleText() const { return title_; }

private:
    QMarginsF padding_;
    TileText* title_;
};

// A thin rule between rows.
class ListDivider final : public QWidget {
    Q_OBJECT
public:
    explicit ListDivider(double indent = 0, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double indent_;
};

struct DecorationListItemOptions {
    QWidget* subtitle = nullptr;
    QWidget* leading = nullptr;
    QWidget* trailing = nullptr;
    std::optional<bool> selected;  // none counts as off
    std::optional<double> horizontalTitleGap;
    std::optional<QMarginsF> padding;  // none: 16 left and right
    std::function<void()> onPressed;
    std::optional<double> minVerticalPadding;  // none: 6
    std::optional<double> minHeight;           // none: 54
    bool danger = false;
};

// A row drawn as a filled card whose corners round only where its group
// starts (top) and ends (bottom), from the nearest ItemPositionProvider;
// an indented divider below it unless it is in danger, dragged or ends its
// group. The dragged copy (under a ProxyDecoratorProvider) is square and inert.
class DecorationListItem final : public QWidget {
    Q_OBJECT
public:
    DecorationListItem(QWidget* title, DecorationListItemOptions options = {}, QWidget* parent = nullptr);

    [[nodiscard]] CommonCard* card() const { return card_; }
    [[nodiscard]] ListTile* tile() const { return tile_; }
    [[nodiscard]] RowCorners corners() const { return rowCorners(this); }
    [[nodiscard]] bool isDragged() const;
    [[nodiscard]] bool showsDivider() const;
    // Runs the press action as a press of the row does (none while dragged).
    void press();
    void setSelected(bool selected);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    DecorationListItemOptions options_;
    ListTile* tile_;
    CommonCard* card_;
    QWidget* divider_;
    bool dependsOnPosition_ = false;
};

// A decoration row with a trailing round check box: pressing the row
// toggles the selection while a selection is in progress and runs the press
// action otherwise.
class SelectedDecorationListItem final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool selected = false;
        bool selecting = false;
        QWidget* subtitle = nullptr;
        std::function<void()> onSelected;
        std::function<void()> onPressed;
        std::optional<double> horizontalTitleGap;
        std::optional<double> minVerticalPadding;
        std::optional<double> minHeight;
        bool danger = false;
    };
    SelectedDecorationListItem(QWidget* title, Options options, QWidget* parent = nullptr);
    [[nodiscard]] DecorationListItem* row() const { return row_; }
    [[nodiscard]] CommonCheckBox* checkBox() const { return checkBox_; }

private:
    Options options_;
    DecorationListItem* row_;
    CommonCheckBox* checkBox_;
};

// A separate card row with a check box, 16 in from the sides.
class CommonSelectedListItem final : public QWidget {
    Q_OBJECT
public:
    CommonSelectedListItem(bool selected, QString title, std::function<void()> onSelected,
                           std::function<void()> onPressed, QWidget* parent = nullptr);
    [[nodiscard]] CommonCard* card() const { return card_; }
    [[nodiscard]] CommonCheckBox* checkBox() const { return checkBox_; }
    [[nodiscard]] ListTile* tile() const { return tile_; }
    // Shows another selection in place; the card's colour moves over 200 ms.
    void setSelected(bool selected);

private:
    CommonCard* card_;
    CommonCheckBox* checkBox_;
    ListTile* tile_;
};

// The section builders. Without items there is no header.
// Header (when titled) and the rows with a divider between each pair.
[[nodiscard]] std::vector<QWidget*> generateSection(const std::vector<QWidget*>& items,
                                                    std::optional<QString> title = std::nullopt,
                                                    bool isFirst = false);
// Header and one rounded block of square cards 2 apart.
[[nodiscard]] QWidget* generateSectionV2(const std::vector<QWidget*>& items, const QString& title);
// Header and the rows, the first and last told their place in the group.
[[nodiscard]] QWidget* generateSectionV3(const std::vector<QWidget*>& items, const QString& title);
// A scrolling list of the widgets with 16 below the last.
[[nodiscard]] QScrollArea* generateListView(const std::vector<QWidget*>& items);

}  // namespace tessarin
