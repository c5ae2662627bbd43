/*
 * Checks the widgets that draw text, tick, mask and lay out, mostly by painting into an in-memory
 * QImage and reading the pixels back. The text tests compare emoji-aware drawing with a plain
 * QTextLayout of the same string, allowing glyphs to sit a pixel off. Time comes from a
 * hand-advanced scheduler, so interval counts are exact. The theme is shared by the whole process,
 * so the test that switches it puts the old one back before it ends.
 */
#include "common/scheduler.h"
#include "l10n/l10n.h"
#include "widgets/builder.h"
#include "widgets/disabled_mask.h"
#include "widgets/float_layout.h"
#include "widgets/subscription_info_view.h"
#include "widgets/text.h"
#include "widgets/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

QString u(const char8_t* text) {
    return QString::fromUtf8(reinterpret_cast<const char*>(text));
}

// Each case lists the runs in text order, with a flag telling emoji from plain text. Neighbouring
// plain characters share one run, spaces included, but each emoji sequence has a run of its own:
// two flags give two runs, not one. The empty string gives no run at all, rather than one empty
// run.
TEST(EmojiRuns, SplitsAtWholeEmojiSequences) {
    struct Case {
        QString text;
        std::vector<TextRun> runs;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Hong Kong 01"), {{QStringLiteral("Hong Kong 01"), false}}},
        {QString(), {}},
        // a flag is two regional indicators, one run
        {u(u8"\U0001F1ED\U0001F1F0 HK"), {{u(u8"\U0001F1ED\U0001F1F0"), true}, {QStringLiteral(" HK"), false}}},
        // a joined family
        {u(u8"\U0001F468\u200D\U0001F469\u200D\U0001F467"), {{u(u8"\U0001F468\u200D\U0001F469\u200D\U0001F467"), true}}},
        // a keycap and a skin-tone modifier sequence
        {u(u8"a1\uFE0F\u20E3b"), {{QStringLiteral("a"), false}, {u(u8"1\uFE0F\u20E3"), true}, {QStringLiteral("b"), false}}},
        {u(u8"\U0001F44D\U0001F3FD!"), {{u(u8"\U0001F44D\U0001F3FD"), true}, {QStringLiteral("!"), false}}},
        // a keycap mark with nothing to sit on is still a keycap
        {u(u8"\u20E3ab"), {{u(u8"\u20E3"), true}, {QStringLiteral("ab"), false}}},
        // two flags side by side stay two runs; text-style symbols stay text
        {u(u8"\U0001F1FA\U0001F1F8\U0001F1EF\U0001F1F5"), {{u(u8"\U0001F1FA\U0001F1F8"), true}, {u(u8"\U0001F1EF\U0001F1F5"), true}}},
        {u(u8"\u00A9 2024 #1"), {{u(u8"\u00A9 2024 #1"), false}}},
        // CJK is not emoji
        {u(u8"香港 \U0001F680"), {{u(u8"香港 "), false}, {u(u8"\U0001F680"), true}}},
    };
    for (const auto& c : cases) {
        const auto runs = splitEmojiRuns(c.text);
        // The count is asserted, not just expected, because the loop below indexes c.runs with the
        // index of runs. A wrong count ends the whole test here, so later cases are not tried.
        ASSERT_EQ(runs.size(), c.runs.size()) << c.text.toStdString();
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].text, c.runs[i].text) << c.text.toStdString() << " run " << i;
            EXPECT_EQ(runs[i].emoji, c.runs[i].emoji) << c.text.toStdString() << " run " << i;
        }
    }
}

