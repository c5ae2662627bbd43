/*
 * Maps a log level to a colour of the scheme, trying a second role through either when the first
 * is invalid.
 */
#include "common/log_level_color.h"

namespace tessarin {
namespace {

QColor either(const QColor& wanted, const QColor& fallback) {
    return wanted.isValid() ? wanted : fallback;
}

}  // namespace

std::optional<QColor> LogLevelExt::color(LogLevel level, const ColorScheme& scheme) {
    switch (level) {
    case LogLevel::debug:
        return either(scheme.onSurfaceVariant, scheme.onSurface);
    case LogLevel::info:
        return std::nullopt;
    case LogLevel::warning:
        return either(scheme.tertiary, scheme.secondary);
    case LogLevel::error:
        // Error has no second role: an unset colour is passed on as it is, so the result may hold
        // an invalid colour.
        return scheme.error;
    case LogLevel::silent:
        // The scheme carries no separate on-background role: it is on-surface.
        return either(scheme.outline, scheme.onSurface);
    }
    return std::nullopt;
}

}  // namespace tessarin
