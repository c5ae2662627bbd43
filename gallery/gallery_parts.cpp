/*
 * Draws the small building blocks that the gallery scenes share: styled text, titled cards, pills,
 * captions and the page background. Colours are passed as functions of the colour scheme and
 * looked up in currentTheme() at each paint, so a repaint is enough to follow a new theme. Sizes
 * come from Measure at a scale of 1.0 and are rounded up to whole pixels. Widgets made without a
 * parent get one when a layout takes them in.
 */
#include "gallery_parts.h"

#include "common/measure.h"

#include <QPainter>

#include <cmath>
#include <QVBoxLayout>

namespace tessarin::gallery {

Text::Text(QString text, TextStyle style, std::function<QColor(const ColorScheme&)> colour, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), style_(std::move(style)), colour_(std::move(colour)) {
    // The width may shrink below the hint, in which case the text is elided; the height stays at
    // one measured line.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize Text::sizeHint() const {
    Measure measure(TextTheme{}, 1.0);
    const QSizeF size = measure.computeTextSize({text_, style_, 1});
    // Rounded up with 2 pixels to spare, as a width even slightly too small would make
    // paintEvent() elide the text: 57.3 becomes 60.
    return {static_cast<int>(std::ceil(size.width())) + 2, static_cast<int>(std::ceil(size.height()))};
}

void Text::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(style_.font());
    painter.setPen(colour_(currentTheme().colors));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(text_, Qt::ElideRight, width()));
}

Section::Section(const QString& title, QWidget* content, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(SpacingTokens::xl, SpacingTokens::l, SpacingTokens::xl, SpacingTokens::xl);
    layout->setSpacing(SpacingTokens::m);
    // The text style is copied here and stays as it is, whereas the colour is asked for again at
    // each paint.
    layout->addWidget(new Text(title, currentTheme().text.titleMedium, [](const ColorScheme& c) { return c.onSurface; }));
    layout->addWidget(content);
}

void Section::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(currentTheme().colors.surfaceContainerLow);
    painter.drawRoundedRect(QRectF(rect()), ShapeTokens::large, ShapeTokens::large);
}

Pill::Pill(QString text, std::function<QColor(const ColorScheme&)> container,
           std::function<QColor(const ColorScheme&)> content, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), container_(std::move(container)), content_(std::move(content)) {
    // Fixed in both directions, so a layout keeps the pill at exactly its sizeHint().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Pill::sizeHint() const {
    Measure measure(TextTheme{}, 1.0);
    const QSizeF size = measure.computeTextSize({text_, currentTheme().text.labelLarge, 1});
    // The height is eight spacing units whatever the font, while the width follows the text with
    // one large spacing on each side.
    return {static_cast<int>(std::ceil(size.width())) + 2 * SpacingTokens::l, 4 * SpacingTokens::unit * 2};
}

void Pill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& c = currentTheme().colors;
    painter.setPen(Qt::NoPen);
    painter.setBrush(container_(c));
    const QRectF r(rect());
    // A radius of half the height makes each end a half circle.
    painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    painter.setFont(currentTheme().text.labelLarge.font());
    painter.setPen(content_(c));
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

QWidget* caption(const QString& text) {
    return new Text(text, currentTheme().text.labelSmall, [](const ColorScheme& c) { return c.onSurfaceVariant; });
}

QWidget* captioned(QWidget* demo, const QString& text) {
    auto* box = new QWidget();
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(SpacingTokens::s);
    // Left alignment keeps the demo at its own width when the caption below is wider.
    layout->addWidget(demo, 0, Qt::AlignLeft);
    layout->addWidget(caption(text));
    return box;
}

void Page::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), currentTheme().colors.surface);
}

}  // namespace tessarin::gallery
