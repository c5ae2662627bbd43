/*
 * Paints pill buttons and round icon buttons from the theme's colours. A role and the enabled flag
 * give the container, content and border colours, the widget's state gives the opacity of the
 * layer above the container, and the icon and label go on top. Metrics are not stored: the size
 * hint and the painting both ask for them anew, and the answer depends on whether a compact theme
 * widget is found among the button's ancestors.
 */
#include "widgets/buttons.h"

#include "common/colors.h"
#include "common/format.h"
#include "widgets/icons.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace tessarin {
namespace {

// Starts at the parent, so a widget doesn't count as being under itself. A null widget gives
// false.
template <typename T>
bool underTheme(const QWidget* widget) {
    for (auto* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (qobject_cast<const T*>(w)) return true;
    }
    return false;
}

void wrap(QWidget* host, QWidget* child) {
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) layout->addWidget(child);
}

// Replaces the colour's alpha rather than scaling it: an opacity of 0.38 gives round(96.9) = 97
// whatever the alpha was before.
QColor alphaOf(QColor c, double opacity) {
    c.setAlpha(static_cast<int>(std::lround(255 * opacity)));
    return c;
}
QColor disabledContent(const ColorScheme& scheme) { return alphaOf(scheme.onSurface, StateLayerTokens::disabledContent); }
QColor disabledContainer(const ColorScheme& scheme) {
    return alphaOf(scheme.onSurface, StateLayerTokens::disabledContainer);
}

// The container, then the state layer in the content colour, then the border.
void paintPill(QPainter& painter, const QRectF& rect, const ButtonColors& colors, const Interaction& state,
               bool enabled) {
    const double radius = rect.height() / 2;
    QPainterPath path;
    // The half-pixel inset keeps a 1-wide border, which is stroked along the middle of the path,
    // inside the rectangle instead of being cut off at the widget's edge.
    path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    if (colors.container.alpha() > 0) painter.fillPath(path, colors.container);
    if (enabled && state.layerOpacity() > 0) {
        // The layer is the content colour at the state's opacity, laid over the container so that
        // the container still shows through.
        QColor layer = colors.content;
        layer.setAlphaF(static_cast<float>(state.layerOpacity()));
        painter.fillPath(path, layer);
    }
    if (colors.border) {
        painter.setPen(QPen(*colors.border, 1));
        painter.drawPath(path);
    }
}

}  // namespace

QColor disabledContentColor(const ColorScheme& scheme) {
    return disabledContent(scheme);
}

// The states don't add up. A button that is hovered, focused and pressed gets the pressed opacity
// alone, so the order of these tests is the order of precedence.
double Interaction::layerOpacity() const {
    if (pressed) return StateLayerTokens::pressed;
    if (focused) return StateLayerTokens::focus;
    if (hovered) return StateLayerTokens::hover;
    return 0;
}

Interaction interactionOf(const QAbstractButton& button) {
    // A disabled button reports no state even with the pointer over it, so it gets no state layer.
    if (!button.isEnabled()) return {};
    return {button.underMouse(), button.hasFocus() && button.focusPolicy() != Qt::NoFocus, button.isDown()};
}

ButtonColors buttonColors(ButtonRole role, const ColorScheme& scheme, bool enabled) {
    ButtonColors c;
    switch (role) {
    case ButtonRole::filled: c = {scheme.primary, scheme.onPrimary, std::nullopt}; break;
    case ButtonRole::tonal: c = {scheme.secondaryContainer, scheme.onSecondaryContainer, std::nullopt}; break;
    case ButtonRole::outlined: c = {Qt::transparent, scheme.primary, scheme.outline}; break;
    case ButtonRole::text: c = {Qt::transparent, scheme.primary, std::nullopt}; break;
    }
    if (!enabled) {
        // Roles with a transparent container (outlined, text) stay transparent when disabled;
        // filling them would make them look like disabled filled buttons. The border, where there
        // is one, takes the same faint colour as a disabled container.
        if (c.container.alpha() > 0) c.container = disabledContainer(scheme);
        c.content = disabledContent(scheme);
        if (c.border) c.border = disabledContainer(scheme);
    }
    return c;
}

ButtonColors iconButtonColors(IconButtonRole role, const ColorScheme& scheme, bool enabled) {
    ButtonColors c;
    switch (role) {
    case IconButtonRole::standard: c = {Qt::transparent, scheme.onSurfaceVariant, std::nullopt}; break;
    case IconButtonRole::filled: c = {scheme.primary, scheme.onPrimary, std::nullopt}; break;
    case IconButtonRole::filledTonal: c = {scheme.secondaryContainer, scheme.onSecondaryContainer, std::nullopt}; break;
    }
    if (!enabled) {
        // The standard role has no container to dim, so only its icon changes when disabled.
        if (c.container.alpha() > 0) c.container = disabledContainer(scheme);
        c.content = disabledContent(scheme);
    }
    return c;
}

CommonMinFilledButtonTheme::CommonMinFilledButtonTheme(QWidget* child, QWidget* parent) : QWidget(parent) {
    wrap(this, child);
}

// The icon size and gap are not set here and keep the defaults of 18 and 8. Both paddings become
// 8, so an icon no longer changes the side padding as it does at full size.
ButtonMetrics CommonMinFilledButtonTheme::metrics() {
    ButtonMetrics m;
    m.height = 32;  // compact density, tap target shrunk to the button
    m.horizontalPadding = 8;
    m.horizontalPaddingWithIcon = 8;
    return m;
}

