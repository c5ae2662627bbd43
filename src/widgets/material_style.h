#pragma once

#include "widgets/theme.h"

#include <QPalette>
#include <QProxyStyle>

class QApplication;

namespace tessarin {

// The measures stock widgets take, so a page that uses one looks like its
// neighbours without local styling.
struct StockWidgetStyle {
    // Text inside an outlined field (line edit, combo box) and its height.
    static constexpr int fieldPaddingX = SpacingTokens::m;
    static constexpr int fieldMinHeight = 40;
    static constexpr int comboArrowWidth = 36;
    // Rows of lists, tables and trees.
    static constexpr int rowPaddingX = SpacingTokens::l;
    static constexpr int rowPaddingY = SpacingTokens::s;
    static constexpr int rowMinHeight = 40;
    // Frames of scroll areas: the corner, and the frame's width, which keeps
    // the square viewport inside the rounded corner.
    static constexpr double frameRadius = ShapeTokens::medium;
    static constexpr int scrollFrameWidth = 4;
};

// The palette a theme gives stock widgets.
[[nodiscard]] QPalette paletteFor(const Theme& theme);

// Stock widgets in the theme's tokens: thin rounded scroll bars, pill
// buttons, rounded fields with padding, outlined combo boxes, list rows of
// the row height with state layers, rounded frames.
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
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    void polish(QWidget* widget) override;
    using QProxyStyle::polish;
};

enum class ThemeStart {
    now,         // the theme in force now (the standard one if none is set)
    whenSet,     // the first theme set, when none is set yet
};

// Installs the style, the palette and the body font on the application and
// keeps them in step with the theme host. The application starts `whenSet`:
// its own scheme comes before any window, and the standard one would only
// be worked out to be replaced.
void applyTheme(QApplication& app, ThemeStart start = ThemeStart::now);

}  // namespace tessarin
