#include "common/log_level_color.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

TEST(LogLevelColor, EachLevelTakesItsRoleAndFallsBackWhereTheSchemeHasNone) {
    const ColorScheme full = ColorScheme::fromSeed(QColor(0xFF03A9F4), Brightness::dark);
    ColorScheme sparse = full;
    sparse.onSurfaceVariant = QColor();
    sparse.tertiary = QColor();
    sparse.outline = QColor();

    struct Case {
        LogLevel level;
        std::optional<QColor> withAll;
        std::optional<QColor> withFallbacks;
    };
    const Case cases[] = {
        {LogLevel::debug, full.onSurfaceVariant, full.onSurface},
        {LogLevel::info, std::nullopt, std::nullopt},
        {LogLevel::warning, full.tertiary, full.secondary},
        {LogLevel::error, full.error, full.error},
        {LogLevel::silent, full.outline, full.onSurface},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(enumText(c.level)));
        EXPECT_EQ(LogLevelExt::color(c.level, full), c.withAll);
        EXPECT_EQ(LogLevelExt::color(c.level, sparse), c.withFallbacks);
    }
    EXPECT_NE(full.onSurfaceVariant, full.onSurface);  // the fallbacks are told apart
}

}  // namespace
}  // namespace tessarin
