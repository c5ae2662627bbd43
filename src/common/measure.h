#pragma once

#include "common/color_scheme.h"
#include "common/text_style.h"

#include <QSizeF>
#include <QString>

#include <map>
#include <optional>
#include <string>

namespace tessarin {

// A piece of text to measure: its style, an optional line limit and its direction.
struct TextSpec {
    QString text;
    TextStyle style;
    std::optional<int> maxLines;
    Qt::LayoutDirection direction = Qt::LeftToRight;
};

struct TextMetrics {
    QSizeF size;
    int lineCount = 0;
    bool didExceedMaxLines = false;
};

// Text metrics for one theme build: line heights of the type scale under the
// text scale, and sizes of laid-out text. Values are cached for its life;
// the theme layer makes a new one on every rebuild.
class Measure final {
public:
    // The scale is clamped to the range the theme allows (0.8..1.4).
    Measure(TextTheme textTheme, double textScale);

    [[nodiscard]] double textScale() const { return textScale_; }
    [[nodiscard]] double bodyMediumHeight() { return lineHeight("bodyMediumHeight", textTheme_.bodyMedium); }
    [[nodiscard]] double bodySmallHeight() { return lineHeight("bodySmallHeight", textTheme_.bodySmall); }
    [[nodiscard]] double bodyLargeHeight() { return lineHeight("bodyLargeHeight", textTheme_.bodyLarge); }
    [[nodiscard]] double labelSmallHeight() { return lineHeight("labelSmallHeight", textTheme_.labelSmall); }
    [[nodiscard]] double titleSmallHeight() { return lineHeight("titleSmallHeight", textTheme_.titleSmall); }
    [[nodiscard]] double titleMediumHeight() { return lineHeight("titleMediumHeight", textTheme_.titleMedium); }

    // Lays the text out within maxWidth (unbounded when absent); lines past
    // the limit are dropped and the last shown line ends in "...".
    [[nodiscard]] TextMetrics computeText(const TextSpec& text, std::optional<double> maxWidth = std::nullopt) const;
    [[nodiscard]] QSizeF computeTextSize(const TextSpec& text) const { return computeText(text).size; }
    [[nodiscard]] bool computeTextIsOverflow(const TextSpec& text, double maxWidth) const {
        return computeText(text, maxWidth).didExceedMaxLines;
    }

private:
    double lineHeight(const std::string& key, const TextStyle& style);

    TextTheme textTheme_;
    double textScale_;
    std::map<std::string, double> cache_;
};

// Colours derived from the scheme, cached for one theme build.
class CommonTheme final {
public:
    CommonTheme(ColorScheme scheme, double textScale) : scheme_(std::move(scheme)), textScale_(textScale) {}

    [[nodiscard]] const ColorScheme& scheme() const { return scheme_; }
    [[nodiscard]] double textScale() const { return textScale_; }
    // Primary container blended 30 % toward white (dark) or black (light).
    [[nodiscard]] QColor darken3PrimaryContainer();
    // Secondary container blended 20 % the same way.
    [[nodiscard]] QColor darken2SecondaryContainer();

private:
    ColorScheme scheme_;
    double textScale_;
    std::map<std::string, QColor> cache_;
};

}  // namespace tessarin
