/*
 * Paints a row or column of destinations, each an icon in a rounded indicator with a label below,
 * and reports taps on them. destinationRect() is the one source of geometry: painting and hit
 * testing both use it, so what is drawn and what reacts stay aligned. Mouse events keep the
 * hovered and pressed indices, with -1 for none, and ask for a repaint. A tap only calls the
 * callback; the highlight moves when setSelectedIndex() is called.
 */
#include "pages/navigation_bar.h"

#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QMouseEvent>
#include <QPainter>

namespace tessarin {
namespace {

constexpr QSize kIndicator(64, 32);
constexpr int kRailItemHeight = 72;
constexpr int kTopPadding = 12;
constexpr int kLabelGap = 4;

}  // namespace

NavigationBar::NavigationBar(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), orientation_(orientation) {
    setAttribute(Qt::WA_Hover);
    // Without tracking, move events arrive only while a button is held, and hovering would not be
    // noticed.
    setMouseTracking(true);
    if (orientation_ == Qt::Horizontal) {
        setFixedHeight(kBarHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(kRailWidth);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, qOverload<>(&QWidget::update));
}

void NavigationBar::setDestinations(std::vector<Destination> destinations) {
    destinations_ = std::move(destinations);
    setAccessibleName(QString());
    update();
}

// The index is not checked against the destinations; one that matches none, such as -1, simply
// leaves nothing highlighted.
void NavigationBar::setSelectedIndex(int index) {
    if (index == selected_) return;
    selected_ = index;
    update();
}

QSize NavigationBar::sizeHint() const {
    const int n = static_cast<int>(destinations_.size());
    return orientation_ == Qt::Horizontal ? QSize(n * 96, kBarHeight) : QSize(kRailWidth, n * kRailItemHeight);
}

QRect NavigationBar::destinationRect(int i) const {
    // At least one, so that an empty bar does not divide by zero.
    const int n = std::max<int>(1, static_cast<int>(destinations_.size()));
    if (orientation_ == Qt::Horizontal) {
        const double w = static_cast<double>(width()) / n;
        // Each width is the difference of two truncated edges, so neighbours meet without gaps or
        // overlaps. At width 390 with four destinations the edges are 0, 97, 195, 292 and 390,
        // giving widths of 97, 98, 97 and 98.
        return QRect(static_cast<int>(i * w), 0, static_cast<int>((i + 1) * w) - static_cast<int>(i * w), height());
    }
    // Rail cells have a fixed height below the top padding: the third starts at 12 + 2 * 72 = 156.
    return QRect(0, kTopPadding + i * kRailItemHeight, width(), kRailItemHeight);
}

int NavigationBar::indexAt(const QPoint& at) const {
    for (int i = 0; i < static_cast<int>(destinations_.size()); ++i) {
        if (destinationRect(i).contains(at)) return i;
    }
    // Reached in the rail's top padding and below its last cell.
    return -1;
}

void NavigationBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = currentTheme();
    const auto& c = theme.colors;
    painter.fillRect(rect(), c.surfaceContainer);
    const QFont labelFont = theme.text.labelMedium.font();
    const QFontMetrics metrics(labelFont);
    for (int i = 0; i < static_cast<int>(destinations_.size()); ++i) {
        const QRect cell = destinationRect(i);
        const bool selected = i == selected_;
        // Rail cells already start below the top padding, so they need only a small inset of their
        // own.
        const int top = cell.top() + (orientation_ == Qt::Horizontal ? kTopPadding : 4);
        const QRectF indicator(cell.center().x() - kIndicator.width() / 2.0, top, kIndicator.width(),
                               kIndicator.height());
        const double radius = kIndicator.height() / 2.0;
        painter.setPen(Qt::NoPen);
        if (selected) {
            painter.setBrush(c.secondaryContainer);
            painter.drawRoundedRect(indicator, radius, radius);
        }
        // The state layer goes over the selected fill and under the icon, which is painted next.
        // Pressed wins over hovered when both are the same destination.
        if (i == pressed_ || i == hovered_) {
            QColor layer = selected ? c.onSecondaryContainer : c.onSurface;
            layer.setAlphaF(static_cast<float>(i == pressed_ ? StateLayerTokens::pressed : StateLayerTokens::hover));
            painter.setBrush(layer);
            painter.drawRoundedRect(indicator, radius, radius);
        }
        const QRectF icon(indicator.center().x() - kIconSize / 2.0, indicator.center().y() - kIconSize / 2.0,
                          kIconSize, kIconSize);
        MaterialIcons::paint(painter, icon, destinations_[static_cast<std::size_t>(i)].icon,
                             selected ? c.onSecondaryContainer : c.onSurfaceVariant);
        painter.setFont(labelFont);
        painter.setPen(selected ? c.onSurface : c.onSurfaceVariant);
        // Leaves 4 at each side of the cell, and a label too long for that is cut with an
        // ellipsis.
        const QRect label(cell.left() + 4, static_cast<int>(indicator.bottom()) + kLabelGap, cell.width() - 8,
                          metrics.height());
        painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop,
                         metrics.elidedText(destinations_[static_cast<std::size_t>(i)].label, Qt::ElideRight,
                                            label.width()));
    }
}

void NavigationBar::mouseMoveEvent(QMouseEvent* event) {
    const int at = indexAt(event->position().toPoint());
    if (at != hovered_) {
        hovered_ = at;
        update();
    }
}

void NavigationBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = indexAt(event->position().toPoint());
    update();
}

void NavigationBar::mouseReleaseEvent(QMouseEvent* event) {
    const int at = indexAt(event->position().toPoint());
    // A tap needs press and release on the same destination. The check for at >= 0 matters because
    // a press and release that both miss would otherwise match as -1.
    const bool tap = event->button() == Qt::LeftButton && at >= 0 && at == pressed_;
    // Cleared before the callback runs, and on the release of any button, so no press is left
    // over.
    pressed_ = -1;
    update();
    if (tap && onTap_) onTap_(at);
}

void NavigationBar::leaveEvent(QEvent*) {
    hovered_ = -1;
    // Dropping the press too means that a release after leaving is not taken for a tap.
    pressed_ = -1;
    update();
}

}  // namespace tessarin
