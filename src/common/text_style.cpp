#include "common/text_style.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <cmath>

// QtGui's FreeType library of the calling thread; its glyphs come from it.
FT_Library qt_getFreetype();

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

// Qt turns FreeType's stem darkening on for CFF faces, the CJK one among
// them, and blends such a face's glyphs gamma-corrected, while a TrueType
// face like Roboto gets neither. On a light fill the two roughly cancel; light
// text on a dark fill drew Chinese a weight heavier than the Latin beside it.
// Without the darkening every face is drawn and blended the same way. A face
// keeps what held when it was opened, and Qt makes a thread's library anew
// (darkening on) once its last face is closed, so each font asks again.
void blendEveryFaceAlike() {
    const FT_Library library = qt_getFreetype();
    FT_Bool off = 0;
    if (FT_Property_Get(library, "cff", "no-stem-darkening", &off) != 0 || off) return;
    off = 1;
    (void)FT_Property_Set(library, "cff", "no-stem-darkening", &off);
}

}  // namespace

QFont TextStyle::font(double textScale) const {
    blendEveryFaceAlike();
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
