/*
 * A chip button drawn entirely by its own code: outline, optional icon, label and, on a delete
 * chip, a mark at the end. sizeHint, deleteMarkRect and paintEvent lay out the same pieces from
 * the same metrics, so a change to one has to be carried to the others. The action runs in one of
 * two ways, chosen by type_: through the clicked signal, or on a mouse release over the mark.
 */
#include "widgets/chip.h"

#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/superellipse.h"
#include "widgets/theme.h"

#include <QHoverEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tessarin {
namespace {

struct ChipMetrics {
    static constexpr int height = 32;
    static constexpr int sidePadding = 8;
    static constexpr int labelPadding = 4;
    static constexpr int iconSize = 18;
    static constexpr double radius = ShapeTokens::small;
};

}  // namespace

CommonChip::CommonChip(const QString& label, std::function<void()> action, ChipType type, const QString& avatarIcon,
                       std::optional<TextStyle> labelStyle, QWidget* parent)
    : QAbstractButton(parent), type_(type), avatar_(avatarIcon), labelStyle_(std::move(labelStyle)),
      action_(std::move(action)) {
    setText(label);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A delete chip gets no connection: a click beside its mark must not run the action, so
    // mouseReleaseEvent handles it.
    if (type_ == ChipType::action) {
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (action_) action_();
        });
    }
}

TextStyle CommonChip::labelStyle() const {
    // Without a style of its own the chip reads the theme at each call, so a paint after a theme
    // change uses the new style.
    return labelStyle_.value_or(currentTheme().text.labelLarge);
}

QRect CommonChip::deleteMarkRect() const {
    if (type_ != ChipType::deleteChip) return {};
    // Measured from the right edge: in a chip 111 wide and 32 high the mark lies at x = 111 - 8 -
    // 18 = 85 and y = 7.
    const int x = width() - ChipMetrics::sidePadding - ChipMetrics::iconSize;
    return {x, (height() - ChipMetrics::iconSize) / 2, ChipMetrics::iconSize, ChipMetrics::iconSize};
}

QSize CommonChip::sizeHint() const {
    const QFontMetricsF fm(labelStyle().font());
    // A label 50.3 wide with icon and mark gives 16 + 8 + 50.3 + 18 + 18 = 110.3, rounded up to
    // 111 so the label is not cut.
    double width = 2 * ChipMetrics::sidePadding + 2 * ChipMetrics::labelPadding + fm.horizontalAdvance(text());
    if (!avatar_.isEmpty()) width += ChipMetrics::iconSize;
    if (type_ == ChipType::deleteChip) width += ChipMetrics::iconSize;
    return {static_cast<int>(std::ceil(width)), ChipMetrics::height};
}

bool CommonChip::event(QEvent* event) {
    if (event->type() == QEvent::HoverMove || event->type() == QEvent::HoverLeave) {
        const bool over = event->type() == QEvent::HoverMove &&
                          deleteMarkRect().adjusted(-4, -4, 4, 4).contains(static_cast<QHoverEvent*>(event)->position().toPoint());
        if (over != overMark_) {
            overMark_ = over;
            update();
        }
    }
    return QAbstractButton::event(event);
}

void CommonChip::mouseReleaseEvent(QMouseEvent* event) {
    // Read before the base class runs, as its release handling clears the down state.
    const bool wasDown = isDown();
    QAbstractButton::mouseReleaseEvent(event);
    // The delete mark, with a little slack around it, runs the delete action.
    if (wasDown && type_ == ChipType::deleteChip && deleteMarkRect().adjusted(-4, -4, 4, 4).contains(event->position().toPoint()) &&
        action_)
        action_();
}

void CommonChip::paintEvent(QPaintEvent*) {
    const auto& theme = currentTheme();
    const auto& scheme = theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side keeps the one-pixel outline, which is centred on the path,
    // inside the widget.
    const QPainterPath path = roundedSuperellipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ChipMetrics::radius);
    const auto state = interactionOf(*this);
    if (state.layerOpacity() > 0) {
        QColor layer = scheme.onSurfaceVariant;
        layer.setAlphaF(static_cast<float>(state.layerOpacity()));
        painter.fillPath(path, layer);
    }
    painter.setPen(QPen(scheme.outlineVariant, 1));
    painter.drawPath(path);

    double x = ChipMetrics::sidePadding;
    if (!avatar_.isEmpty()) {
        MaterialIcons::paint(painter, QRectF(x, (height() - ChipMetrics::iconSize) / 2.0, ChipMetrics::iconSize,
                                             ChipMetrics::iconSize),
                             avatar_, scheme.primary);
        x += ChipMetrics::iconSize;
    }
    x += ChipMetrics::labelPadding;
    const TextStyle style = labelStyle();
    painter.setFont(style.font());
    painter.setPen(style.color.value_or(scheme.onSurfaceVariant));
    // The label stops 4 short of the mark or of the side padding. At width 111 with icon and mark
    // it runs from 30 to 85 - 4 = 81, which leaves 51 for a label of 50.3.
    const double right = type_ == ChipType::deleteChip ? deleteMarkRect().left() - ChipMetrics::labelPadding
                                                       : width() - ChipMetrics::sidePadding - ChipMetrics::labelPadding;
    painter.drawText(QRectF(x, 0, right - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (type_ == ChipType::deleteChip) {
        const QRectF mark = deleteMarkRect();
        if (overMark_) {
            QColor layer = scheme.onSurfaceVariant;
            layer.setAlphaF(static_cast<float>(StateLayerTokens::hover));
            painter.setPen(Qt::NoPen);
            painter.setBrush(layer);
            painter.drawEllipse(mark.adjusted(-3, -3, 3, 3));
        }
        MaterialIcons::paint(painter, mark, IconNames::close, scheme.onSurfaceVariant);
    }
}

}  // namespace tessarin