// Four things are compared here: a first drawing, its repetition, a direct drawing, and drawings
// that differ in colour or position. Repetition must match bit for bit, while direct drawing may
// differ slightly because its edges are blended in another way.
TEST(LimitedText, ARepeatedTextDrawsAsTheFirstTimeInEachColourAndPlace) {
    const QFont font = currentTheme().text.bodyMedium.font();
    const QString text = QStringLiteral("🇭🇰 香港 Node 12 | x1.5 a text long enough to be cut at one line");
    // Each call starts from a new white image of the same size and format, so two results can be
    // compared whole with ==. The text rectangle is always 200 x 40, and only its corner moves.
    const auto paint = [&](const QColor& color, QPointF at, bool cached) {
        QImage image(240, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(color);
        if (!cached) painter.setOpacity(0.999);  // off the picture path: drawn directly
        drawLimitedText(painter, QRectF(at, QSizeF(200, 40)), text, font, 20, 1, true);
        return image;
    };
    // Counts pixels whose grey levels differ by more than 40, so light antialiasing noise is
    // ignored. The coordinates of a are used to read b, so both images need the same size.
    const auto differs = [](const QImage& a, const QImage& b) {
        int count = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) count += qAbs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 40;
        return count;
    };
    const QImage first = paint(Qt::black, {10, 10}, true);
    EXPECT_EQ(paint(Qt::black, {10, 10}, true), first);  // again, from the kept picture
    EXPECT_LT(differs(first, paint(Qt::black, {10, 10}, false)), 30);  // as drawn directly
    // Another colour or place is another picture, never the first one.
    const QImage red = paint(Qt::red, {10, 10}, true);
    EXPECT_NE(red, first);
    // The text rectangle spans x from 10 to 210, so the top right pixel, x = 239, lies outside it.
    // Finding it still white shows that the colour did not spill over the background.
    EXPECT_EQ(red.pixelColor(red.width() - 1, 0), QColor(Qt::white));
    const QImage moved = paint(Qt::black, {30, 15}, true);
    // Only the text rectangles are compared, since the surroundings are shifted. The moved one
    // ends at (230, 55), still inside the 240 x 60 image, so copy() adds no padding that could
    // spoil the equality.
    EXPECT_EQ(moved.copy(30, 15, 200, 40), first.copy(10, 10, 200, 40));
}

// Pixels of `a` with no pixel of like colour within one pixel in `b`: a
// glyph one pixel off its place is still the same text.
int unmatchedPixels(const QImage& a, const QImage& b) {
    // The count runs one way only: ink that is in b but absent from a can go unnoticed when white
    // lies nearby in b. Callers therefore compare in both directions.
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor c = a.pixelColor(x, y);
            bool matched = false;
            // The search covers the 3 x 3 block around the pixel and stops at the first match,
            // which both loop conditions test.
            for (int dy = -1; dy <= 1 && !matched; ++dy) {
                for (int dx = -1; dx <= 1 && !matched; ++dx) {
                    const int bx = x + dx, by = y + dy;
                    // Positions outside b are skipped, which keeps the reads in range at the
                    // borders and also lets the two images differ in size.
                    if (bx < 0 || by < 0 || bx >= b.width() || by >= b.height()) continue;
                    const QColor d = b.pixelColor(bx, by);
                    // The limit applies to the three channel differences added together. Black
                    // against a grey of 29 gives 87 and matches; a grey of 30 gives 90 and does
                    // not.
                    matched = qAbs(c.red() - d.red()) + qAbs(c.green() - d.green()) + qAbs(c.blue() - d.blue()) < 90;
                }
            }
            count += !matched;
        }
    }
    return count;
}

