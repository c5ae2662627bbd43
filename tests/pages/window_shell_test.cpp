/*
 * Runs the desktop window's shell on a plain QWidget: first placement, storing of geometry,
 * lifecycle events, the header's buttons and the close shortcut. AppWindow applies size, position
 * and flags, asking a recording platform for displays and the cursor. WindowManager listens to the
 * window and calls a set of actions, which the fixture replaces with recorders that append to one
 * list, so a test can compare both which actions ran and their order. Two kinds of time are
 * involved: settle() lets Qt deliver window events, while delays and animation pass only when the
 * manual scheduler is advanced.
 */
#include "pages/app_window.h"
#include "pages/shell_install.h"
#include "pages/window_header.h"
#include "pages/window_manager.h"

#include "widgets/buttons.h"

#include "support/test_support.h"

#include <QApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// Fields not set here keep their defaults, so a result can be compared as a whole with what the
// manager wrote.
WindowProps stored(std::optional<double> left, std::optional<double> top, double width, double height) {
    WindowProps p;
    p.left = left;
    p.top = top;
    p.width = width;
    p.height = height;
    return p;
}

class WindowShellTest : public ::testing::Test {
protected:
    WindowShellTest() : render(throttler, clock), facade(&window, render, platform) {
        // The first rectangle is the whole display and the second the area left for windows, 40
        // lower in height. Centring is expected to use the second.
        platform.displayList = {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)}};
        platform.cursorAt = QPoint(10, 10);
        window.resize(800, 600);  // the size the shell made it with
    }

    // Lets the window system's notices of a geometry change arrive.
    static void settle() { QCoreApplication::processEvents(); }

    // The recorders capture the fixture, which outlives the managers made inside the tests.
    // writeProps replaces what readProps returns, so a later read sees an earlier write.
    WindowEventActions recorders() {
        WindowEventActions a;
        a.readProps = [this] { return props; };
        a.writeProps = [this](const WindowProps& p) {
            props = p;
            ++writes;
        };
        a.savePreferences = [this] { calls.push_back("save"); };
        a.pauseRender = [this] { calls.push_back("pause"); };
        a.resumeRender = [this] { calls.push_back("resume"); };
        a.handleBackOrExit = [this] {
            calls.push_back("backOrExit");
            // The future is already finished, so a caller that waits for the action can go on at
            // once.
            return QtFuture::makeReadyFuture();
        };
        a.handleExit = [this] {
            calls.push_back("exit");
            return QtFuture::makeReadyFuture();
        };
        a.updateAutoLaunch = [this](bool on) {
            calls.push_back(on ? "autoLaunch:on" : "autoLaunch:off");
            return QtFuture::makeReadyFuture();
        };
        return a;
    }

    // Members are built in this order and destroyed in reverse. The scheduler comes first because
    // the throttler, clock and debouncer use it, then render, and the facade comes after the
    // window, render and platform it is given.
    ManualScheduler scheduler;
    Throttler throttler{scheduler};
    FrameClock clock{scheduler};
    Debouncer debouncer{scheduler};
    Render render;
    RecordingWindowPlatform platform;
    QWidget window;
    AppWindow facade;
    WindowProps props;
    int writes = 0;
    std::vector<std::string> calls;
};

TEST_F(WindowShellTest, InitSizesAndPlacesTheWindowWithoutShowingIt) {
    struct Case {
        const char* name;
        WindowProps props;
        QSize size;
        QPoint position;
    };
    const std::vector<Case> cases = {
        // Centred at the shell's 800 × 600, then given the default size.
        {"first start", WindowProps{}, QSize(1024, 768), QPoint((1920 - 800) / 2, (1040 - 600) / 2)},
        {"stored size and position", stored(300, 200, 900, 700), QSize(900, 700), QPoint(300, 200)},
        {"stored size at (0, 0) is centred", stored(0, 0, 640, 480), QSize(640, 480), QPoint(560, 220)},
    };
    for (const auto& c : cases) {
        // A fresh widget for each case keeps the minimum size and flags set by one init from
        // hiding a missing step in the next.
        QWidget w;
        w.resize(800, 600);
        AppWindow(&w, render, platform).init(c.props);
        EXPECT_EQ(w.size(), c.size) << c.name;
        EXPECT_EQ(w.minimumSize(), QSize(380, 400)) << c.name;
        // In the last case a stored (0, 0) does not count as a position. The place is worked out
        // while the window is still 800 by 600, giving (1920 - 800) / 2 = 560 and (1040 - 600) / 2
        // = 220, and the stored 640 by 480 is applied without centring again.
        EXPECT_EQ(w.pos(), c.position) << c.name;
        EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint)) << c.name;
        EXPECT_FALSE(w.isVisible()) << c.name;
    }
}

