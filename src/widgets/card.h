#pragma once

#include "enum/enums.h"
#include "widgets/buttons.h"

#include <QAbstractButton>
#include <QMarginsF>
#include <QPainterPath>

#include <functional>
#include <optional>

class QHBoxLayout;

namespace tessarin {

class AnimatedColor;

// The colours of a card, resolved for its look, selection, danger and
// whether it is interacting (hovered, focused or pressed).
struct CardLook {
    CommonCardType type = CommonCardType::plain;
    bool selected = false;
    bool danger = false;
};
[[nodiscard]] QColor cardBackground(const CardLook& look, const ColorScheme& scheme);
[[nodiscard]] QColor cardForeground(const CardLook& look, const ColorScheme& scheme);
[[nodiscard]] QColor cardIconColor(const CardLook& look, const ColorScheme& scheme);
// None where the card draws no border.
[[nodiscard]] std::optional<QColor> cardBorder(const CardLook& look, bool interacting, const ColorScheme& scheme);

// A card title: an optional Material icon and a label.
struct Info {
    QString label;
    QString iconName;  // empty: none
};

// The title line of a card: icon and label at the start (the label cut with
// an ellipsis and offered as a tooltip), actions at the end.
class InfoHeader final : public QWidget {
    Q_OBJECT
public:
    InfoHeader(Info info, QList<QWidget*> actions = {}, std::optional<QMarginsF> padding = std::nullopt,
               QWidget* parent = nullptr);
    // The padding in use: the given one (or the base insets), less 8·mAp
    // above and below when there are actions.
    [[nodiscard]] QMarginsF padding() const { return padding_; }

private:
    QMarginsF padding_;
};

struct CommonCardOptions {
    CommonCardType type = CommonCardType::plain;
    bool selected = false;
    bool danger = false;
    std::function<void()> onPressed;  // none: the card is inactive
    QMarginsF padding;
    std::optional<Info> info;
    double radius = 14;
    // Replaces the default rounded shape; given the card's rectangle.
    std::function<QPainterPath(const QRectF&)> shape;
    bool enterAnimation = false;
    // The background moves to a new colour (selection, danger, theme) over
    // 200 ms on the frame clock instead of at once.
    bool animateColor = false;
};

// The card of the system, painted from the colour and border tables. It is
// a button: a press runs its action; without one it ignores hover, focus and
// presses and shows its content in the disabled colours. Its children read
// the foreground from the palette (window text) and the icon colour from
// iconColor().
class CommonCard final : public QAbstractButton {
    Q_OBJECT
public:
    CommonCard(QWidget* child, CommonCardOptions options, QWidget* parent = nullptr);

    [[nodiscard]] bool isActive() const { return static_cast<bool>(options_.onPressed); }
    void setSelected(bool selected);
    void setDanger(bool danger);
    [[nodiscard]] const CommonCardOptions& options() const { return options_; }
    [[nodiscard]] Interaction interaction() const;
    [[nodiscard]] QColor background() const;
    [[nodiscard]] QColor foreground() const;
    [[nodiscard]] QColor iconColor() const;
    [[nodiscard]] std::optional<QColor> border() const;
    [[nodiscard]] QPainterPath shapePath() const;

    // The card wrapped in its enter animation when it asks for one.
    [[nodiscard]] QWidget* outermost();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void applyPalette();
    [[nodiscard]] CardLook look() const { return {options_.type, options_.selected, options_.danger}; }

    CommonCardOptions options_;
    QWidget* outer_ = nullptr;
    AnimatedColor* color_ = nullptr;
};

// A small round check mark laid over a selected item.
class SelectIcon final : public QWidget {
    Q_OBJECT
public:
    explicit SelectIcon(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AnimatedColor* color_;
};

// Selectable option cards: a text, or an icon and a text.
[[nodiscard]] CommonCard* makeSettingTextCard(const QString& text, bool selected, std::function<void()> onPressed);
[[nodiscard]] CommonCard* makeSettingInfoCard(const Info& info, bool selected, std::function<void()> onPressed);

// A full-width card row with a label and a forward arrow (or `trailing`).
class MoreActionButton final : public QWidget {
    Q_OBJECT
public:
    MoreActionButton(const QString& label, std::function<void()> onPressed, QWidget* trailing = nullptr,
                     QWidget* parent = nullptr);
    [[nodiscard]] CommonCard* card() const { return card_; }
    // Puts `badge` right after the label (a count, say).
    void setLabelBadge(QWidget* badge);

private:
    CommonCard* card_;
    QHBoxLayout* row_;
};

}  // namespace tessarin