// Every case is drawn twice at the same place, once by drawLimitedText and once by the reference
// layout, and the images are compared both ways. The narrow widths force wrapping near emoji,
// where separately drawn runs could most easily break a line elsewhere or drift sideways.
TEST(LimitedText, EmojiTextsLookAsWhenShapedWhole) {
    // The text laid out whole, emoji and all, as one layout does it.
    const auto whole = [](QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                          double lineHeight, int maxLines) {
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (int count = 0; count < maxLines; ++count) {
            QTextLine line = layout.createLine();
            // An invalid line means the text is used up before maxLines is reached. Without this
            // check a short text would go on to set widths and positions on lines that do not
            // exist.
            if (!line.isValid()) break;
            line.setLineWidth(rect.width());
            // Every line gets a slot of lineHeight and is centred in it. With a line height of 20
            // and a natural height of 16, the lines start at 2, 22 and 42.
            line.setPosition(QPointF(0, count * lineHeight + (lineHeight - line.height()) / 2));
        }
        layout.endLayout();
        painter.save();
        // The clip cuts off whatever sticks out of the rectangle, and save() and restore() keep it
        // from reaching later drawing by the same painter.
        painter.setClipRect(rect);
        layout.draw(&painter, rect.topLeft());
        painter.restore();
    };
    struct Case {
        QString text;
        double width;
        int maxLines;
    };
    const std::vector<Case> cases = {
        {u(u8"🇭🇰 香港 Node 12 | x1.5"), 200, 2},                   // a leading flag
        {u(u8"Tokyo 🚀 fast"), 200, 1},                                // one in the middle
        {u(u8"Relay 01 🇯🇵🇺🇸"), 200, 1},                                 // two flags at the end
        {u(u8"🇸🇬 Singapore premium relay 03 over a long path"), 110, 3},  // wrapped after a flag
        {u(u8"a very long word😀😀😀and more"), 90, 3},                     // emoji where the line breaks
        {u(u8"👍🏽 thumbs up"), 200, 1},                                 // a modifier sequence
        {u(u8"keycap 1\uFE0F\u20E3 done"), 200, 1},                         // a keycap sequence
    };
    const QFont font = currentTheme().text.bodyMedium.font();
    for (const Case& c : cases) {
        const QRectF rect(5, 5, c.width, 20 * c.maxLines);
        // The extra 10 pixels leave a 5-pixel margin on each side, matching the rectangle's corner
        // at (5, 5), so ink just outside the rectangle would still land in the image and be
        // counted.
        QImage drawn(int(c.width) + 10, 20 * c.maxLines + 10, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::white);
        // The copy shares its pixels only until one of the images is painted on; QImage then
        // detaches, so the two drawings do not mix.
        QImage reference = drawn;
        // Both drawn straight onto the image (a kept picture blends its
        // edges a shade differently).
        {
            // The inner scope destroys the painter, which finishes the painting before the pixels
            // are read.
            QPainter painter(&drawn);
            painter.setPen(Qt::black);
            painter.setOpacity(0.999);
            drawLimitedText(painter, rect, c.text, font, 20, c.maxLines, false);
        }
        {
            QPainter painter(&reference);
            painter.setPen(Qt::black);
            // The reference needs the same opacity as the other drawing, or the blending of its
            // edges would add differences that have nothing to do with layout.
            painter.setOpacity(0.999);
            whole(painter, rect, c.text, font, 20, c.maxLines);
        }
        // A few stray pixels are tolerated, since glyph edges may be rasterised differently; a
        // missing or misplaced glyph would leave far more.
        EXPECT_LT(unmatchedPixels(drawn, reference), 4) << c.text.toStdString();
        EXPECT_LT(unmatchedPixels(reference, drawn), 4) << c.text.toStdString();
    }
}

// A paragraph with its emoji drawn from pictures wraps, stacks and draws
// its lines as one layout shaping everything does, and is exactly as tall.
TEST(EmojiParagraph, LooksAndMeasuresAsWhenShapedWhole) {
    // With a null painter the lambda only measures. It returns the height and line count of the
    // same layout that it would otherwise draw, so measuring and drawing cannot disagree.
    const auto whole = [](QPainter* painter, const QString& text, const QFont& font, double width) {
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        double y = 0;
        // There is no line limit here: createLine() returns an invalid line once the text is used
        // up. Lines are stacked by their natural heights, so y ends as the total height.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        if (painter) layout.draw(painter, QPointF(5, 5));
        return std::pair(y, layout.lineCount());
    };
    struct Case {
        QString text;
        double width;
    };
    const std::vector<Case> cases = {
        {u(u8"[TCP] 127.0.0.1:40001 --> host1.example.com:443 match DomainSuffix(example.com) using Proxy[🇭🇰 HK 01]"), 440},
        {u(u8"[TCP] 127.0.0.1:40001 --> host1.example.com:443 match DomainSuffix(example.com) using Proxy[🇭🇰 HK 01]"), 150},
        {u(u8"🇸🇬 at the start, 🚀 inside and 🇯🇵🇺🇸 flags side by side"), 120},
        {u(u8"a/very/long/path/without/any/space😀😀😀and/more/after/it"), 90},   // broken inside a word
        {u(u8"香港 節點 👍🏽 keycap 1\uFE0F\u20E3 family 👨\u200D👩\u200D👧 end"), 130},
        {u(u8"😀"), 300},                                                          // only an emoji
        {QStringLiteral("no emoji at all, wrapped over a few lines of text"), 100},
    };
    const QFont font = currentTheme().text.bodyLarge.font();
    for (const Case& c : cases) {
        EmojiParagraph paragraph(c.text, font);
        // Laying out comes first, because the line count and the drawing checked below depend on
        // the width given here.
        const double height = paragraph.layOut(c.width);
        const auto [wholeHeight, wholeLines] = whole(nullptr, c.text, font, c.width);
        // The heights are compared exactly, not within a tolerance. Even a small difference per
        // line would add up over a long paragraph and shift what follows it.
        EXPECT_EQ(height, wholeHeight) << c.text.toStdString();
        EXPECT_EQ(paragraph.lineCount(), wholeLines) << c.text.toStdString();
        // The reference height sizes the image, with room for the 5-pixel offset on each side.
        QImage drawn(int(c.width) + 10, int(wholeHeight) + 10, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::white);
        QImage reference = drawn;
        {
            QPainter painter(&drawn);
            painter.setPen(QColor(0x1565C0));
            paragraph.draw(painter, QPointF(5, 5));
        }
        {
            QPainter painter(&reference);
            painter.setPen(QColor(0x1565C0));
            whole(&painter, c.text, font, c.width);
        }
        EXPECT_LT(unmatchedPixels(drawn, reference), 4) << c.text.toStdString();
        EXPECT_LT(unmatchedPixels(reference, drawn), 4) << c.text.toStdString();
        // Drawn again, from the kept pictures: the same pixels.
        QImage again(drawn.size(), drawn.format());
        // A QImage built from a size and format has undefined pixels, so it must be filled before
        // it can be compared bit for bit with the first drawing.
        again.fill(Qt::white);
        {
            QPainter painter(&again);
            painter.setPen(QColor(0x1565C0));
            paragraph.draw(painter, QPointF(5, 5));
        }
        EXPECT_EQ(again, drawn) << c.text.toStdString();
    }
}

