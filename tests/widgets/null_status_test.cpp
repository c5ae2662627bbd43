#include "widgets/asset_bundle.h"
#include "widgets/null_status.h"
#include "widgets/text.h"
#include "widgets/theme.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainterPath>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cmath>

namespace tessarin {
namespace {

// Installs a theme for the test and puts the previous one back.
class ThemeSwitch {
public:
    ThemeSwitch() : saved_(currentTheme()) {}
    ~ThemeSwitch() { ThemeHost::instance().setTheme(saved_); }
    static void use(Brightness brightness) {
        ThemeHost::instance().setTheme(Theme::build(QColor(0x6750A4), brightness));
    }

private:
    Theme saved_;
};

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
}

QColor opaque(QColor c) {
    c.setAlpha(255);
    return c;
}

QColor pixel(QWidget& w, QPoint at) {
    return w.grab().toImage().pixelColor(at);
}

// Four squares in the four theme colours, one in a lower-case spelling and
// one in a colour of its own; 100 x 60.
const QByteArray kSwatches = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="60">
  <rect x="0" y="0" width="20" height="20" fill="#E8DEF8"/>
  <rect x="20" y="0" width="20" height="20" fill="#6750A4"/>
  <rect x="40" y="0" width="20" height="20" fill="#FDF7FF"/>
  <rect x="60" y="0" width="20" height="20" fill="#C4C7C5"/>
  <rect x="0" y="40" width="20" height="20" fill="#e8def8"/>
  <rect x="20" y="40" width="20" height="20" fill="#123456"/>
</svg>)";

// Labels break between words: a Japanese line never splits a katakana
// word, whatever the width; punctuation stays with the word before it; a
// word wider than a line is the one case that breaks inside a word.
TEST(NullStatus, LabelsWrapAtWordBoundaries) {
    const QString ja = QStringLiteral("プロファイルがありません。プロファイルを追加してください");
    const QFont font = currentTheme().text.titleMedium.font();
    const QFontMetricsF metrics(font);
    const double full = metrics.horizontalAdvance(ja);
    int wrapped = 0;
    for (double width = full * 0.3; width < full; width += 7) {
        const QStringList lines = wrapAtWords(ja, font, width, QStringLiteral("ja"));
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.join(QString()), ja) << width;
        if (lines.size() > 1) ++wrapped;
        for (const QString& line : lines) {
            EXPECT_LE(metrics.horizontalAdvance(line), width + 0.5) << line.toStdString();
            EXPECT_FALSE(line.startsWith(QStringLiteral("ル"))) << "split プロファイル at " << width;
            EXPECT_FALSE(line.startsWith(QStringLiteral("。"))) << width;
        }
    }
    EXPECT_GT(wrapped, 5);
    const QStringList en = wrapAtWords(QStringLiteral("No profile, Please add a profile"), font,
                                       metrics.horizontalAdvance(QStringLiteral("No profile, Please")) + 1,
                                       QStringLiteral("en"));
    EXPECT_EQ(en, (QStringList{QStringLiteral("No profile, Please"), QStringLiteral("add a profile")}));
    const QStringList longWord =
        wrapAtWords(QStringLiteral("Supercalifragilistic"), font, metrics.horizontalAdvance(QStringLiteral("Super")),
                    QStringLiteral("en"));
    EXPECT_GT(longWord.size(), 1);
    EXPECT_EQ(longWord.join(QString()), QStringLiteral("Supercalifragilistic"));
}

// Empty states side by side: one whose label wraps keeps its picture and
// its first line level with a neighbour whose label takes one line.
TEST(NullStatus, AWrappedLabelKeepsPictureAndFirstLineLevelWithItsNeighbour) {
    struct Picture final : QWidget {
        [[nodiscard]] QSize sizeHint() const override { return {120, 120}; }
    };
    NullStatus one(QStringLiteral("ルール"), new Picture);
    NullStatus two(QStringLiteral("プロファイルがありません。プロファイルを追加してください"), new Picture);
    for (NullStatus* status : {&one, &two}) {
        status->resize(220, 400);
        status->show();
    }
    ASSERT_GT(two.labelWidget()->height(), one.labelWidget()->height());  // it wraps
    EXPECT_EQ(two.illustration()->geometry().top(), one.illustration()->geometry().top());
    EXPECT_EQ(two.labelWidget()->geometry().top(), one.labelWidget()->geometry().top());
    EXPECT_LE(two.labelWidget()->geometry().bottom(), 400);
}