bool CommonMinFilledButtonTheme::appliesTo(const QWidget* button) {
    return underTheme<CommonMinFilledButtonTheme>(button);
}

CommonMinIconButtonTheme::CommonMinIconButtonTheme(QWidget* child, QWidget* parent) : QWidget(parent) {
    wrap(this, child);
}

IconButtonMetrics CommonMinIconButtonTheme::metrics() {
    IconButtonMetrics m;
    // The icon size follows the text scale, and the side is rounded up so that a fractional icon
    // still fits: 20 gives 20 + 2 * 4 = 28, while 21.3 gives 22 + 8 = 30.
    m.iconSize = NumExt::ap(20);
    m.horizontalPadding = 4;
    // Compact density and no vertical padding: the button hugs its icon.
    m.side = static_cast<int>(std::ceil(m.iconSize)) + 2 * m.horizontalPadding;
    return m;
}

bool CommonMinIconButtonTheme::appliesTo(const QWidget* button) {
    return underTheme<CommonMinIconButtonTheme>(button);
}

CommonButton::CommonButton(ButtonRole role, const QString& label, QWidget* parent)
    : QAbstractButton(parent), role_(role) {
    setText(label);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CommonButton::setIconName(const QString& name) {
    iconName_ = name;
    // An icon changes both the padding and the content width, so the layout has to ask for the
    // size again, not just repaint.
    updateGeometry();
    update();
}

ButtonMetrics CommonButton::metrics() const {
    // Only the filled role goes compact; tonal, outlined and text buttons below the same theme
    // widget keep the full metrics.
    if (role_ == ButtonRole::filled && CommonMinFilledButtonTheme::appliesTo(this))
        return CommonMinFilledButtonTheme::metrics();
    return {};
}

QSize CommonButton::sizeHint() const {
    const auto m = metrics();
    const QFontMetricsF fm(currentTheme().text.labelLarge.font());
    const int padding = iconName_.isEmpty() ? m.horizontalPadding : m.horizontalPaddingWithIcon;
    // With the full metrics and a label 50 wide, the button is 50 + 2 * 24 = 98 wide without an
    // icon, and 50 + 2 * 16 + 18 + 8 = 108 with one. paintEvent adds up its content the same way,
    // so a change to the icon's share must be made in both places.
    double width = fm.horizontalAdvance(text()) + 2 * padding;
    if (!iconName_.isEmpty()) width += m.iconSize + m.iconGap;
    return {static_cast<int>(std::ceil(width)), m.height};
}

bool CommonButton::event(QEvent* event) {
    // A new parent may bring the button under a compact theme widget or out of one, which changes
    // its metrics.
    if (event->type() == QEvent::ParentChange) updateGeometry();
    return QAbstractButton::event(event);
}

void CommonButton::paintEvent(QPaintEvent*) {
    const auto& scheme = currentTheme().colors;
    const auto colors = buttonColors(role_, scheme, isEnabled());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintPill(painter, QRectF(rect()), colors, interactionOf(*this), isEnabled());

    const auto m = metrics();
    const QFont font = currentTheme().text.labelLarge.font();
    const QFontMetricsF fm(font);
    double contentWidth = fm.horizontalAdvance(text());
    if (!iconName_.isEmpty()) contentWidth += m.iconSize + m.iconGap;
    // Icon and label are centred as one block. In the 108-wide example the content is 76 wide, so
    // the icon starts at 16 and the label at 16 + 18 + 8 = 42.
    double x = (width() - contentWidth) / 2;
    if (!iconName_.isEmpty()) {
        MaterialIcons::paint(painter, QRectF(x, (height() - m.iconSize) / 2.0, m.iconSize, m.iconSize), iconName_,
                             colors.content);
        x += m.iconSize + m.iconGap;
    }
    painter.setFont(font);
    painter.setPen(colors.content);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

CommonIconButton::CommonIconButton(IconButtonRole role, const QString& iconName, QWidget* parent)
    : QAbstractButton(parent), role_(role), iconName_(iconName) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The side comes from the metrics and not from the icon's name, so a repaint is enough here.
void CommonIconButton::setIconName(const QString& name) {
    iconName_ = name;
    update();
}

void CommonIconButton::setIconColor(const QColor& color) {
    iconColor_ = color;
    update();
}

IconButtonMetrics CommonIconButton::metrics() const {
    // Unlike CommonButton, the compact metrics apply to each role.
    if (CommonMinIconButtonTheme::appliesTo(this)) return CommonMinIconButtonTheme::metrics();
    return {};
}

QSize CommonIconButton::sizeHint() const {
    const auto m = metrics();
    return {m.side, m.side};
}

bool CommonIconButton::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) updateGeometry();
    return QAbstractButton::event(event);
}

void CommonIconButton::paintEvent(QPaintEvent*) {
    const auto& scheme = currentTheme().colors;
    auto colors = iconButtonColors(role_, scheme, isEnabled());
    // A custom colour gives way to the disabled colour, so a disabled button still looks disabled.
    if (iconColor_.isValid() && isEnabled()) colors.content = iconColor_;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto m = metrics();
    // The largest centred square: paintPill rounds by half the height, which turns a square into a
    // circle even when the layout stretches the button.
    const double side = std::min(width(), height());
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    paintPill(painter, circle, colors, interactionOf(*this), isEnabled());
    MaterialIcons::paint(painter,
                         QRectF((width() - m.iconSize) / 2.0, (height() - m.iconSize) / 2.0, m.iconSize, m.iconSize),
                         iconName_, colors.content);
}

}  // namespace tessarin
