/*
 * Checks the values that widgets take their look from: line heights and text widths, blended
 * colours, text styles, icon glyphs, settings looked up through parent widgets, and the palette
 * and style. The tests share no fixture, and each builds its own objects. Two of the font tests go
 * past the numbers: one asks a finished layout which faces it picked, the other paints text and
 * compares the light it adds. The scope tests place a value on one widget and read it from a
 * descendant, step by step, so their later expectations depend on the earlier placements. Many
 * expected sizes and paddings are written out as literals, so a change to the type scale or the
 * clamp has to be repeated here.
 */
#include "common/measure.h"
#include "widgets/icons.h"
#include "widgets/material_style.h"
#include "widgets/scopes.h"
#include "widgets/theme.h"

#include <gtest/gtest.h>

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QSignalSpy>
#include <QTextLayout>
#include <QWidget>

#include <cmath>

namespace tessarin {
namespace {

// The scale is held between 0.8 and 1.4, and heights are multiplied without rounding. Asked for
// 2.0, bodyMedium gets 20 * 1.4 = 28; asked for 0.5, bodySmall gets 16 * 0.8 = 12.8, which
// rounding to whole pixels would break.
TEST(Measure, LineHeightsFollowTheClampedTextScale) {
    struct Case {
        double scale;
        double effective;
    };
    for (const auto& c : {Case{0.5, 0.8}, Case{1.0, 1.0}, Case{2.0, 1.4}}) {
        SCOPED_TRACE(c.scale);
        Measure measure(TextTheme{}, c.scale);
        EXPECT_DOUBLE_EQ(measure.textScale(), c.effective);
        EXPECT_NEAR(measure.bodyMediumHeight(), 20 * c.effective, 1e-9);
        EXPECT_NEAR(measure.bodySmallHeight(), 16 * c.effective, 1e-9);
        EXPECT_NEAR(measure.bodyLargeHeight(), 24 * c.effective, 1e-9);
        EXPECT_NEAR(measure.labelSmallHeight(), 16 * c.effective, 1e-9);
        EXPECT_NEAR(measure.titleSmallHeight(), 20 * c.effective, 1e-9);
        EXPECT_NEAR(measure.titleMediumHeight(), 24 * c.effective, 1e-9);
    }
}

TEST(Measure, TextSizesAndOverflowComeFromTheLayout) {
    Measure measure(TextTheme{}, 1.0);
    const TextStyle body = TextTheme{}.bodyMedium;
    const QString longText = QStringLiteral("A fairly long line of text that will not fit");
    // The third value is the line limit, and nullopt means none. Without a width the text stays on
    // one line, hence a height of exactly 20.
    const QSizeF natural = measure.computeTextSize({longText, body, std::nullopt});
    EXPECT_GT(natural.width(), 100);
    EXPECT_DOUBLE_EQ(natural.height(), 20);
    // Wider text than the width overflows only when the lines are limited.
    EXPECT_FALSE(measure.computeTextIsOverflow({longText, body, std::nullopt}, 80));
    EXPECT_TRUE(measure.computeTextIsOverflow({longText, body, 1}, 80));
    // One unit more than the natural width keeps rounding at the exact edge from deciding the
    // result.
    EXPECT_FALSE(measure.computeTextIsOverflow({longText, body, 1}, natural.width() + 1));
    const auto wrapped = measure.computeText({longText, body, std::nullopt}, 80);
    EXPECT_GT(wrapped.lineCount, 1);
    // Every wrapped line takes the style's full line height whatever its glyphs need, so three
    // lines would be 60.
    EXPECT_DOUBLE_EQ(wrapped.size.height(), 20.0 * wrapped.lineCount);
    // Chinese text is measured in the CJK fallback, not as empty boxes.
    EXPECT_GT(measure.computeTextSize({QStringLiteral("代理"), body, std::nullopt}).width(), 20);
    // Bigger text is wider.
    Measure big(TextTheme{}, 1.4);
    // The scale grows by 1.4 but only 1.3 is asked for, since glyph widths need not grow in exact
    // proportion to the font size.
    EXPECT_GT(big.computeTextSize({longText, body, std::nullopt}).width(), natural.width() * 1.3);
}

// Despite their names, the darken methods lighten in the dark theme. Each channel moves a fixed
// share of the way to the target: with 0.3, a channel of 200 becomes 200 - 60 = 140 in light and
// 200 + 16.5 = 216.5 in dark. The tolerance of 1 absorbs rounding to whole channel values.
TEST(CommonTheme, DerivedColoursBlendTowardWhiteInDarkAndBlackInLight) {
    for (auto brightness : {Brightness::light, Brightness::dark}) {
        const auto scheme = ColorScheme::fromSeed(QColor(0x6750A4), brightness);
        CommonTheme theme(scheme, 1.0);
        const QColor target = brightness == Brightness::dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
        const QColor base = scheme.primaryContainer;
        const QColor got = theme.darken3PrimaryContainer();
        EXPECT_NEAR(got.red(), base.red() + (target.red() - base.red()) * 0.3, 1.0);
        EXPECT_NEAR(got.green(), base.green() + (target.green() - base.green()) * 0.3, 1.0);
        EXPECT_NEAR(got.blue(), base.blue() + (target.blue() - base.blue()) * 0.3, 1.0);
        // The digit in the name is the share in tenths, so here it is 0.2: a channel of 200
        // becomes 160 in light and 211 in dark.
        const QColor secondary = theme.darken2SecondaryContainer();
        EXPECT_NEAR(secondary.red(), scheme.secondaryContainer.red() + (target.red() - scheme.secondaryContainer.red()) * 0.2, 1.0);
    }
}

TEST(TextStyles, VariantsChangeOnlyWhatTheySay) {
    TextStyle style = TextTheme{}.bodyMedium;
    // With no colour set there is nothing to fade, and the variant must not invent one.
    EXPECT_FALSE(TextStyleExtension::toLight(style).color.has_value());
    style.color = QColor(10, 20, 30);
    // The variants fade through alpha: 0.8 * 255 = 204 for light and 0.6 * 255 = 153 for lighter.
    // Each call starts from the same style, so the effects do not add up.
    EXPECT_EQ(TextStyleExtension::toLight(style).color->alpha(), 204);
    EXPECT_EQ(TextStyleExtension::toLighter(style).color->alpha(), 153);
    EXPECT_EQ(TextStyleExtension::toBold(style).weight, 700);
    EXPECT_EQ(TextStyleExtension::toSoftBold(style).weight, 500);
    // The second argument is added to the size, not multiplied: 14 + 2 = 16.
    EXPECT_EQ(TextStyleExtension::adjustSize(style, 2).size, 16);
    EXPECT_EQ(TextStyleExtension::toJetBrainsMono(style).families, QStringList{"JetBrains Mono"});
    // The type scale's explicit line heights and weights.
    const TextTheme t;
    EXPECT_EQ(t.titleMedium.size, 16);
    EXPECT_EQ(t.titleMedium.lineHeight, 24);
    EXPECT_EQ(t.titleMedium.weight, 500);
    // Order matters, because a character is drawn with the first family that has it: Latin from
    // Roboto, then Chinese, then emoji.
    EXPECT_EQ(t.bodyMedium.font().families().mid(0, 3),
              (QStringList{"Roboto", "Noto Sans CJK SC", "Noto Color Emoji"}));
}

// Chinese beside Latin in one text: at every weight of the scale, and at
// semi-bold, the CJK face is never bolder than the Latin one it sits with.
TEST(TextStyles, ChineseIsNeverDrawnBolderThanTheLatinBesideIt) {
    for (const int weight : {400, 500, 600, 700}) {
        SCOPED_TRACE(weight);
        TextStyle style = TextTheme{}.bodyMedium;
        style.weight = weight;
        QTextLayout layout(QStringLiteral("TCP 保活间隔"), style.font());
        layout.beginLayout();
        // Glyph runs are taken from the lines of a layout, so without at least one line the loop
        // below would see nothing.
        layout.createLine();
        layout.endLayout();
        QString latin, cjk;
        // A glyph run has a single font, so mixed text comes back as separate runs. Sorting them
        // by family gives the face that was really picked for each script, which the requested
        // weight alone does not tell.
        for (const QGlyphRun& run : layout.glyphRuns()) {
            const QRawFont font = run.rawFont();
            (font.familyName().startsWith(QStringLiteral("Noto Sans CJK")) ? cjk : latin) = font.styleName();
        }
        // Guards the comparison below: if one script had no run, its empty name would count as
        // "not Bold" and could match by accident.
        ASSERT_FALSE(latin.isEmpty());
        ASSERT_FALSE(cjk.isEmpty());
        // Either both faces are Bold or neither is. SemiBold beside Medium passes, while SemiBold
        // beside a Bold Chinese face fails, and so does Bold beside a lighter one.
        EXPECT_EQ(cjk == QStringLiteral("Bold"), latin == QStringLiteral("Bold")) << latin.toStdString() << " / "
                                                                                    << cjk.toStdString();
    }
}

// How much light a text adds over its fill, in glyph-coverage units: each
// pixel's linear light between the fill's and the pen's.
double inkOf(const QString& text, const QFont& font, QColor pen, QColor fill) {
    QImage image(240, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(pen);
    painter.drawText(4, 22, text);
    // Painting has to be finished before the pixels are read.
    painter.end();
    // The standard sRGB curve, turning a stored channel value into linear light. Stored values are
    // not proportional to light, so adding them up directly would misjudge the half-covered pixels
    // at glyph edges.
    const auto linear = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // Reading green alone is enough for greys, whose channels are equal. Pen and fill must differ
    // in green, or the division below is by zero.
    const double from = linear(fill.green()), to = linear(pen.green());
    // A pixel left at the fill adds 0 and one fully in the pen's colour adds 1. With a dark pen on
    // a light fill both differences are negative, so the sum is still positive and the two
    // directions can be compared.
    double ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ink += (linear(qGreen(image.pixel(x, y))) - from) / (to - from);
    return ink;
}

// Light text on a dark fill (the user's own message bubbles, the dark
// theme) keeps Chinese and Latin at the weight they have as dark text on a
// light fill: the CJK face is not blended otherwise than the Latin one.
TEST(TextStyles, ChineseKeepsItsWeightBesideLatinInLightTextOnDark) {
    const QColor dark(0x1d, 0x1d, 0x1d), light(0xff, 0xff, 0xff);
    for (const int weight : {400, 700}) {
        SCOPED_TRACE(weight);
        TextStyle style = TextTheme{}.bodyMedium;
        style.weight = weight;
        const QFont font = style.font();
        // Dividing by the same text painted the other way round cancels how much glyph area it
        // has, so sentences of different length and script become comparable.
        const auto darkOverLight = [&](const QString& text) {
            return inkOf(text, font, light, dark) / inkOf(text, font, dark, light);
        };
        const double latin = darkOverLight(QStringLiteral("Public address 203.0.113.7"));
        const double cjk = darkOverLight(QStringLiteral("创建工单时的公网出口"));
        // What counts is that both scripts change alike, not by how much. With a Latin ratio of
        // 1.20, a Chinese one of 1.25 passes and 1.35 fails.
        EXPECT_NEAR(cjk, latin, 0.1) << "CJK " << cjk << ", Latin " << latin;
    }
}

TEST(Icons, EveryNameUsedIsOneGlyphOfTheFont) {
    // Without the icon font none of the lookups below would mean anything, so the test stops here
    // if it cannot be loaded.
    ASSERT_TRUE(MaterialIcons::ensureLoaded());
    for (const auto& name : {IconNames::expandMore, IconNames::check, IconNames::close, IconNames::more,
                             IconNames::edit, IconNames::arrowUpward, IconNames::arrowDownward, IconNames::bolt,
                             IconNames::reportProblem, IconNames::contentCopy}) {
        EXPECT_TRUE(MaterialIcons::isSingleGlyph(name)) << name.toStdString();
    }
    // The counter-example keeps the loop above honest: a check that accepted every name would fail
    // here.
    EXPECT_FALSE(MaterialIcons::isSingleGlyph(QStringLiteral("no_such_icon_name")));
}

TEST(Scopes, LookupsWalkUpAndReadThePresentValue) {
    // The chain is root, sheet, page, row. Root owns the others as Qt children, so the plain new
    // calls need no delete.
    QWidget root;
    auto* sheet = new QWidget(&root);
    auto* page = new QWidget(sheet);
    auto* row = new QWidget(page);

    EXPECT_EQ(sheetTopPadding(row), 10);  // outside any sheet
    SheetProvider::place(sheet, {SheetType::bottomSheet, {}});
    EXPECT_EQ(sheetTopPadding(row), 68);
    SheetProvider::place(sheet, {SheetType::sideSheet, {}});
    EXPECT_EQ(sheetTopPadding(row), 10);
    SheetProvider::place(sheet, {SheetType::page, {}});
    EXPECT_EQ(sheetTopPadding(row), 10);

    // Replacing only the callback does not notify, yet the new one is the
    // one used: lookups happen when the callback is needed.
    int rebuilt = 0;
    // The callback counts notifications, which come from a changed type and not from each
    // placement.
    SheetProvider::depend(row, [&] { ++rebuilt; });
    std::vector<int> popped;
    SheetProvider::place(sheet, {SheetType::page, [&](std::optional<QVariant>) { popped.push_back(1); }});
    EXPECT_EQ(rebuilt, 0);
    SheetProvider::place(sheet, {SheetType::page, [&](std::optional<QVariant>) { popped.push_back(2); }});
    // Had the row kept the callback it saw when it subscribed, it would not push 2. Looking it up
    // at the moment of use finds the one placed last.
    SheetProvider::of(row)->nestedPop(std::nullopt);
    EXPECT_EQ(popped, std::vector<int>{2});
    // Hands the present callback on together with another type, so the type is the only reason for
    // the notification.
    SheetProvider::place(sheet, {SheetType::bottomSheet, SheetProvider::of(row)->nestedPop});
    EXPECT_EQ(rebuilt, 1);  // a new type changes what dependants show

    // A nested sheet keeps the type and brings its own callback.
    copySheetProvider(row, page, [&](std::optional<QVariant>) { popped.push_back(3); });
    // The copy lies on page, closer to row than the sheet's own value, so the lookup stops there
    // and 3 is pushed rather than another 2.
    SheetProvider::of(row)->nestedPop(std::nullopt);
    EXPECT_EQ(popped, (std::vector<int>{2, 3}));
    EXPECT_EQ(sheetTopPadding(row), 68);

    // Profile id and the floating button.
    EXPECT_FALSE(ProfileIdProvider::of(row));
    ProfileIdProvider::place(page, 42);
    EXPECT_EQ(ProfileIdProvider::of(row), 42);
    EXPECT_TRUE(isFabExtended(row));  // no scaffold: extended
    // Placed on page and read from row, so the nearest ancestor's value overrides the default of
    // true.
    CommonScaffoldFabExtendedProvider::place(page, false);
    EXPECT_FALSE(isFabExtended(row));
    EXPECT_FALSE(CommonScaffoldBackActionProvider::of(row));
}

TEST(Scopes, RowCornersFollowThePositionAndTheDraggedCopyIsSquare) {
    QWidget section;
    auto* row = new QWidget(&section);
    // A row that was given no position has square corners.
    EXPECT_EQ(rowCorners(row), (RowCorners{0, 0}));
    const struct {
        ItemPosition position;
        RowCorners corners;
    } cases[] = {{ItemPosition::start, {24, 0}},
                 {ItemPosition::middle, {0, 0}},
                 {ItemPosition::end, {0, 24}},
                 {ItemPosition::startAndEnd, {24, 24}}};
    for (const auto& c : cases) {
        ItemPositionProvider::place(row, c.position);
        EXPECT_EQ(rowCorners(row), c.corners);
    }
    int notified = 0;
    ItemPositionProvider::depend(row, [&] { ++notified; });
    // The loop above ended with startAndEnd, so this placement repeats the present value.
    // Reordering the cases would make it a real change and break the count of 0.
    ItemPositionProvider::place(row, ItemPosition::startAndEnd);
    EXPECT_EQ(notified, 0);  // same position
    ItemPositionProvider::place(row, ItemPosition::start);
    EXPECT_EQ(notified, 1);
    // Set on the section, yet it reaches the row inside it and wins over the row's own position,
    // which would otherwise give 24 and 0.
    ProxyDecoratorProvider::place(&section, true);
    EXPECT_EQ(rowCorners(row), (RowCorners{0, 0}));
}

TEST(Theme, StockWidgetsTakeTheTokens) {
    for (auto brightness : {Brightness::light, Brightness::dark}) {
        const Theme theme = Theme::build(QColor(0x6750A4), brightness);
        // The palette is how stock Qt widgets receive the theme's colours, so its roles must equal
        // the scheme exactly, in light and in dark.
        const QPalette palette = paletteFor(theme);
        EXPECT_EQ(palette.color(QPalette::Window), theme.colors.surface);
        EXPECT_EQ(palette.color(QPalette::Highlight), theme.colors.primary);
        EXPECT_EQ(palette.color(QPalette::Text), theme.colors.onSurface);
    }
    MaterialStyle style;
    EXPECT_EQ(style.pixelMetric(QStyle::PM_ScrollBarExtent), 6);
    // State layers: 8 % hover over a container.
    const QColor mixed = stateLayer(QColor(255, 255, 255), QColor(0, 0, 0), StateLayerTokens::hover);
    EXPECT_NEAR(mixed.red(), 255 * 0.92, 1.0);
}

}  // namespace
}  // namespace tessarin