// Being cut depends on the text and the width together: the same widget goes from uncut at 400
// pixels to cut at 60 with a longer text. The tooltip and the result of showTooltip() must follow
// that state, so neither offers anything while the whole text is visible.
TEST(TooltipTextWidget, OffersTheTooltipOnlyWhenCut) {
    TooltipText text(QStringLiteral("Short"), currentTheme().text.bodyMedium, 1);
    text.resize(400, 20);
    text.show();
    EXPECT_FALSE(text.isCut());
    EXPECT_TRUE(text.toolTip().isEmpty());
    EXPECT_FALSE(text.showTooltip());
    text.setText(QStringLiteral("A much longer text that cannot fit in the width it is given"));
    text.resize(60, 20);
    EXPECT_TRUE(text.isCut());
    EXPECT_EQ(text.toolTip(), text.text());  // hover
    EXPECT_TRUE(text.showTooltip());         // long press
    // Without a line limit there is nothing to cut.
    TooltipText free(text.text(), currentTheme().text.bodyMedium, std::nullopt);
    // This has the same long text and the same narrow width as the cut case, so the missing line
    // limit is what makes the answer differ.
    free.resize(60, 200);
    free.show();
    EXPECT_FALSE(free.isCut());
}

// A text given a role colour draws the same role of the new theme after a
// change, in place; a colour that is no role stays.
TEST(TooltipTextWidget, ARoleColourFollowsTheTheme) {
    // The theme is copied by value, so it survives the setTheme() calls below and can be restored
    // at the end. Otherwise later tests in the process would run with the dark theme.
    const Theme saved = currentTheme();
    const auto themeOf = [](Brightness b) { return Theme::build(QColor(0x6750A4), b); };
    ThemeHost::instance().setTheme(themeOf(Brightness::light));
    // Looks for one pixel of exactly this colour. Antialiased edges blend with the background and
    // do not count, so the glyph needs a solid interior.
    const auto inks = [](QWidget& w, const QColor& color) {
        const QImage image = w.grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).rgb() == color.rgb()) return true;
        return false;
    };
    const QColor lightPrimary = currentTheme().colors.primary;
    TextStyle style = TextStyle::scale(48, 56, 700, 0);  // a stem with solid pixels
    style.color = currentTheme().colors.primary;
    TooltipText role(QStringLiteral("I"), style);
    style.color = QColor(0x123456);
    TooltipText own(QStringLiteral("I"), style);
    // The labels are never shown, so they get their size by hand; grab() then renders the complete
    // letter.
    for (QWidget* w : {static_cast<QWidget*>(&role), static_cast<QWidget*>(&own)}) w->resize(w->sizeHint());
    // The switch comes after both labels exist, so the colours found below show how existing
    // widgets react, not how new ones are built.
    ThemeHost::instance().setTheme(themeOf(Brightness::dark));
    EXPECT_TRUE(inks(role, currentTheme().colors.primary));
    // The old primary must be gone as well; finding the new colour alone would not rule out
    // leftover ink.
    EXPECT_FALSE(inks(role, lightPrimary));
    EXPECT_TRUE(inks(own, QColor(0x123456)));
    ThemeHost::instance().setTheme(saved);
}