TEST(NullStatus, RecolouringReplacesTheExactUpperCaseTextsOnly) {
    const ColorScheme colors = ColorScheme::fromSeed(QColor(0x00897B), Brightness::dark);
    const auto hex = [](const QColor& c) { return c.name(QColor::HexRgb).toLatin1(); };
    const QByteArray out = recolourSvg(kSwatches + "<!-- #E8DEF8 twice -->", colors);
    EXPECT_EQ(out.count(hex(colors.secondaryContainer)), 2);  // every occurrence
    EXPECT_TRUE(out.contains("fill=\"" + hex(colors.primary) + "\""));
    EXPECT_TRUE(out.contains("fill=\"" + hex(colors.surface) + "\""));
    EXPECT_TRUE(out.contains("fill=\"" + hex(colors.outlineVariant) + "\""));
    EXPECT_TRUE(out.contains("#e8def8"));
    EXPECT_TRUE(out.contains("#123456"));
    for (const char* upper : {"#E8DEF8", "#6750A4", "#FDF7FF", "#C4C7C5"}) EXPECT_FALSE(out.contains(upper)) << upper;
    // Written lower case, alpha dropped.
    ColorScheme translucent = colors;
    translucent.primary = QColor(0x67, 0x50, 0xA4, 0x80);
    EXPECT_TRUE(recolourSvg("a #6750A4 b", translucent) == "a #6750a4 b");
}

double areaOf(const QPainterPath& path) {
    const QPolygonF polygon = path.toFillPolygon();
    double sum = 0;
    for (int i = 0; i < polygon.size(); ++i) {
        const QPointF a = polygon[i], b = polygon[(i + 1) % polygon.size()];
        sum += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(sum) / 2;
}

TEST(NullStatus, PlatesTakeTheirStarShapes) {
    const QRectF box(0, 0, 200, 200);
    // Three points with inner ratio 1.0: the valleys lie on the edges, so
    // without rounding the plate is the triangle in the circle.
    StarShape data = plateStar(emptyIllustrationSpec(EmptyIllustrationKind::data).star);
    data.pointRounding = data.valleyRounding = data.squash = 0;
    EXPECT_NEAR(areaOf(roundedStarPath(box, data)), 3 * std::sqrt(3.0) / 4 * 100 * 100, 1.0);
    // Four points turned by 45 degrees: the first points to the top right.
    StarShape connection = plateStar(emptyIllustrationSpec(EmptyIllustrationKind::connection).star);
    connection.pointRounding = 0;
    const QPainterPath star = roundedStarPath(box, connection);
    const double d = 100 / std::sqrt(2.0);
    EXPECT_TRUE(star.contains(QPointF(100 + d - 2, 100 - d + 2)));
    EXPECT_FALSE(star.contains(QPointF(100, 5)));  // no point straight up
}

TEST(NullStatus, ThemeSwitchRecoloursPictureAndPlate) {
    ThemeSwitch restore;
    QTemporaryDir dir;
    const QString path = writeFile(dir, "swatches.svg", kSwatches);
    EmptyIllustration illustration(EmptyIllustrationKind::log, path);
    ASSERT_TRUE(test::waitUntil([&] { return illustration.picture()->state() == ThemeAwareSvg::State::ready; }));
    EXPECT_EQ(illustration.sizeHint(), QSize(100, 60));
    illustration.resize(illustration.sizeHint());

    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(brightness == Brightness::light ? "light" : "dark");
        ThemeSwitch::use(brightness);
        const ColorScheme& colors = currentTheme().colors;
        EXPECT_EQ(pixel(illustration, {10, 10}), opaque(colors.secondaryContainer));
        EXPECT_EQ(pixel(illustration, {30, 10}), opaque(colors.primary));
        EXPECT_EQ(pixel(illustration, {50, 10}), opaque(colors.surface));
        EXPECT_EQ(pixel(illustration, {70, 10}), opaque(colors.outlineVariant));
        EXPECT_EQ(pixel(illustration, {10, 50}), QColor(0xe8def8));
        EXPECT_EQ(pixel(illustration, {30, 50}), QColor(0x123456));
        // The log plate is the primary container; the picture leaves its middle bare.
        EXPECT_EQ(illustration.plateColor(), colors.primaryContainer);
        EXPECT_EQ(pixel(illustration, {50, 30}), opaque(colors.primaryContainer));
    }
}

TEST(NullStatus, KeepsTheSpaceWhileLoadingSoTheLabelStaysPut) {
    // Shown inside a window that exists already, so showing it handles no
    // events and the picture cannot arrive before the first look.
    QWidget window;
    window.resize(400, 640);
    window.show();
    // Reads started by earlier tests land first; then the pool's only
    // thread is held, so this picture's read cannot finish before the look.
    QThreadPool& pool = *QThreadPool::globalInstance();
    pool.waitForDone();
    QCoreApplication::processEvents();
    AssetBundle::instance().clear();
    struct HeldPool {
        explicit HeldPool(QThreadPool& p) : pool(p), threads(p.maxThreadCount()) {}
        QThreadPool& pool;
        int threads;
        QSemaphore gate;
        bool held = false;
        void hold() {
            pool.setMaxThreadCount(1);
            pool.start([this] { gate.acquire(); });
            held = true;
        }
        void release() {
            if (!held) return;
            held = false;
            gate.release();
            pool.waitForDone();
            pool.setMaxThreadCount(threads);
        }
        ~HeldPool() { release(); }
    } held(pool);
    held.hold();
    NullStatus status(QStringLiteral("No data"), dataEmptyIllustration());
    status.setParent(&window);
    status.setGeometry(0, 0, 400, 640);
    status.show();
    auto* illustration = static_cast<EmptyIllustration*>(status.illustration());
    ASSERT_EQ(illustration->picture()->state(), ThemeAwareSvg::State::loading);
    EXPECT_EQ(illustration->geometry().size(), QSize(200, 200));
    const QRect labelBefore = status.labelWidget()->geometry();
    // The free height is split 3 : 5 around the run.
    const int run = 200 + 16 + labelBefore.height();
    EXPECT_EQ(illustration->geometry().top(), (640 - run) * 3 / 8);
    EXPECT_EQ(labelBefore.top(), illustration->geometry().bottom() + 1 + 16);
    EXPECT_EQ(illustration->geometry().center().x(), 200 - 1);

    held.release();
    ASSERT_TRUE(test::waitUntil([&] { return illustration->picture()->state() == ThemeAwareSvg::State::ready; }));
    EXPECT_EQ(illustration->geometry().size(), QSize(200, 200));
    EXPECT_EQ(status.labelWidget()->geometry(), labelBefore);
    // Read once: the next picture of the same file is there at once.
    EXPECT_EQ(ThemeAwareSvg(QString::fromLatin1(emptyIllustrationSpec(EmptyIllustrationKind::data).asset)).state(),
              ThemeAwareSvg::State::ready);
}

