/*
 * Lays text out with Qt to find its size and line count, and blends container colours from a
 * colour scheme. Line heights take the same layout path: one sample letter is measured and its
 * height is kept under the caller's key. computeText itself keeps nothing, so each call runs a
 * full layout.
 */
#include "common/measure.h"

#include "common/colors.h"
#include "common/text_scale.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>
#include <limits>

namespace tessarin {

Measure::Measure(TextTheme textTheme, double textScale)
    : textTheme_(std::move(textTheme)), textScale_(std::clamp(textScale, TextScale::kMin, TextScale::kMax)) {}

// Only the key is looked up, so one key must stand for one style. The sample fills one line, so
// the result is the style's line height times the scale: 20 at scale 1.2 gives 24.
double Measure::lineHeight(const std::string& key, const TextStyle& style) {
    if (auto it = cache_.find(key); it != cache_.end() && it->second > 0) return it->second;
    const double height = computeTextSize(TextSpec{QStringLiteral("X"), style, std::nullopt}).height();
    cache_[key] = height;
    return height;
}

TextMetrics Measure::computeText(const TextSpec& text, std::optional<double> maxWidth) const {
    const QFont font = text.style.font(textScale_);
    const double lineHeight = text.style.lineHeight * textScale_;
    const double width = maxWidth.value_or(std::numeric_limits<double>::max() / 4);
    QTextOption option;
    option.setTextDirection(text.direction);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

    QTextLayout layout(text.text, font);
    layout.setTextOption(option);
    TextMetrics metrics;
    double widest = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The next line is created before the limit is tested, so the flag means text was left
        // over: with a limit of 2, a third line sets it but adds nothing to the size.
        if (text.maxLines && metrics.lineCount == *text.maxLines) {
            metrics.didExceedMaxLines = true;
            break;
        }
        line.setLineWidth(width);
        line.setPosition(QPointF(0, metrics.lineCount * lineHeight));
        widest = std::max(widest, line.naturalTextWidth());
        ++metrics.lineCount;
    }
    layout.endLayout();
    if (metrics.didExceedMaxLines && maxWidth) widest = std::min(widest, *maxWidth);
    metrics.lineCount = std::max(metrics.lineCount, 1);  // an empty text still takes one line
    metrics.size = QSizeF(widest, metrics.lineCount * lineHeight);
    return metrics;
}

QColor CommonTheme::darken3PrimaryContainer() {
    // A new map entry is an invalid colour, which marks it as not computed yet; assigning through
    // the reference fills the cache.
    auto& cached = cache_["darken3PrimaryContainer"];
    if (!cached.isValid()) {
        const QColor base = scheme_.primaryContainer.isValid() ? scheme_.primaryContainer : scheme_.primary;
        cached = ColorExtension::blendDarken(base, scheme_.brightness == Brightness::dark, 0.3);
    }
    return cached;
}

QColor CommonTheme::darken2SecondaryContainer() {
    auto& cached = cache_["darken2SecondaryContainer"];
    if (!cached.isValid()) {
        const QColor base = scheme_.secondaryContainer.isValid() ? scheme_.secondaryContainer : scheme_.secondary;
        cached = ColorExtension::blendDarken(base, scheme_.brightness == Brightness::dark, 0.2);
    }
    return cached;
}

}  // namespace tessarin
