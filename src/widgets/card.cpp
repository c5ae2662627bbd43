/*
 * Builds cards that act as buttons, along with the header, icons and ready-made rows placed in
 * them. The look of a card (type, selected, danger) goes through free functions that pick its
 * background, foreground, icon and border colours from the scheme. The foreground reaches child
 * widgets through the card's palette, whereas icons without a colour of their own search their
 * ancestors for the card when they paint. Setters therefore change the option first, then refresh
 * the palette, the animated background and the painting, in that order.
 */
#include "widgets/card.h"

#include "widgets/animated_color.h"

#include "common/colors.h"
#include "common/format.h"
#include "common/layout.h"
#include "common/measure.h"
#include "common/text_scale.h"
#include "widgets/icons.h"
#include "widgets/superellipse.h"
#include "widgets/switchers.h"
#include "widgets/text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tessarin {
namespace {

// A Material icon in a fixed colour or, when none is given, the colour its
// card hands down.
class CardIcon final : public QWidget {
public:
    CardIcon(QString name, double size, std::optional<QColor> color, QWidget* parent = nullptr)
        : QWidget(parent), name_(std::move(name)), size_(size), color_(color) {
        // Rounded up so that a scaled, fractional size is not cut off: 22.5 makes a widget 23 wide
        // and high.
        const int side = static_cast<int>(std::ceil(size_));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QColor color = color_.value_or(QColor());
        if (!color.isValid()) {
            // The nearest card wins, and the theme's primary colour serves an icon outside a card.
            // The search runs on each paint, so the icon follows its card's danger state and the
            // theme without being told.
            for (auto* w = parentWidget(); w; w = w->parentWidget()) {
                if (auto* card = qobject_cast<CommonCard*>(w)) {
                    color = card->iconColor();
                    break;
                }
            }
        }
        if (!color.isValid()) color = currentTheme().colors.primary;
        QPainter painter(this);
        MaterialIcons::paint(painter, QRectF(rect()), name_, color);
    }

private:
    QString name_;
    double size_;
    std::optional<QColor> color_;
};

}  // namespace

// Danger has no part in the background; it shows in the foreground, the icon and the border.
QColor cardBackground(const CardLook& look, const ColorScheme& scheme) {
    if (look.type == CommonCardType::filled)
        return look.selected ? ColorExtension::opacity80(scheme.secondaryContainer) : scheme.surfaceContainerHigh;
    return look.selected ? scheme.secondaryContainer : scheme.surfaceContainerLow;
}

QColor cardForeground(const CardLook& look, const ColorScheme& scheme) {
    // Danger outranks selection, so a selected danger card keeps its content in the error colour.
    if (look.danger) return scheme.error;
    return look.selected ? scheme.onSecondaryContainer : scheme.onSurfaceVariant;
}

// Selection leaves the icon colour alone, unlike the foreground.
QColor cardIconColor(const CardLook& look, const ColorScheme& scheme) {
    return look.danger ? scheme.error : scheme.primary;
}

std::optional<QColor> cardBorder(const CardLook& look, bool interacting, const ColorScheme& scheme) {
    // A filled card has no border unless it is a danger card, and its border doesn't react to
    // hover, focus or press.
    if (look.type == CommonCardType::filled) {
        if (look.danger) return scheme.error;
        return std::nullopt;
    }
    if (look.danger) {
        if (look.selected)
            return interacting ? ColorExtension::opacity80(scheme.error) : ColorExtension::opacity60(scheme.error);
        return interacting ? ColorExtension::opacity38(scheme.error) : ColorExtension::opacity30(scheme.error);
    }
    // Interaction works in two directions: a selected card goes from the plain primary colour to
    // its opacity80 variant, an unselected one from a neutral line to a primary tint.
    if (look.selected) return interacting ? ColorExtension::opacity80(scheme.primary) : scheme.primary;
    return interacting ? ColorExtension::opacity60(scheme.primary) : scheme.surfaceContainerHighest;
}

