#pragma once

#include "common/color_scheme.h"
#include "common/text_style.h"

#include <QColor>
#include <QObject>

#include <optional>

class QPainter;
class QPainterPath;

#include <chrono>

namespace tessarin {

// Corner radii of the shape scale.
struct ShapeTokens {
    static constexpr double none = 0;
    static constexpr double extraSmall = 4;
    static constexpr double small = 8;
    static constexpr double medium = 12;
    static constexpr double large = 16;
    static constexpr double extraLarge = 28;
    // Half the shorter side.
    static constexpr double full = -1;
};

// Elevation levels in dp and the shadow each casts.
struct ElevationTokens {
    static constexpr double level0 = 0;
    static constexpr double level1 = 1;
    static constexpr double level2 = 3;
    static constexpr double level3 = 6;
    static constexpr double level4 = 8;
    static constexpr double level5 = 12;
    // Shadow blur and offset per dp of elevation, and the shadow's alpha.
    static constexpr double shadowBlurPerDp = 1.5;
    static constexpr double shadowOffsetPerDp = 0.5;
    static constexpr int shadowAlpha = 56;
};

// The overlays of the system. Each lies on a tonal surface-container role
// and casts the shadow of its elevation; in dark mode, where shadows hardly
// show, the role is one step lighter so the overlay still separates from the
// dimmed page beneath it.
enum class OverlayKind { sheet, menu, dialog, notice };
struct OverlayTokens {
    // The least contrast ratio between an overlay and what lies beneath it
    // (the page, or the page under the modal barrier).
    static constexpr double minimumContrast = 1.3;
    // The modal barrier over the page: black at this alpha.
    static constexpr int barrierAlpha = 138;
    // Room kept around a painted shadow.
    [[nodiscard]] static constexpr int shadowMargin(double elevation) {
        return static_cast<int>(elevation * 2.0 + 0.999);
    }
};

// Opacity of the content colour laid over a container in each state.
struct StateLayerTokens {
    static constexpr double hover = 0.08;
    static constexpr double focus = 0.10;
    static constexpr double pressed = 0.10;
    static constexpr double dragged = 0.16;
    // Disabled content and containers.
    static constexpr double disabledContent = 0.38;
    static constexpr double disabledContainer = 0.12;
};

// Durations of the shared motion.
struct DurationTokens {
    using ms = std::chrono::milliseconds;
    static constexpr ms pageSwitch{300};
    static constexpr ms switcher{300};
    static constexpr ms desktopRoute{200};
    static constexpr ms labelChange{200};
    static constexpr ms expandIcon{200};
    static constexpr ms popupMenu{250};
    static constexpr ms crossSlide{250};
    static constexpr ms dismiss{400};
    static constexpr ms scrollToEnd{200};
};

// The layout grid: every gap and padding is a multiple of it.
struct SpacingTokens {
    static constexpr int unit = 4;
    static constexpr int xs = 4;
    static constexpr int s = 8;
    static constexpr int m = 12;
    static constexpr int l = 16;
    static constexpr int xl = 24;
    static constexpr int xxl = 32;
};

// The middle tier: one theme built from the scheme of a seed colour, with
// the type scale. Switching light and dark swaps the theme.
struct Theme {
    ColorScheme colors;
    TextTheme text;

    [[nodiscard]] bool isDark() const { return colors.brightness == Brightness::dark; }
    [[nodiscard]] static Theme build(const QColor& seed, Brightness brightness,
                                     DynamicSchemeVariant variant = DynamicSchemeVariant::tonalSpot);
    // The product's default theme in light, whatever the settings say (the
    // start-up error screen, which shows before the settings can be trusted).
    [[nodiscard]] static const Theme& standardLight();
    // The text style with the colour it has on surfaces by default.
    [[nodiscard]] TextStyle onSurface(TextStyle style) const { return style.color = colors.onSurface, style; }
};

// `content` at the state layer's opacity drawn over `container`.
[[nodiscard]] QColor stateLayer(const QColor& container, const QColor& content, double opacity);

// The surface role and the elevation of an overlay.
[[nodiscard]] QColor overlaySurface(const ColorScheme& colors, OverlayKind kind);
[[nodiscard]] double overlayElevation(OverlayKind kind);
// The WCAG contrast ratio of two opaque colours (1 to 21).
[[nodiscard]] double contrastRatio(const QColor& a, const QColor& b);
// A soft shadow of `shape` at `elevation`, painted in layers so it needs no
// graphics effect (snapshots of routes keep it); the painter stays as it was.
void paintElevationShadow(QPainter& painter, const QPainterPath& shape, double elevation);

// The theme in use and its change notice.
class ThemeHost final : public QObject {
    Q_OBJECT
public:
    static ThemeHost& instance();
    // The theme in force: the standard light one until a theme is set, made
    // on the first read (the application sets its own before it reads any).
    [[nodiscard]] const Theme& theme() const;
    // A theme was set (the standard one may still have been read before).
    [[nodiscard]] bool isSet() const { return set_; }
    // The theme in force was made, by a read or a set.
    [[nodiscard]] bool isBuilt() const { return theme_.has_value(); }
    void setTheme(Theme theme);

signals:
    void changed();

private:
    ThemeHost() = default;
    mutable std::optional<Theme> theme_;
    bool set_ = false;
};

[[nodiscard]] inline const Theme& currentTheme() {
    return ThemeHost::instance().theme();
}

}  // namespace tessarin
