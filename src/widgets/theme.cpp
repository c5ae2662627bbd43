#include "widgets/theme.h"

#include "common/colors.h"

namespace tessarin {

// The product's seed colour until the user picks one.
static const QColor kDefaultSeed(0x6750A4);

Theme Theme::build(const QColor& seed, Brightness brightness, DynamicSchemeVariant variant) {
    Theme theme;
    theme.colors = ColorScheme::fromSeed(seed, brightness, variant);
    return theme;
}

const Theme& Theme::standardLight() {
    static const Theme theme = build(kDefaultSeed, Brightness::light);
    return theme;
}

QColor stateLayer(const QColor& container, const QColor& content, double opacity) {
    QColor layer = content;
    layer.setAlphaF(static_cast<float>(content.alphaF() * opacity));
    if (!container.isValid() || container.alpha() == 0) return layer;
    QColor mixed = ColorExtension::lerp(container, content, opacity);
    mixed.setAlpha(container.alpha());
    return mixed;
}

ThemeHost::ThemeHost() : theme_(Theme::build(kDefaultSeed, Brightness::light)) {}

ThemeHost& ThemeHost::instance() {
    static ThemeHost* host = new ThemeHost();
    return *host;
}

void ThemeHost::setTheme(Theme theme) {
    theme_ = std::move(theme);
    emit changed();
}

}  // namespace tessarin