InfoHeader::InfoHeader(Info info, QList<QWidget*> actions, std::optional<QMarginsF> padding, QWidget* parent)
    : QWidget(parent), padding_(padding.value_or(baseInfoEdgeInsets())) {
    if (!actions.isEmpty()) {
        // The action box is taller than the title line, so the header gives up some of its own
        // padding above and below. If mAp(1) is 1, a padding of 16 becomes 8 and one of 5 stops at
        // 0.
        const double less = 8 * NumExt::mAp(1);
        padding_.setTop(std::max(0.0, padding_.top() - less));
        padding_.setBottom(std::max(0.0, padding_.bottom() - less));
    }
    const auto& theme = currentTheme();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding_.toMargins());
    row->setSpacing(0);
    if (!info.iconName.isEmpty()) {
        row->addWidget(new CardIcon(info.iconName, NumExt::ap(20), theme.colors.onSurfaceVariant, this));
        row->addSpacing(SpacingTokens::s);
    }
    TextStyle label = theme.text.titleSmall;
    label.color = theme.colors.onSurfaceVariant;
    auto* text = new TooltipText(info.label, label, 1, this);
    text->setObjectName(QStringLiteral("infoLabel"));
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The label takes the spare width, which pushes the actions to the right edge.
    row->addWidget(text, 1);
    row->addSpacing(SpacingTokens::s);
    if (!actions.isEmpty()) {
        // As high as a title line plus 16·ap, the actions as narrow as they go.
        auto* box = new QWidget(this);
        // With a title line of 20 and ap(1) equal to 1 the box is 36 high. The height is fixed, so
        // the actions don't set the header's height.
        const double height = Measure(theme.text, TextScale::current()).titleSmallHeight() + 16 * NumExt::ap(1);
        box->setFixedHeight(static_cast<int>(std::ceil(height)));
        auto* boxRow = new QHBoxLayout(box);
        boxRow->setContentsMargins(0, 0, 0, 0);
        boxRow->setSpacing(0);
        // Adding an action to this layout makes the box its parent, so the actions are deleted
        // along with the header.
        for (auto* action : actions) boxRow->addWidget(action);
        box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->addWidget(box, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
}

CommonCard::CommonCard(QWidget* child, CommonCardOptions options, QWidget* parent)
    : QAbstractButton(parent), options_(std::move(options)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(options_.padding.toMargins());
    column->setSpacing(0);
    if (options_.info) {
        QMarginsF headerPadding = baseInfoEdgeInsets();
        // The child below follows directly, so the header adds no space of its own at the bottom.
        headerPadding.setBottom(0);
        column->addWidget(new InfoHeader(*options_.info, {}, headerPadding, this));
    }
    if (child) column->addWidget(child, 1);
    // Hover tracking, the focus policy and the click connection are settled once, here.
    // setSelected and setDanger don't revisit them.
    if (isActive()) {
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (options_.onPressed) options_.onPressed();
        });
    } else {
        setFocusPolicy(Qt::NoFocus);
    }
    applyPalette();
    if (options_.animateColor) {
        // The animated colour is handed a function instead of a value, so it can read the
        // background again on retarget. It is created after the options are in place, since that
        // function depends on them.
        color_ = new AnimatedColor([this] { return background(); }, this);
        connect(color_, &AnimatedColor::changed, this, qOverload<>(&QWidget::update));
    }
    // The card is handed to the enter box, and the box gets the card's intended parent. Callers
    // that place the card in a layout should therefore add outermost(), not the card itself.
    if (options_.enterAnimation) outer_ = new FadeScaleEnterBox(this, parent);
}

QWidget* CommonCard::outermost() {
    return outer_ ? outer_ : this;
}

void CommonCard::setSelected(bool selected) {
    options_.selected = selected;
    applyPalette();
    // Comes after the option has changed, because the new target is read through background().
    // Without an animated colour, paintEvent computes the background directly.
    if (color_) color_->retarget();
    update();
}

void CommonCard::setDanger(bool danger) {
    options_.danger = danger;
    applyPalette();
    if (color_) color_->retarget();
    update();
}

Interaction CommonCard::interaction() const {
    // An inactive card reports no state, so it gets no state layer and its border stays in the
    // resting colour even under the pointer.
    if (!isActive()) return {};
    return interactionOf(*this);
}

QColor CommonCard::background() const {
    return cardBackground(look(), currentTheme().colors);
}

QColor CommonCard::foreground() const {
    const auto& scheme = currentTheme().colors;
    // The disabled colour replaces the danger and selected colours on an inactive card.
    return isActive() ? cardForeground(look(), scheme) : disabledContentColor(scheme);
}

QColor CommonCard::iconColor() const {
    const auto& scheme = currentTheme().colors;
    return isActive() ? cardIconColor(look(), scheme) : disabledContentColor(scheme);
}

std::optional<QColor> CommonCard::border() const {
    return cardBorder(look(), interaction().interacting(), currentTheme().colors);
}

QPainterPath CommonCard::shapePath() const {
    // Inset by half a pixel so that the 1-wide border stays inside the widget. A custom shape
    // function receives this inset rectangle too, not the full one.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    return options_.shape ? options_.shape(r) : roundedSuperellipse(r, options_.radius);
}

// Child widgets inherit the palette, so labels inside the card take its foreground. The three
// roles cover widgets that draw their text as window, input or button text.
void CommonCard::applyPalette() {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, foreground());
    p.setColor(QPalette::Text, foreground());
    p.setColor(QPalette::ButtonText, foreground());
    setPalette(p);
}

bool CommonCard::event(QEvent* event) {
    switch (event->type()) {
    // The state layer and the border depend on hover and focus, so these events need a repaint.
    // The event still goes on to the base class.
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::FocusIn:
    case QEvent::FocusOut: update(); break;
    case QEvent::ThemeChange:
    case QEvent::PaletteChange: break;
    default: break;
    }
    return QAbstractButton::event(event);
}

