/*
 * Drives a container that grows from a row in a scrolled list into a full page and back, on a
 * manual clock so that each stage can be checked at a chosen moment. The fixture builds the list,
 * puts it in a navigator and records what the closed callback receives. A test opens the
 * container, steps the clock, then closes through the captured action or a back pop, and looks at
 * the route's geometry, the state of the hidden row or the pixels beneath. The last test needs no
 * widgets and checks the reversed opacity sequence by itself.
 */
#include "manual_clock.h"
#include "widgets/navigator.h"
#include "widgets/open_container.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// A block of one colour and a fixed height.
class Swatch final : public QWidget {
public:
    Swatch(QColor colour, int height) : colour_(colour) { setFixedHeight(height); }
    [[nodiscard]] QSize sizeHint() const override { return {100, height()}; }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

private:
    QColor colour_;
};

// Both differ from each other and from the white filler rows, so a single sampled pixel tells
// whether the row is painted.
const QColor kRow(200, 30, 30);
const QColor kPage(30, 30, 200);

// The list is 3 × 100 + 60 + 10 × 100 = 1360 high in a 600 high window. The row therefore starts
// at 300, and there is room to scroll by 120 without reaching the end.
class OpenContainerTest : public test::ManualClockTest {
protected:
    OpenContainerTest() {
        window.resize(400, 600);
        auto* list = new QWidget();
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (int i = 0; i < 3; ++i) column->addWidget(new Swatch(Qt::white, 100));
        container = new OpenContainer(
                                      [](const std::function<void()>&) {
                                          auto* row = new Swatch(kRow, 60);
                                          // Gives the row a policy other than NoFocus, so the
                                          // tests can see it taken away while the page is open and
                                          // put back afterwards.
                                          row->setFocusPolicy(Qt::StrongFocus);
                                          return row;
                                      },
                                      [this](const OpenContainer::CloseAction& close) {
                                          // Captured when the page is built, so closeAction may be
                                          // called only after openContainer(). A later opening
                                          // replaces it.
                                          closeAction = close;
                                          return new Swatch(kPage, 600);
                                      },
                                      [this](std::optional<QVariant> v) { closed.push_back(v); });
        column->addWidget(container);
        for (int i = 0; i < 10; ++i) column->addWidget(new Swatch(Qt::white, 100));
        scroll = new QScrollArea();
        scroll->setWidget(list);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        nav = new Navigator(scroll, &window, &clock);
        nav->resize(400, 600);
        window.show();
        // Qt delivers layout requests as posted events. Handling them here settles the rows before
        // a test measures the source.
        QCoreApplication::sendPostedEvents();
        list->resize(400, list->sizeHint().height());
    }
    // The navigator goes first, while the members its callbacks write to still exist. Left to the
    // window, it would die after `closed`, because members are destroyed in reverse order of
    // declaration.
    ~OpenContainerTest() override {
        // Closed callbacks still queued reach this fixture, not a later one.
        delete nav;
        QCoreApplication::sendPostedEvents();
    }
    // Moves the clock, then delivers what that queued, such as the closed callback, so that checks
    // after a step see its results.
    void step(std::chrono::milliseconds by) {
        advance(by);
        QCoreApplication::sendPostedEvents();
    }
    // Null before opening and again once closing has finished, so a test must not dereference it
    // after the closing motion ends.
    OpenContainerRoute* route() const { return container->route(); }
    // In the navigator's coordinates, which makes it directly comparable with the route's
    // beginRect().
    QRectF sourceRect() const { return QRectF(container->hideable()->mapTo(nav, QPoint()), QSizeF(container->size())); }
    // What the page beneath paints at the source's centre.
    QColor sourcePixel() const {
        // Grabbing the scroll area instead of the navigator leaves out whatever is stacked above
        // it, so the row's own painting can be checked even under an open page.
        const QImage image = scroll->grab().toImage();
        return image.pixelColor(scroll->mapFrom(nav, sourceRect().center().toPoint()));
    }

    QWidget window;
    Navigator* nav = nullptr;
    QScrollArea* scroll = nullptr;
    OpenContainer* container = nullptr;
    OpenContainer::CloseAction closeAction;
    // One entry per closing; an empty optional means the page closed without a value.
    std::vector<std::optional<QVariant>> closed;
};

