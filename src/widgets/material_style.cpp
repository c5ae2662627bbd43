/*
 * Gives stock Qt widgets the look of the current theme, through a palette and a proxy style laid
 * over Fusion. applyTheme installs both and refreshes palette and font whenever the theme changes,
 * while the drawing code reads the theme at each paint. Sizes, sub-rectangles and painting work as
 * a set: the padding added in sizeFromContents is taken off again in subElementRect and
 * subControlRect, and the painters ask subControlRect for their areas. Whatever the style does not
 * handle itself goes on to Fusion, so a change to one metric usually needs a look at its partners.
 */
#include "widgets/material_style.h"

#include "widgets/scroll.h"

#include "widgets/icons.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>

namespace tessarin {

QPalette paletteFor(const Theme& theme) {
    const auto& c = theme.colors;
    QPalette p;
    // Writes the active, inactive and disabled groups at once, so the disabled colours further
    // down must come after these calls or they would be overwritten.
    auto set = [&](QPalette::ColorRole role, const QColor& colour) {
        p.setColor(QPalette::All, role, colour);
    };
    set(QPalette::Window, c.surface);
    set(QPalette::WindowText, c.onSurface);
    // Lists and text areas lie on the page's surface, not a white sheet.
    set(QPalette::Base, c.surface);
    set(QPalette::AlternateBase, c.surfaceContainerLow);
    set(QPalette::Text, c.onSurface);
    set(QPalette::PlaceholderText, c.onSurfaceVariant);
    set(QPalette::Button, c.surfaceContainerHigh);
    set(QPalette::ButtonText, c.primary);
    set(QPalette::BrightText, c.onError);
    set(QPalette::Highlight, c.primary);
    set(QPalette::HighlightedText, c.onPrimary);
    set(QPalette::Link, c.primary);
    set(QPalette::LinkVisited, c.tertiary);
    set(QPalette::ToolTipBase, c.inverseSurface);
    set(QPalette::ToolTipText, c.onInverseSurface);
    set(QPalette::Light, c.surfaceBright);
    set(QPalette::Midlight, c.surfaceContainerHigh);
    set(QPalette::Mid, c.outlineVariant);
    set(QPalette::Dark, c.outline);
    set(QPalette::Shadow, c.shadow);
    // Disabled text is the surface text colour made translucent, so it fades towards whatever lies
    // behind it.
    QColor disabled = c.onSurface;
    disabled.setAlphaF(static_cast<float>(StateLayerTokens::disabledContent));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

MaterialStyle::MaterialStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int MaterialStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    static constexpr ScrollBarStyle kBar{};
    switch (metric) {
    case PM_ScrollBarExtent: return kBar.thickness;
    // Eight spacing units; subControlRect uses this as the shortest thumb, so that a very long
    // page still leaves something to grab.
    case PM_ScrollBarSliderMin: return 4 * SpacingTokens::unit * 2;
    case PM_ButtonMargin: return SpacingTokens::xl;
    case PM_DefaultFrameWidth:
        // The cast gives null for a null widget as well, so a call without a widget gets the 1
        // pixel frame.
        return qobject_cast<const QAbstractScrollArea*>(widget) ? StockWidgetStyle::scrollFrameWidth : 1;
    case PM_LayoutHorizontalSpacing:
    case PM_LayoutVerticalSpacing: return SpacingTokens::s;
    case PM_LayoutLeftMargin:
    case PM_LayoutRightMargin:
    case PM_LayoutTopMargin:
    case PM_LayoutBottomMargin: return SpacingTokens::l;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QSize MaterialStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                      const QWidget* widget) const {
    using S = StockWidgetStyle;
    // Fusion's size is the starting point for line edits and item rows; the combo box below
    // replaces it with a size worked out from the bare content.
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    switch (type) {
    case CT_LineEdit:
        // A frameless field has line width 0 and gets no padding. subElementRect makes the same
        // test, and the two must agree or the text would be cut short or sit off its place.
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option); frame && frame->lineWidth > 0) {
            result.rwidth() += 2 * S::fieldPaddingX;
            result.setHeight(std::max(result.height(), S::fieldMinHeight));
        }
        break;
    case CT_ComboBox:
        // The edit field in subControlRect gives up one padding and the arrow, so this width
        // leaves it the content plus one padding to spare at the right.
        result = QSize(size.width() + 2 * S::fieldPaddingX + S::comboArrowWidth, std::max(size.height(), S::fieldMinHeight));
        break;
    case CT_ItemViewItem:
        result.rwidth() += 2 * S::rowPaddingX;
        // Padding is added before the comparison, so the minimum applies to the padded row: a
        // short row grows to the minimum, a tall one keeps its padding.
        result.setHeight(std::max(result.height() + 2 * S::rowPaddingY, S::rowMinHeight));
        break;
    default: break;
    }
    return result;
}