TEST_F(WindowShellTest, WithoutPlacementTheWindowStaysWhereTheDesktopPutsIt) {
    test::LogCapture logs;
    // A reason text here marks placement as unavailable. Init then skips the position, still
    // applies the stored size and logs the reason.
    platform.unavailable = QStringLiteral("Wayland places windows itself");
    window.move(40, 50);
    facade.init(stored(300, 200, 900, 700));
    EXPECT_EQ(window.pos(), QPoint(40, 50));
    EXPECT_EQ(window.size(), QSize(900, 700));
    EXPECT_TRUE(logs.containsLine("Wayland places windows itself"));
}

TEST_F(WindowShellTest, AMoveThenAResizeStoreBothOnceEach) {
    facade.init(stored(100, 100, 800, 600));
    props = stored(100, 100, 800, 600);
    window.show();
    settle();
    // The manager is made after the window is shown and settled, so events from the first showing
    // are not taken for moves by the user.
    WindowManager manager(facade, recorders(), scheduler, debouncer);
    // Every step of a move and of a resize is reported; only the end counts.
    for (int x : {120, 140, 160}) {
        window.move(x, 130);
        settle();
    }
    for (int w : {820, 840, 860}) {
        window.resize(w, 640);
        settle();
    }
    // The scheduler has stood still during all six steps, so the quiet time counts from one moment
    // for both the move and the resize. One millisecond short of it nothing is written, and at its
    // end each of the two writes once.
    scheduler.advance(WindowManager::kGeometryQuiet - 1ms);
    EXPECT_EQ(writes, 0);
    scheduler.advance(1ms);
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(props, stored(160, 130, 860, 640));
    scheduler.advance(5s);
    EXPECT_EQ(writes, 2);
}

TEST_F(WindowShellTest, MinimiseAndRestorePauseAndResumeAndCloseAsksBackOrExit) {
    facade.init(WindowProps{});
    window.show();
    settle();
    WindowManager manager(facade, recorders(), scheduler, debouncer);
    // What was recorded while setting up is dropped, so the list starts with the minimising.
    calls.clear();
    window.showMinimized();
    settle();
    window.showNormal();
    settle();
    // Minimising saves before it pauses rendering; restoring adds the resume.
    EXPECT_EQ(calls, (std::vector<std::string>{"save", "pause", "resume"}));

    // Gaining the focus resumes rendering and is written down.
    calls.clear();
    test::LogCapture logs;
    // The event is sent straight to the window, so this part does not depend on the desktop
    // granting focus.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&window, &activate);
    EXPECT_EQ(calls, (std::vector<std::string>{"resume"}));
    bool focusRecord = false;
    for (const auto& record : logs.records()) {
        focusRecord |= record.category == "AppLifecycle" && record.message == "window focus";
    }
    EXPECT_TRUE(focusRecord);

    calls.clear();
    // close() returns false because the close event is refused. The window stays visible and the
    // decision goes to the back-or-exit action.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(calls, (std::vector<std::string>{"backOrExit"}));

    // The shut-down's close goes through.
    calls.clear();
    (void)facade.close();
    // Unlike window.close() above, the facade's close hides the window and asks no action.
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(calls.empty());
}

TEST_F(WindowShellTest, TerminationAndAutoLaunchReachTheirActions) {
    WindowManager manager(facade, recorders(), scheduler, debouncer);
    // The request comes in through the shared extension manager, so a WindowManager has to exist
    // by now to pass it on to the exit action.
    windowExtManager().dispatch(QStringLiteral("shouldTerminate"));
    EXPECT_EQ(calls, (std::vector<std::string>{"exit"}));

    calls.clear();
    // The arguments are the old and the new value. The first change comes at 0 ms and the second
    // at 300 ms, so the 600 ms wait ends at 900 ms. Nothing has run at 899 ms, although an
    // unrestarted first wait would have ended at 600 ms, and just the newest value is sent.
    manager.onAutoLaunchChanged(false, true);
    scheduler.advance(300ms);
    manager.onAutoLaunchChanged(true, false);  // a newer change restarts the wait
    scheduler.advance(599ms);
    EXPECT_TRUE(calls.empty());
    scheduler.advance(1ms);
    manager.onAutoLaunchChanged(false, false);  // no change, nothing to sync
    scheduler.advance(1s);
    EXPECT_EQ(calls, (std::vector<std::string>{"autoLaunch:off"}));
}