// The builder runs once for tick 0 and then once per elapsed interval. Advancing by 120s over a
// 60s interval must give two separate builds, 2 and 3, and not one jump to the latest count.
TEST(TickBuilderWidget, CountsIntervalsOnTheSchedulerAndStopsWhenRemoved) {
    // Declared before the ticker and still alive after it is deleted, so the last check can ask it
    // for leftover tasks.
    ManualScheduler scheduler;
    std::vector<int> built;
    auto* ticker = new TickBuilder(60s, [&](int tick) {
        built.push_back(tick);
        return new QLabel(QString::number(tick));
    }, nullptr, &scheduler);
    EXPECT_EQ(ticker->tick(), 0);
    // One second short of the interval leaves the count at 0, and the next second completes it.
    // That pins the boundary to exactly 60s.
    scheduler.advance(59s);
    EXPECT_EQ(ticker->tick(), 0);
    scheduler.advance(1s);
    EXPECT_EQ(ticker->tick(), 1);
    scheduler.advance(120s);
    EXPECT_EQ(ticker->tick(), 3);
    EXPECT_EQ(built, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(qobject_cast<QLabel*>(ticker->content())->text(), QStringLiteral("3"));
    // A new builder neither restarts the timer nor resets the count.
    ticker->setBuilder([&](int tick) { return new QLabel(QStringLiteral("t%1").arg(tick)); });
    EXPECT_EQ(ticker->tick(), 3);
    scheduler.advance(60s);
    EXPECT_EQ(ticker->tick(), 4);
    // Deleting the widget must also cancel its timer. A task left in the scheduler could later
    // call into a destroyed object.
    delete ticker;
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

// Each pixel becomes a grey of its luminance plus 30, cut off at 255. That keeps white at 255,
// lifts black to 30, and leaves alpha as it was.
TEST(DisabledMaskMatrix, WhiteStaysWhiteBlackBecomesGrey30AlphaKept) {
    QImage image(3, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(255, 255, 255, 255));
    image.setPixel(1, 0, qRgba(0, 0, 0, 255));
    // The half-transparent red shows that the grey is worked out from the unpremultiplied colour.
    // Scaling red by its alpha first would give about 57 instead of 84.
    image.setPixel(2, 0, qRgba(255, 0, 0, 128));
    const QImage masked = luminanceMask(image);
    EXPECT_EQ(masked.pixel(0, 0), qRgba(255, 255, 255, 255));
    EXPECT_EQ(masked.pixel(1, 0), qRgba(30, 30, 30, 255));
    const QRgb red = masked.pixel(2, 0);
    EXPECT_EQ(qRed(red), 84);  // 0.2126 * 255 + 30
    EXPECT_EQ(qGreen(red), qRed(red));
    EXPECT_EQ(qAlpha(red), 128);
}

// Disabling puts a graphics effect on the child itself, and enabling takes it off again. Since the
// child is neither rebuilt nor moved to another object, typed text survives both switches.
TEST(DisabledMaskWidget, SwitchingKeepsTheSameChildAndItsState) {
    auto* field = new QLineEdit(QStringLiteral("typed"));
    DisabledMask mask(field, false);
    EXPECT_EQ(field->graphicsEffect(), nullptr);
    mask.setDisabled(true);
    EXPECT_NE(qobject_cast<LuminanceMaskEffect*>(field->graphicsEffect()), nullptr);
    mask.setDisabled(false);
    EXPECT_EQ(mask.child(), field);
    EXPECT_EQ(field->text(), QStringLiteral("typed"));
    EXPECT_EQ(field->graphicsEffect(), nullptr);
}

// Instead of sending a click, the test asks the window which child lies under the button's centre.
// That is the lookup that decides who receives a mouse press.
TEST(ActivateBoxWidget, InactiveSubtreeLetsNoClickThrough) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* inner = new QWidget;
    auto* innerLayout = new QVBoxLayout(inner);
    auto* button = new QPushButton(QStringLiteral("press"));
    innerLayout->addWidget(button);
    auto* box = new ActivateBox(inner, false);
    layout->addWidget(box);
    window.resize(200, 120);
    window.show();
    // The outer layout is activated before the inner one, because the inner one divides the space
    // it was given. The button's position is only meaningful after both have run.
    layout->activate();
    innerLayout->activate();
    const QPoint at = button->mapTo(&window, button->rect().center());
    EXPECT_NE(window.childAt(at), button);
    box->setActive(true);
    EXPECT_EQ(window.childAt(at), button);
}

// The English texts are loaded once before the first test of the suite, so the expected strings do
// not depend on the system language. The LL suffix makes the GB product 64-bit, which sums such as
// 12 GB need.
class SubscriptionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { AppLocalizations::load(Locale(QStringLiteral("en"))); }
    const QString infinite = QStringLiteral("Long term effective");
    static constexpr std::int64_t GB = 1024LL * 1024 * 1024;
};

