#pragma once

// The fixed palette of the service's own screens: named colours with one
// value for dark and one for light, and two shadow sets. Only the brightness
// picks between them; the accent colour and other theme settings play no part.

#include "enum/enums.h"

#include <QColor>
#include <QPointF>

#include <functional>

class QWidget;
#include <vector>

namespace tessarin {

class StateContainer;

struct AppShadow {
    QColor color;
    QPointF offset;
    double blur = 0;
    double spread = 0;
    bool operator==(const AppShadow&) const = default;
};

class AppColors final {
public:
    AppColors() = delete;

    // Where the application's brightness is read; it may throw, and then
    // (as without a source) the desktop's light or dark setting applies.
    using BrightnessSource = std::function<Brightness()>;
    static void setBrightnessSource(BrightnessSource source);
    // A source reading the container's current-brightness holder; it
    // throws once the container is gone.
    [[nodiscard]] static BrightnessSource containerSource(StateContainer& container);

    // Read afresh on every call; never fails.
    [[nodiscard]] static Brightness brightness();
    [[nodiscard]] static bool isDark() { return brightness() == Brightness::dark; }

    [[nodiscard]] static QColor textPrimary();
    [[nodiscard]] static QColor primaryAction() { return textPrimary(); }
    [[nodiscard]] static QColor textSecondary();
    [[nodiscard]] static QColor textTertiary();
    [[nodiscard]] static QColor featureText();
    [[nodiscard]] static QColor pageBg();
    [[nodiscard]] static QColor surface();
    [[nodiscard]] static QColor surfaceLow();
    [[nodiscard]] static QColor border();
    [[nodiscard]] static QColor onPrimaryAction();
    // From now on, each theme change turns the named colours `widget`'s own
    // palette holds now into those of the brightness in force (for texts
    // handed to Qt as palette colours, which so restyle in place).
    static void follow(QWidget* widget);
    // A named colour as the other appearance has it, for text on the theme's
    // inverse surface; any other colour comes back as it is.
    [[nodiscard]] static QColor inverted(const QColor& named);

    // The green 0xFF22C55E at `alpha` (0..1), the same in both appearances.
    [[nodiscard]] static QColor greenBg(double alpha = 0.1);
    [[nodiscard]] static std::vector<AppShadow> cardShadow();
    [[nodiscard]] static std::vector<AppShadow> selectedShadow();

    // Fixed colours of the account pages.
    static constexpr QRgb kErrorRed = 0xFFEF4444;
    static constexpr QRgb kGreen = 0xFF22C55E;
    // The three status colours of the service views: an action that worked,
    // one that failed, and a warning.
    static constexpr QRgb kSuccessGreen = 0xFF10B981;
    static constexpr QRgb kFailureRed = kErrorRed;
    static constexpr QRgb kWarningAmber = 0xFFFBBF24;
};

}  // namespace tessarin
