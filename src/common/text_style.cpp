#include "common/text_style.h"

#include <cmath>

namespace tessarin {

QStringList TextStyle::defaultFamilies() {
    return {QStringLiteral("Roboto"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Color Emoji")};
}

namespace {

// The weight a font is asked for to draw `weight`. Roboto has Medium and
// Bold, the CJK face only Regular and Bold: a weight between Medium and
// Bold took Roboto Medium but CJK Bold, so Chinese stood out heavier than
// the Latin beside it. It is asked at 540: 40 from Medium, 140 from Regular
// and 160 from Bold, whose nearest faces are Roboto Medium and CJK Regular.
int fontWeight(int weight) {
    return weight > QFont::Medium && weight < QFont::Bold ? 540 : weight;
}

}  // namespace

QFont TextStyle::font(double textScale) const {
    QFont f;
    f.setFamilies(families.isEmpty() ? defaultFamilies() : families);
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size * textScale))));
    f.setWeight(static_cast<QFont::Weight>(fontWeight(weight)));
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

TextStyle TextStyleExtension::toLight(TextStyle style) {
    if (style.color) style.color->setAlpha(204);
    return style;
}

TextStyle TextStyleExtension::toLighter(TextStyle style) {
    if (style.color) style.color->setAlpha(153);
    return style;
}

}  // namespace tessarin