// A missing record and a total of zero both give no usage, even though 10 bytes are counted as
// used in the second case. The view then asks for no space at all.
TEST_F(SubscriptionTest, NothingWithoutATotal) {
    EXPECT_FALSE(subscriptionUsage(std::nullopt, infinite));
    EXPECT_FALSE(subscriptionUsage(SubscriptionInfo{5, 5, 0, 0}, infinite));
    SubscriptionInfoView view(SubscriptionInfo{5, 5, 0, 0});
    EXPECT_EQ(view.sizeHint(), QSize(0, 0));
}

TEST_F(SubscriptionTest, UsageOverTheTotalFillsTheBarAndShowsBothAmounts) {
    // Upload and download add up to 12 GB of 10 GB. The fraction would be 1.2 and is held at 1.0,
    // while the text keeps the real amounts. An expiry of 0 selects the endless label.
    const auto usage = subscriptionUsage(SubscriptionInfo{2 * GB, 10 * GB, 10 * GB, 0}, infinite);
    ASSERT_TRUE(usage);
    EXPECT_DOUBLE_EQ(usage->fraction, 1.0);
    EXPECT_EQ(usage->text, u(u8"12GB / 10GB · Long term effective"));
    const auto half = subscriptionUsage(SubscriptionInfo{0, 5 * GB, 10 * GB, 0}, infinite);
    EXPECT_DOUBLE_EQ(half->fraction, 0.5);
}

TEST_F(SubscriptionTest, ExpiryIsTheLocalDateOfTheSecondInTheZone) {
    // 2024-03-31 23:30 UTC
    const SubscriptionInfo info{0, 0, 10 * GB, 1711927800};
    // The zone is passed in, so the result does not depend on the machine's setting. Tokyo is nine
    // hours ahead, which turns 23:30 UTC into 08:30 of the next day.
    const auto utc = subscriptionUsage(info, infinite, QTimeZone::utc());
    const auto tokyo = subscriptionUsage(info, infinite, QTimeZone("Asia/Tokyo"));
    EXPECT_TRUE(utc->text.endsWith(QStringLiteral("2024-03-31"))) << utc->text.toStdString();
    EXPECT_TRUE(tokyo->text.endsWith(QStringLiteral("2024-04-01"))) << tokyo->text.toStdString();
    SubscriptionInfoView view(SubscriptionInfo{0, 0, 10 * GB, 0});
    ASSERT_TRUE(view.usage());
    EXPECT_TRUE(view.usage()->text.endsWith(infinite));
}

TEST(FloatLayoutWidget, ButtonSixteenFromTheCornerAndContentCentred) {
    auto* button = new QPushButton(QStringLiteral("+"));
    button->setFixedSize(56, 56);
    auto* form = new QWidget;
    form->setFixedSize(200, 100);
    FloatLayout layout(new FloatWrapper(button), form);
    layout.resize(600, 400);
    layout.show();
    // Lets the events posted by show() and resize() run, so the geometry read below is final.
    QApplication::processEvents();
    const QRect at(button->mapTo(&layout, QPoint(0, 0)), button->size());
    // QRect::right() is left + width - 1, which explains the extra 1: the last button pixel is at
    // 583, leaving pixels 584 to 599 as the 16-pixel margin.
    EXPECT_EQ(at.right(), 600 - 16 - 1);
    EXPECT_EQ(at.bottom(), 400 - 16 - 1);
    EXPECT_EQ(form->geometry().center(), QRect(0, 0, 600, 400).center());
}

}  // namespace
}  // namespace tessarin
