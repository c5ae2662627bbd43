/*
 * Draws a flat text button that follows the current theme and its own state. The constructor
 * listens for theme changes, the enter and leave handlers keep the hover flag, and paintEvent
 * combines that flag with the enabled, pressed and focus state. Colours and font are read from the
 * theme at each paint, so none are stored here.
 */
#include "widgets/text_button.h"

#include "widgets/theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace tessarin {

TextButton::TextButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // The label font belongs to the theme, so a change can alter sizeHint as well as the colours.
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, [this] {
        updateGeometry();
        update();
    });
}

QSize TextButton::sizeHint() const {
    // A label 20 pixels wide gives 20 + 2 * 12 = 44, which the minimum raises to 48.
    const QFontMetrics metrics(currentTheme().text.labelLarge.font());
    const int width = metrics.horizontalAdvance(text()) + 2 * TextButtonStyle::horizontalPadding;
    return {std::max(width, TextButtonStyle::minWidth), TextButtonStyle::height};
}

void TextButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TextButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = currentTheme();
    QColor content = theme.colors.primary;
    if (!isEnabled()) {
        content = theme.colors.onSurface;
        content.setAlphaF(static_cast<float>(StateLayerTokens::disabledContent));
    }
    double layer = 0;
    if (isEnabled()) {
        // One layer at a time: a button both pressed and hovered shows the pressed one.
        if (isDown()) layer = StateLayerTokens::pressed;
        else if (hovered_) layer = StateLayerTokens::hover;
        else if (hasFocus()) layer = StateLayerTokens::focus;
    }
    if (layer > 0) {
        QColor overlay = content;
        overlay.setAlphaF(static_cast<float>(layer));
        painter.setPen(Qt::NoPen);
        painter.setBrush(overlay);
        const QRectF r(rect());
        painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
    painter.setPen(content);
    painter.setFont(theme.text.labelLarge.font());
    painter.drawText(rect().adjusted(TextButtonStyle::horizontalPadding, 0, -TextButtonStyle::horizontalPadding, 0),
                     Qt::AlignCenter, text());
}

}  // namespace tessarin