void CommonCard::mousePressEvent(QMouseEvent* event) {
    // An inactive card lets the press through to whatever lies behind it.
    if (!isActive()) {
        event->ignore();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void CommonCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Background, state layer and border share one path, so their edges coincide for custom shapes
    // as well.
    const QPainterPath path = shapePath();
    painter.fillPath(path, color_ ? color_->value() : background());
    const auto state = interaction();
    if (state.layerOpacity() > 0) {
        QColor layer = foreground();
        layer.setAlphaF(static_cast<float>(state.layerOpacity()));
        painter.fillPath(path, layer);
    }
    if (const auto line = border()) {
        painter.setPen(QPen(*line, 1));
        painter.drawPath(path);
    }
}

SelectIcon::SelectIcon(QWidget* parent)
    : QWidget(parent), color_(new AnimatedColor([] { return currentTheme().colors.inversePrimary; }, this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(color_, &AnimatedColor::changed, this, qOverload<>(&QWidget::update));
}

QSize SelectIcon::sizeHint() const {
    return {24, 24};  // a 16 check with 4 all round
}

void SelectIcon::paintEvent(QPaintEvent*) {
    const auto& scheme = currentTheme().colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_->value());
    const double side = std::min(width(), height());
    const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
    painter.drawEllipse(circle);
    // The margin is fixed at 4, so the check grows with the circle: a side of 24 leaves 16 for it,
    // a side of 32 leaves 24.
    MaterialIcons::paint(painter, circle.adjusted(4, 4, -4, -4), IconNames::check, scheme.primary);
}

// The card comes back without a parent, so the caller has to place it in a layout or give it one.
// The holder carries the inner margins, and the label style is taken from the theme at the time of
// the call.
CommonCard* makeSettingTextCard(const QString& text, bool selected, std::function<void()> onPressed) {
    TextStyle style = currentTheme().text.bodyMedium;
    auto* label = new TooltipText(text, style, 1);
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(SpacingTokens::m, SpacingTokens::m, SpacingTokens::m, SpacingTokens::m);
    layout->addWidget(label);
    CommonCardOptions options;
    options.selected = selected;
    options.onPressed = std::move(onPressed);
    return new CommonCard(holder, std::move(options));
}

CommonCard* makeSettingInfoCard(const Info& info, bool selected, std::function<void()> onPressed) {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(SpacingTokens::m, SpacingTokens::m, SpacingTokens::m, SpacingTokens::m);
    row->setSpacing(SpacingTokens::s);
    // No colour is given, so the icon takes the one its card hands down. An empty icon name leaves
    // the icon out, and the label starts at the margin.
    if (!info.iconName.isEmpty()) row->addWidget(new CardIcon(info.iconName, NumExt::ap(20), std::nullopt));
    auto* label = new TooltipText(info.label, currentTheme().text.bodyMedium, 1);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(label, 1);
    CommonCardOptions options;
    options.selected = selected;
    options.onPressed = std::move(onPressed);
    return new CommonCard(holder, std::move(options));
}

MoreActionButton::MoreActionButton(const QString& label, std::function<void()> onPressed, QWidget* trailing,
                                   QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(SpacingTokens::l, SpacingTokens::xs, SpacingTokens::l, SpacingTokens::xs);
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row_ = row;
    row->setContentsMargins(SpacingTokens::l, SpacingTokens::l, SpacingTokens::l, SpacingTokens::l);
    row->setSpacing(SpacingTokens::l);
    TextStyle title = TextStyleExtension::toJetBrainsMono(currentTheme().text.bodyMedium);
    // The converted bodyMedium style supplies the typeface, while size and line height are
    // overwritten with those of bodyLarge. Both are set together so that the line height fits the
    // larger text.
    title.size = currentTheme().text.bodyLarge.size;
    title.lineHeight = currentTheme().text.bodyLarge.lineHeight;
    auto* text = new TooltipText(label, title, 1);
    row->addWidget(text, 1);
    // A trailing widget replaces the arrow; it doesn't stand beside it.
    row->addWidget(trailing ? trailing : new CardIcon(QStringLiteral("arrow_forward"), 18, std::nullopt));
    CommonCardOptions options;
    options.radius = 18;
    options.onPressed = std::move(onPressed);
    card_ = new CommonCard(holder, std::move(options));
    outer->addWidget(card_);
}

void MoreActionButton::setLabelBadge(QWidget* badge) {
    // The label keeps its own width; the room left goes after the badge.
    row_->setStretch(0, 0);
    row_->insertWidget(1, badge);
    // The row held the label at 0 and the trailing widget at 1. It now reads label 0, badge 1,
    // stretch 2, trailing 3, so the trailing widget stays at the right edge although the label no
    // longer stretches. A further call would add another badge and stretch rather than replace
    // these.
    row_->insertStretch(2, 1);
}

}  // namespace tessarin