TEST_F(OpenContainerTest, OpensFromTheSourceOverThreeHundredMillisecondsAndHidesItWithoutHidingIt) {
    EXPECT_EQ(sourcePixel(), kRow);
    const QRectF source = sourceRect();
    container->openContainer();
    ASSERT_NE(route(), nullptr);
    EXPECT_EQ(route()->transitionDuration, 300ms);
    EXPECT_EQ(route()->beginRect(), source);
    EXPECT_EQ(route()->endRect(), QRectF(0, 0, 400, 600));
    // During the motion a placeholder of the row's size holds its slot in the list. It is dropped
    // once the page is fully open, though the hidden widget keeps its size.
    EXPECT_EQ(container->hideable()->placeholderSize(), source.size().toSize());
    EXPECT_NE(sourcePixel(), kRow) << "the closed content never shows twice";

    step(150ms);
    const auto frame = route()->frameAt(0.5);
    EXPECT_LT(frame.rect.top(), source.top());
    EXPECT_GT(frame.rect.top(), 0);
    // The page beneath stays visible around the rectangle.
    EXPECT_TRUE(nav->routeAt(0)->page()->isVisibleTo(&window));

    // 150 + 200 = 350 ms, past the 300 ms duration.
    step(200ms);
    EXPECT_EQ(route()->status(), AnimationStatus::completed);
    auto* hideable = container->hideable();
    EXPECT_FALSE(hideable->paintsContent());
    EXPECT_FALSE(hideable->isContentVisible());
    EXPECT_FALSE(hideable->placeholderSize());
    EXPECT_FALSE(hideable->isHidden()) << "kept in the layout, only not painted";
    EXPECT_EQ(hideable->size(), source.size().toSize());
    EXPECT_TRUE(hideable->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(container->closedContent()->focusPolicy(), Qt::NoFocus) << "nothing unseen takes the focus";
    EXPECT_NE(sourcePixel(), kRow);
    EXPECT_FALSE(nav->routeAt(0)->page()->isVisibleTo(&window)) << "covered once complete";
}

TEST_F(OpenContainerTest, FadeWindowsAndTheCurveForwardAndBack) {
    container->openContainer();
    step(16ms);
    struct Case {
        double value;
        double open;
    };
    // frameAt() takes the animation value directly, but which sequence it uses depends on the
    // route's direction, so these cases must run before the close below. Opacity rises from 0 at
    // 0.2 to 1 at 0.4, which gives (0.3 − 0.2) / 0.2 = 0.5 at 0.3.
    for (const auto& c : {Case{0.0, 0.0}, Case{0.1, 0.0}, Case{0.2, 0.0}, Case{0.3, 0.5}, Case{0.4, 1.0},
                          Case{0.7, 1.0}}) {
        const auto f = route()->frameAt(c.value);
        EXPECT_NEAR(f.openOpacity, c.open, 1e-9) << c.value;
        EXPECT_DOUBLE_EQ(f.closedOpacity, 1.0);
        EXPECT_EQ(f.colour, currentTheme().colors.surface);
    }
    const QRectF b = route()->beginRect(), e = route()->endRect();
    const double curved = Curves::standard.transform(0.25);
    EXPECT_NEAR(route()->frameAt(0.25).rect.top(), b.top() + (e.top() - b.top()) * curved, 1e-6);

    step(400ms);
    closeAction(std::nullopt);
    step(16ms);
    ASSERT_EQ(route()->status(), AnimationStatus::reverse);
    // The page had opened completely before the close, which is what selects the mirrored curve
    // and fades checked next.
    EXPECT_FALSE(route()->wasInterrupted());
    // Closing: fully visible for the first 20 % (down to 0.8), fading out to 0.6.
    for (const auto& c : {Case{1.0, 1.0}, Case{0.9, 1.0}, Case{0.8, 1.0}, Case{0.7, 0.5}, Case{0.6, 0.0},
                          Case{0.3, 0.0}}) {
        EXPECT_NEAR(route()->frameAt(c.value).openOpacity, c.open, 1e-9) << c.value;
    }
    // The mirrored curve on the way back.
    const double mirrored = Curves::standard.flipped(0.25);
    EXPECT_NEAR(route()->frameAt(0.25).rect.top(), b.top() + (e.top() - b.top()) * mirrored, 1e-6);
}

TEST_F(OpenContainerTest, EarlyCloseReversesFromWhereItIsOnTheForwardCurve) {
    const QRectF source = sourceRect();
    container->openContainer();
    // Only 100 of 300 ms have run, so the close arrives in the middle of opening and counts as an
    // interruption.
    step(100ms);
    ASSERT_TRUE(nav->isAnimating());
    closeAction(QVariant(7));
    step(16ms);
    EXPECT_TRUE(route()->wasInterrupted());
    const QRectF b = route()->beginRect(), e = route()->endRect();
    EXPECT_NEAR(route()->frameAt(0.25).rect.top(), b.top() + (e.top() - b.top()) * Curves::standard.transform(0.25),
                1e-6);
    EXPECT_NEAR(route()->frameAt(0.1).openOpacity, 0.0, 1e-9) << "forward sequences, not the mirrored ones";
    // It started back from about a third of the way, so it is done well before 300 ms.
    step(120ms);
    EXPECT_EQ(route(), nullptr);
    EXPECT_TRUE(container->hideable()->paintsContent());
    EXPECT_EQ(sourceRect(), source);
    EXPECT_EQ(sourcePixel(), kRow) << "the row reappears in place";
    EXPECT_EQ(container->closedContent()->focusPolicy(), Qt::StrongFocus);
    EXPECT_FALSE(container->hideable()->testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], QVariant(7));
}

