// Overlays stand out from what lies beneath them in both brightnesses: each
// route is pushed over a page painted in the theme's surface, and the
// colours are read from the navigator's picture at rest.
#include "manual_clock.h"
#include "widgets/bottom_sheet.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"
#include "widgets/popup.h"
#include "widgets/side_sheet.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

class OverlaySurfacePage final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), currentTheme().colors.surface); }
};

class OverlaySized final : public QWidget {
public:
    explicit OverlaySized(QSize hint) : hint_(hint) {}
    [[nodiscard]] QSize sizeHint() const override { return hint_; }

private:
    QSize hint_;
};

// A content box that paints nothing: the overlay's own surface shows.
QWidget* overlayBox() { return new OverlaySized({300, 200}); }

// A dialog surface as the dialogs paint it.
class OverlayDialogBox final : public QWidget {
public:
    [[nodiscard]] QSize sizeHint() const override { return {300, 200}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), overlaySurface(currentTheme().colors, OverlayKind::dialog));
    }
};

class OverlayContrastTest : public test::ManualClockTest {
protected:
    void TearDown() override { ThemeHost::instance().setTheme(Theme::build(QColor(0x6750A4), Brightness::light)); }
    Navigator* open(Brightness brightness) {
        ThemeHost::instance().setTheme(Theme::build(QColor(0x6750A4), brightness));
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        auto* nav = new Navigator(new OverlaySurfacePage(), window.get(), &clock);
        nav->resize(800, 600);
        window->show();
        return nav;
    }
    std::unique_ptr<QWidget> window;
};

TEST_F(OverlayContrastTest, ModalOverlaysSeparateFromTheDimmedPageInBothBrightnesses) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Route>()> route;
        QPoint inside;  // a point on the overlay at rest
    };
    const std::vector<Case> cases{
        {"side sheet", [] { return std::make_unique<ModalSideSheetRoute>(overlayBox(), ModalSideSheetRoute::Options{}); },
         {700, 300}},
        {"bottom sheet",
         [] { return std::make_unique<ModalBottomSheetRoute>(overlayBox(), ModalBottomSheetRoute::Options{}); },
         {400, 560}},
        {"dialog", [] { return std::make_unique<DialogRoute>(new OverlayDialogBox, false); }, {400, 300}},
    };
    for (auto brightness : {Brightness::light, Brightness::dark}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (brightness == Brightness::dark ? " dark" : " light"));
            Navigator* nav = open(brightness);
            nav->pushRoute(c.route());
            advance(600ms);
            const QImage picture = nav->grab().toImage();
            const QColor overlay = picture.pixelColor(c.inside);
            const QColor beneath = picture.pixelColor(20, 20);  // the page under the barrier
            EXPECT_NE(overlay, currentTheme().colors.surface);
            EXPECT_GE(contrastRatio(overlay, beneath), OverlayTokens::minimumContrast)
                << overlay.name().toStdString() << " over " << beneath.name().toStdString();
        }
    }
}

TEST_F(OverlayContrastTest, AMenuStandsOutInDarkModeAndCastsAShadowThatSnapshotsKeep) {
    Navigator* nav = open(Brightness::dark);
    auto route = std::make_unique<CommonPopupRoute>(new OverlaySized({200, 160}), QPoint(500, 100));
    auto* popup = route.get();
    nav->pushRoute(std::move(route));
    advance(600ms);
    const QRect card = popup->pageGeometry(nav->rect());
    const QImage picture = nav->grab().toImage();
    const QColor surface = currentTheme().colors.surface;
    // The content paints nothing, so the layer's shadow shows through it;
    // just under the card the shadow darkens the page, far away nothing does.
    const QColor under = picture.pixelColor(card.center().x(), card.bottom() + 4);
    EXPECT_LT(under.lightness(), surface.lightness());
    EXPECT_EQ(picture.pixelColor(20, 580), surface);
    EXPECT_GE(contrastRatio(overlaySurface(currentTheme().colors, OverlayKind::menu), surface),
              OverlayTokens::minimumContrast);
}

// The shadow shows on a dark surface too, where faint layers drawn one by
// one would each round away to nothing.
TEST(OverlayTokensTest, ShadowDarkensAroundTheShapeOnLightAndDark) {
    for (const QColor& ground : {QColor(Qt::white), QColor(0x14, 0x12, 0x18)}) {
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(ground);
        {
            QPainter p(&image);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(50, 50, 100, 100), 12, 12);
            paintElevationShadow(p, shape, 12);
        }
        EXPECT_LT(image.pixelColor(100, 152).lightness(), ground.lightness()) << ground.name().toStdString();
        EXPECT_EQ(image.pixelColor(5, 5), ground);
    }
}

// A dialog's route repaints its shadow each frame from a kept picture: moved
// by whole pixels it must be the shadow drawn anew there (as a worker does).
TEST(OverlayTokensTest, AKeptShadowIsTheOneDrawnAnewWhereverItMoves) {
    const auto draw = [](QPointF origin) {
        QImage image(320, 320, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(origin, QSizeF(120, 90)), 16, 16);
        paintElevationShadow(p, shape, 7.5);
        return image;
    };
    for (const QPointF moved : {QPointF(40.5, 30.25), QPointF(101.5, 150.25), QPointF(3.5, 7.25)}) {
        const QImage kept = draw(moved);
        const QImage fresh = QtConcurrent::run([&] { return draw(moved); }).result();
        EXPECT_EQ(kept, fresh) << moved.x() << "," << moved.y();
        // Below the shape's lower edge the shadow shows.
        EXPECT_GT(qAlpha(kept.pixel(int(moved.x()) + 60, int(moved.y()) + 92)), 0);
    }
}

TEST(OverlayTokensTest, ContrastRatioAndShadowMargin) {
    EXPECT_DOUBLE_EQ(contrastRatio(Qt::white, Qt::black), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(QColor(0x6750A4), QColor(0x6750A4)), 1.0);
    EXPECT_NEAR(contrastRatio(QColor(0x777777), Qt::white), 4.48, 0.01);
    EXPECT_EQ(OverlayTokens::shadowMargin(6), 12);
    EXPECT_EQ(OverlayTokens::shadowMargin(0), 0);
}

}  // namespace
}  // namespace tessarin