QRect MaterialStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const {
    using S = StockWidgetStyle;
    const QRect base = QProxyStyle::subElementRect(element, option, widget);
    switch (element) {
    case SE_LineEditContents:
        // Starts from the whole option rectangle, not from Fusion's contents, so the padding is
        // not added on top of Fusion's own margins.
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option); frame && frame->lineWidth > 0)
            return option->rect.adjusted(S::fieldPaddingX, 0, -S::fieldPaddingX, 0);
        return base;
    // Row content starts at the row padding rather than the focus margin.
    case SE_ItemViewItemText: return base.adjusted(S::rowPaddingX, 0, -S::rowPaddingX, 0);
    // Icon and check box shift whole and keep their size. The text's left edge moves by the same
    // amount, so the space between them stays as Fusion set it.
    case SE_ItemViewItemDecoration:
    case SE_ItemViewItemCheckIndicator: return base.translated(S::rowPaddingX, 0);
    default: return base;
    }
}

int MaterialStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                             QStyleHintReturn* returnData) const {
    switch (hint) {
    // Bars that are not transient keep their own strip beside the content and do not fade out.
    case SH_ScrollBar_Transient: return 0;
    case SH_ScrollBar_LeftClickAbsolutePosition: return 1;  // a click on the track jumps there
    case SH_ScrollBar_ContextMenu: return 0;
    default: return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

QRect MaterialStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                    const QWidget* widget) const {
    if (control == CC_ComboBox) {
        using S = StockWidgetStyle;
        const QRect r = option->rect;
        switch (sub) {
        // QRect::right() is the last pixel inside, hence the 1: a box at 0, 200 wide with a 40
        // wide arrow would put the arrow at 199 + 1 - 40 = 160.
        case SC_ComboBoxArrow: return {r.right() + 1 - S::comboArrowWidth, r.top(), S::comboArrowWidth, r.height()};
        case SC_ComboBoxEditField:
            // Stops where the arrow begins, so a long label is cut off before it can run under the
            // arrow.
            return r.adjusted(S::fieldPaddingX, 0, -S::comboArrowWidth, 0);
        case SC_ComboBoxFrame: return r;
        default: break;
        }
    }
    if (control == CC_ScrollBar) {
        // No arrow buttons: the groove is the whole bar.
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            const QRect r = bar->rect;
            const bool horizontal = bar->orientation == Qt::Horizontal;
            const int length = horizontal ? r.width() : r.height();
            const int range = bar->maximum - bar->minimum;
            const int minimum = pixelMetric(PM_ScrollBarSliderMin, option, widget);
            // The thumb takes the share of the bar that a page takes of the whole content: with
            // length 400, page step 100 and a range of 300 it is 400 × 100 / 400 = 100. The
            // product is formed in 64 bits because length times page step can overflow an int.
            // With nothing to scroll the thumb fills the bar.
            const int thumb = range > 0 ? std::max(minimum, static_cast<int>(static_cast<qint64>(length) * bar->pageStep /
                                                                             (range + bar->pageStep)))
                                        : length;
            // sliderPosition follows the thumb during a drag even when the bar reports its value
            // only on release. In the example above, position 150 of 0 to 300 maps to pixel 150 of
            // the 300 free ones.
            const int position = QStyle::sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                                                 length - thumb, bar->upsideDown);
            switch (sub) {
            case SC_ScrollBarAddLine:
            case SC_ScrollBarSubLine: return {};
            case SC_ScrollBarGroove: return r;
            case SC_ScrollBarSlider:
                return horizontal ? QRect(r.x() + position, r.y(), thumb, r.height())
                                  : QRect(r.x(), r.y() + position, r.width(), thumb);
            case SC_ScrollBarSubPage:
                // The areas before the thumb, the thumb and the area after it join without gap or
                // overlap: 150 + 100 + 150 = 400 in the same example. Both sides use the same
                // position and thumb, so change them together.
                return horizontal ? QRect(r.x(), r.y(), position, r.height()) : QRect(r.x(), r.y(), r.width(), position);
            case SC_ScrollBarAddPage:
                return horizontal ? QRect(r.x() + position + thumb, r.y(), length - position - thumb, r.height())
                                  : QRect(r.x(), r.y() + position + thumb, r.width(), length - position - thumb);
            default: break;
            }
        }
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

void MaterialStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                       const QWidget* widget) const {
    if (control == CC_ScrollBar) {
        static constexpr ScrollBarStyle kBar{};
        const auto& c = currentTheme().colors;
        // Set as dynamic properties on the scroll bar. A bar without them, or a call without a
        // widget, counts as false.
        const bool trackVisible = widget && widget->property("trackAlwaysVisible").toBool();
        const bool thumbVisible = widget && widget->property("thumbAlwaysVisible").toBool();
        const bool hovered = option->state & State_MouseOver;
        // Sunken alone is not enough: the thumb itself must be the active part, so a press on the
        // track does not darken it.
        const bool pressed = option->activeSubControls & SC_ScrollBarSlider && option->state & State_Sunken;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        if (trackVisible || hovered) {
            QColor track = c.onSurface;
            track.setAlphaF(static_cast<float>(StateLayerTokens::hover));
            painter->setBrush(track);
            painter->drawRoundedRect(QRectF(option->rect), kBar.radius / 2, kBar.radius / 2);
        }
        QColor thumb = c.onSurfaceVariant;
        // The first match wins, from strongest to weakest: a pressed thumb stays at 0.9 even while
        // hovered. A thumb without any of these states is still faintly visible at 0.35.
        thumb.setAlphaF(pressed ? 0.9f : hovered ? 0.7f : thumbVisible ? 0.5f : 0.35f);
        painter->setBrush(thumb);
        // Taken from subControlRect, so the painted thumb lies where that function places the
        // grabbable one.
        const QRectF slider = subControlRect(control, option, SC_ScrollBarSlider, widget);
        painter->drawRoundedRect(slider, kBar.radius / 2, kBar.radius / 2);
        painter->restore();
        return;
    }
    if (control == CC_ComboBox) {
        // An outlined field with a drop-down arrow; the label comes from CE_ComboBoxLabel.
        const auto& c = currentTheme().colors;
        const bool enabled = option->state & State_Enabled;
        const bool focused = option->state & State_HasFocus;
        const bool hovered = option->state & State_MouseOver;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Focus outranks hover, so a focused box keeps the primary outline under the pointer.
        QColor line = focused ? c.primary : hovered ? c.onSurface : c.outline;
        if (!enabled) line.setAlphaF(static_cast<float>(StateLayerTokens::disabledContainer));
        painter->setPen(QPen(line, focused ? 2 : 1));
        painter->setBrush(Qt::NoBrush);
        // A pen paints half its width on either side of the path. Moving in by that half, 1 for
        // the 2 pixel pen and 0.5 for the 1 pixel pen, keeps the outline inside the widget, where
        // it is not clipped.
        const double inset = focused ? 1 : 0.5;
        painter->drawRoundedRect(QRectF(option->rect).adjusted(inset, inset, -inset, -inset), ShapeTokens::extraSmall,
                                 ShapeTokens::extraSmall);
        QColor arrow = c.onSurfaceVariant;
        if (!enabled) arrow.setAlphaF(static_cast<float>(StateLayerTokens::disabledContent));
        const QRectF box = subControlRect(CC_ComboBox, option, SC_ComboBoxArrow, widget);
        // The icon keeps this size however tall the box is, centred in the arrow area.
        const double icon = 24;
        MaterialIcons::paint(*painter, QRectF(box.center().x() - icon / 2, box.center().y() - icon / 2, icon, icon),
                             QStringLiteral("arrow_drop_down"), arrow);
        painter->restore();
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void MaterialStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    if (element == CE_PushButtonBevel) {
        const auto& c = currentTheme().colors;
        QColor container = c.secondaryContainer;
        QColor content = c.onSecondaryContainer;
        // One state is shown at a time, in the order disabled, pressed, hovered, focused. A button
        // pressed under the pointer therefore gets the pressed layer alone, not a sum of layers.
        if (!(option->state & State_Enabled)) {
            container = c.onSurface;
            container.setAlphaF(static_cast<float>(StateLayerTokens::disabledContainer));
        } else if (option->state & State_Sunken) {
            container = stateLayer(container, content, StateLayerTokens::pressed);
        } else if (option->state & State_MouseOver) {
            container = stateLayer(container, content, StateLayerTokens::hover);
        } else if (option->state & State_HasFocus) {
            container = stateLayer(container, content, StateLayerTokens::focus);
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(container);
        const QRectF r = QRectF(option->rect).adjusted(1, 1, -1, -1);
        // Half the height as radius makes the ends full half circles: a 40 high button is 38 after
        // the inset and gets a radius of 19.
        painter->drawRoundedRect(r, r.height() / 2, r.height() / 2);
        painter->restore();
        return;
    }
    if (element == CE_ItemViewItem) {
        if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
            item && (item->state & State_Selected)) {
            // The option is const and belongs to the caller, so the colour is changed on a copy.
            // The palette's HighlightedText is meant for the primary highlight, but selected rows
            // are filled with the secondary container in drawPrimitive and need the text colour
            // that goes with it.
            QStyleOptionViewItem copy = *item;
            copy.palette.setColor(QPalette::HighlightedText, currentTheme().colors.onSecondaryContainer);
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
    }
    if (element == CE_ComboBoxLabel) {
        if (const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
            // The same rectangle limits both the drawing and the eliding, so a label that is too
            // long ends in an ellipsis before the arrow.
            const QRect field = subControlRect(CC_ComboBox, box, SC_ComboBoxEditField, widget);
            painter->save();
            painter->setPen(box->palette.color(box->state & State_Enabled ? QPalette::Active : QPalette::Disabled,
                                               QPalette::Text));
            painter->drawText(field, Qt::AlignLeft | Qt::AlignVCenter,
                              box->fontMetrics.elidedText(box->currentText, Qt::ElideRight, field.width()));
            painter->restore();
            return;
        }
    }
    if (element == CE_PushButtonLabel) {
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            QStyleOptionButton copy = *button;
            // The palette's ButtonText is primary, while CE_PushButtonBevel fills with the
            // secondary container; the copy swaps in the colour paired with that fill.
            copy.palette.setColor(QPalette::ButtonText, currentTheme().colors.onSecondaryContainer);
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void MaterialStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
    // Fetched at each call, so nothing drawn here holds on to the colours of an earlier theme.
    const auto& c = currentTheme().colors;
    if (element == PE_FrameFocusRect) return;  // focus shows as a state layer instead
    if (element == PE_PanelLineEdit) {
        // A frameless field (setFrame(false)) draws no outline.
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option); frame && frame->lineWidth == 0)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const bool focused = option->state & State_HasFocus;
        painter->setPen(QPen(focused ? c.primary : c.outline, focused ? 2 : 1));
        painter->setBrush(Qt::NoBrush);
        // An inset of 1 holds the 2 pixel focus outline fully inside, and the path stays put when
        // focus changes the pen width.
        const QRectF r = QRectF(option->rect).adjusted(1, 1, -1, -1);
        painter->drawRoundedRect(r, ShapeTokens::extraSmall, ShapeTokens::extraSmall);
        painter->restore();
        return;
    }
    if (element == PE_Frame || element == PE_FrameLineEdit) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(c.outlineVariant, 1));
        // The ring between the border and a filled viewport takes the viewport's colour.
        QBrush fill = Qt::NoBrush;
        // A viewport that does not fill its own background leaves the frame unfilled, so the
        // surface behind shows through. polish puts item views in that state.
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(widget);
            area && area->viewport()->autoFillBackground())
            fill = area->viewport()->palette().brush(area->viewport()->backgroundRole());
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), StockWidgetStyle::frameRadius,
                                 StockWidgetStyle::frameRadius);
        painter->restore();
        return;
    }
    if (element == PE_PanelItemViewItem) {
        // Rows: a state layer on hover, the secondary container when selected.
        const bool selected = option->state & State_Selected;
        const bool hovered = option->state & State_MouseOver;
        // Rows in neither state paint nothing and show the surface below. A selected row keeps its
        // container colour while hovered.
        if (!selected && !hovered) return;
        QColor layer = c.onSurface;
        layer.setAlphaF(static_cast<float>(StateLayerTokens::hover));
        painter->fillRect(option->rect, selected ? c.secondaryContainer : layer);
        return;
    }
    if (element == PE_PanelItemViewRow) return;  // no alternating grey bands
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void MaterialStyle::polish(QWidget* widget) {
    // Fusion's own polishing runs first, so the attributes set below have the last word.
    QProxyStyle::polish(widget);
    if (qobject_cast<QScrollBar*>(widget) || qobject_cast<QAbstractButton*>(widget) ||
        qobject_cast<QComboBox*>(widget))
        widget->setAttribute(Qt::WA_Hover);
    // Lists lie on whatever surface holds them (page, sheet, dialog) and
    // show a state layer under the pointer.
    if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
        // Without this the viewport would paint its palette background over the sheet or dialog
        // that holds the list.
        view->viewport()->setAutoFillBackground(false);
        // Rows are painted on the viewport, not on the view, so the viewport is what needs hover
        // events to repaint when the pointer moves.
        view->viewport()->setAttribute(Qt::WA_Hover);
    }
}

void applyTheme(QApplication& app, ThemeStart start) {
    // Survives between calls: applyTheme may run again and installs a fresh style, but a second
    // connection would apply every theme change twice.
    static bool connected = false;
    // Looks the theme up when it runs, so the same function serves the first call and each later
    // change.
    auto apply = [&app] {
        const Theme& theme = currentTheme();
        QApplication::setPalette(paletteFor(theme));
        app.setFont(theme.text.bodyMedium.font());
    };
    // The application takes ownership of the style and deletes the one it replaces.
    QApplication::setStyle(new MaterialStyle());
    // With another start value and no theme set yet, palette and font wait for the first changed
    // signal.
    if (start == ThemeStart::now || ThemeHost::instance().isSet()) apply();
    if (!connected) {
        connected = true;
        // The application is the context object, so the connection ends with it and the captured
        // reference is not used after that.
        QObject::connect(&ThemeHost::instance(), &ThemeHost::changed, &app, apply);
    }
}

}  // namespace tessarin