TEST_F(OpenContainerTest, CloseAfterScrollingAimsAtTheRowsNewPlace) {
    container->openContainer();
    step(400ms);
    const QRectF before = route()->beginRect();
    scroll->verticalScrollBar()->setValue(120);
    closeAction(std::nullopt);
    EXPECT_EQ(route()->beginRect(), before) << "measured after the next frame, not at once";
    step(16ms);
    // The row began at 300 and scrolling by 120 moved it up to 180, so the page shrinks towards
    // 180.
    EXPECT_EQ(route()->beginRect().top(), before.top() - 120);
    EXPECT_EQ(route()->beginRect(), sourceRect());
    EXPECT_TRUE(container->hideable()->placeholderSize());
    step(400ms);
    EXPECT_EQ(route(), nullptr);
    EXPECT_TRUE(container->hideable()->paintsContent());
}

TEST_F(OpenContainerTest, ClosedCallbackGetsTheReturnedValueAndBackGivesNone) {
    struct Case {
        bool back;
        std::optional<QVariant> expected;
    };
    for (const auto& c : {Case{false, QVariant(QStringLiteral("v"))}, Case{true, std::nullopt}}) {
        // The same container is opened twice, so the first case's entry must go before the second
        // counts its own.
        closed.clear();
        container->openContainer();
        step(400ms);
        if (c.back) nav->maybePop();
        else closeAction(QVariant(QStringLiteral("v")));
        // 100 ms into a 300 ms closing the callback must still be waiting; the next step takes it
        // to 400 ms, past the end.
        step(100ms);
        EXPECT_TRUE(closed.empty()) << "only after the page has closed";
        step(300ms);
        ASSERT_EQ(closed.size(), 1u) << c.back;
        EXPECT_EQ(closed[0], c.expected) << c.back;
    }
}

TEST_F(OpenContainerTest, RouteDroppedWithoutItsMotionShowsTheSourceAgain) {
    container->openContainer();
    step(400ms);
    ASSERT_FALSE(container->hideable()->paintsContent());
    // Keeps the bottom route, the list page, and takes the container's route without playing its
    // closing motion.
    auto dropped = nav->takeRoutesAbove(0);
    // Taken routes hand their pages to whoever adopts them; here nobody does.
    for (auto& r : dropped) delete r->page();
    dropped.clear();
    // The closed callback is queued rather than called directly, so it arrives only here.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(container->hideable()->paintsContent());
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], std::nullopt);
}

TEST(FlippableTweenSequenceTest, FlippedKeepsTheOrderAndReversesTheWeights) {
    const auto seq = OpenContainerMotion::openOpacity();
    const auto& flipped = seq.flipped();
    EXPECT_EQ(&flipped, &seq.flipped()) << "made once and kept";
    // Weights 0.6, 0.2, 0.2: constant 0 until 0.6, rising to 1 at 0.8.
    EXPECT_DOUBLE_EQ(flipped.at(0.5), 0.0);
    // Halfway through the rising part: (0.7 − 0.6) / 0.2 = 0.5.
    EXPECT_NEAR(flipped.at(0.7), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(flipped.at(0.9), 1.0);
}

}  // namespace
}  // namespace tessarin