TEST(NullStatus, AMissingPictureShowsTheErrorIconAndTheLabel) {
    ThemeSwitch restore;
    ThemeSwitch::use(Brightness::light);
    NullStatus status(QStringLiteral("No logs"),
                      new EmptyIllustration(EmptyIllustrationKind::log, QStringLiteral("assets/images/empty/none.svg")));
    status.resize(300, 400);
    status.show();
    auto* illustration = static_cast<EmptyIllustration*>(status.illustration());
    ASSERT_TRUE(test::waitUntil([&] { return illustration->picture()->state() == ThemeAwareSvg::State::failed; }));
    EXPECT_EQ(illustration->size(), QSize(48, 48));
    EXPECT_GT(status.labelWidget()->width(), 0);
    EXPECT_GT(status.labelWidget()->geometry().top(), illustration->geometry().bottom());
    // No plate behind the error icon.
    EXPECT_NE(pixel(*illustration, {1, 1}), opaque(illustration->plateColor()));
    EXPECT_NE(pixel(*illustration, {24, 24}), opaque(illustration->plateColor()));

    // A file that is there but is no SVG counts the same.
    QTemporaryDir dir;
    ThemeAwareSvg broken(writeFile(dir, "broken.svg", "not a picture"));
    ASSERT_TRUE(test::waitUntil([&] { return broken.state() != ThemeAwareSvg::State::loading; }));
    EXPECT_EQ(broken.state(), ThemeAwareSvg::State::failed);
}

TEST(NullStatus, EveryBundledPictureFollowsTheTheme) {
    for (int i = 0; i <= static_cast<int>(EmptyIllustrationKind::script); ++i) {
        const auto kind = static_cast<EmptyIllustrationKind>(i);
        SCOPED_TRACE(emptyIllustrationSpec(kind).asset);
        EmptyIllustration illustration(kind);
        ASSERT_TRUE(test::waitUntil([&] { return illustration.picture()->state() != ThemeAwareSvg::State::loading; }));
        ASSERT_EQ(illustration.picture()->state(), ThemeAwareSvg::State::ready);
        EXPECT_EQ(illustration.sizeHint(), QSize(200, 200));
        const QByteArray& drawn = illustration.picture()->drawnText();
        for (const QColor& c : {currentTheme().colors.primary, currentTheme().colors.secondaryContainer,
                                currentTheme().colors.surface, currentTheme().colors.outlineVariant})
            EXPECT_TRUE(drawn.contains(c.name().toLatin1())) << c.name().toStdString();
    }
}

TEST(NullStatus, ALowAreaPutsTheLabelBesideThePicture) {
    NullStatus status(QStringLiteral("No proxies"), new EmptyIllustration(EmptyIllustrationKind::proxy));
    auto* illustration = static_cast<EmptyIllustration*>(status.illustration());
    ASSERT_TRUE(test::waitUntil([&] { return illustration->picture()->state() == ThemeAwareSvg::State::ready; }));
    status.resize(600, 210);
    status.show();
    const QRect picture = illustration->geometry();
    const QRect label = status.labelWidget()->geometry();
    EXPECT_EQ(label.left(), picture.right() + 1 + 16);
    EXPECT_GE(picture.top(), 0);
    EXPECT_LE(picture.bottom(), 209);
    EXPECT_GT(label.width(), 0);

    // A label wider than the area wraps instead of being cut.
    NullStatus narrow(QStringLiteral("No profile, please add a profile before you start"),
                      new EmptyIllustration(EmptyIllustrationKind::profile));
    narrow.resize(220, 600);
    narrow.show();
    const QRect wrapped = narrow.labelWidget()->geometry();
    EXPECT_LE(wrapped.width(), 220);
    EXPECT_GE(wrapped.left(), 0);
    EXPECT_GE(wrapped.height(), 2 * 24);
}

}  // namespace
}  // namespace tessarin
