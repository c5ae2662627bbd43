#pragma once

#include "widgets/theme.h"

#include <QPalette>
#include <QProxyStyle>

class QApplication;

namespace tessarin {

// The palette a theme gives stock widgets.
[[nodiscard]] QPalette paletteFor(const Theme& theme);

// Stock widgets in the theme's tokens: thin rounded scroll bars, pill
// buttons, rounded fields, state layers on hover and press.
class MaterialStyle final : public QProxyStyle {
    Q_OBJECT
public:
    MaterialStyle();

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    void polish(QWidget* widget) override;
    using QProxyStyle::polish;
};

// Installs the style, the palette and the body font on the application and
// keeps them in step with the theme host.
void applyTheme(QApplication& app);

}  // namespace tessarin