TEST_F(WindowShellTest, HeaderMaximiseThenRestoreSendsSquareThenRoundCorners) {
    facade.init(WindowProps{});
    auto* container = new WindowHeaderContainer(new QWidget, new WindowHeader(facade, [this] {
        calls.push_back("backOrExit");
    }));
    container->setParent(&window);
    container->resize(window.size());
    window.show();
    settle();
    WindowHeader* header = container->header();
    EXPECT_EQ(header->height(), 40);
    EXPECT_EQ(header->width(), window.width());

    // False stands for square corners and true for round ones. The preference is read after each
    // click, as the shared manager keeps just the latest value.
    std::vector<std::optional<bool>> corners;
    QTest::mouseClick(header->maximizeButton(), Qt::LeftButton);
    settle();
    corners.push_back(windowExtManager().cornerPreference());
    EXPECT_TRUE(window.isMaximized());
    EXPECT_TRUE(header->maximized());
    EXPECT_EQ(header->maximizeButton()->iconName(), QStringLiteral("filter_none"));
    QTest::mouseClick(header->maximizeButton(), Qt::LeftButton);
    settle();
    corners.push_back(windowExtManager().cornerPreference());
    EXPECT_FALSE(window.isMaximized());
    EXPECT_EQ(corners, (std::vector<std::optional<bool>>{false, true}));

    // A double click on the band toggles too.
    QTest::mouseDClick(header, Qt::LeftButton, {}, QPoint(20, 20));
    settle();
    EXPECT_TRUE(window.isMaximized());

    // Pin: on top, and the window is shown again after the flag change.
    QTest::mouseClick(header->pinButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(header->alwaysOnTop());
    EXPECT_TRUE(window.isVisible());

    QTest::mouseClick(header->closeButton(), Qt::LeftButton);
    // The header's close button calls the callback it was given and does not close the window
    // itself.
    EXPECT_EQ(calls, (std::vector<std::string>{"backOrExit"}));
}

TEST_F(WindowShellTest, TheBandBlendsToANewThemeOver200Ms) {
    // The header's blend must run on this fixture's clock, so the clock is made current before the
    // header is built.
    clock.makeCurrent();
    const Theme before = currentTheme();
    WindowHeader header(facade, [] {});
    const QColor light = header.bandColor();
    EXPECT_EQ(light.alpha(), 38);
    // Taking the opposite brightness makes sure the new band colour differs from the old one,
    // whichever theme was active. The theme host is shared by the whole process, which is why the
    // earlier theme is put back at the end.
    ThemeHost::instance().setTheme(Theme::build(QColor(0x6750A4), before.isDark() ? Brightness::light : Brightness::dark));
    QColor target = currentTheme().colors.secondary;
    target.setAlpha(38);
    // The change of theme starts the blend without a jump: until a frame passes the band keeps its
    // old colour.
    EXPECT_EQ(header.bandColor(), light);
    scheduler.advance(100ms);
    clock.tick();
    EXPECT_NE(header.bandColor(), light);
    EXPECT_NE(header.bandColor(), target);
    // 100 + 120 = 220 ms is past the 200 ms blend, so the next tick must land on the target. The
    // scheduler moves the time and tick() runs the frame.
    scheduler.advance(120ms);
    clock.tick();
    EXPECT_EQ(header.bandColor().rgba(), target.rgba());
    ThemeHost::instance().setTheme(before);
}

TEST_F(WindowShellTest, CtrlWAsksBackOrExitWhileTheWindowHasFocus) {
    installCloseShortcut(&window, [this] { calls.push_back("backOrExit"); });
    window.show();
    QApplication::setActiveWindow(&window);
    // A shortcut fires in the active window, so the test waits for real activation and stops here
    // if it does not come.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The plain key must do nothing, which shows that the modifier is part of the shortcut.
    QTest::keyClick(&window, Qt::Key_W);
    EXPECT_TRUE(calls.empty());
    QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(calls, (std::vector<std::string>{"backOrExit"}));
}

}  // namespace
}  // namespace tessarin
