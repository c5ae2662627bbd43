/*
 * Checks where a stored window is put back, which size it gets, and how named window calls reach
 * listeners. restoredPosition weighs the stored corners against the display list and gives a
 * point, or nothing when the window should stay where it is. The listener test registers two
 * recorders with the shared manager and reads the order of calls from their common log.
 */
#include "manager/window_placement.h"
#include "manager/window_ext_manager.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

WindowProps props(double left, double top, double width = 800, double height = 600) {
    WindowProps p;
    p.left = left;
    p.top = top;
    p.width = width;
    p.height = height;
    return p;
}

// Two side-by-side displays; the first has a 40-high panel at its top.
const std::vector<DisplayArea> kTwoScreens = {
    {QRect(0, 0, 1920, 1080), QRect(0, 40, 1920, 1040)},
    {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024)},
};

TEST(WindowPlacementTest, RestoresCentresOrLeavesTheWindowByTheStoredCorners) {
    struct Case {
        const char* name;
        WindowProps stored;
        std::vector<DisplayArea> screens;
        QPoint cursor;
        // No value means the window is not moved.
        std::optional<QPoint> expected;
    };
    const QSize shellSize(1280, 720);
    // Centring: x = (1920 - 1280) / 2 = 320 and y = 40 + (1040 - 720) / 2 = 200. Stored (-700,
    // -500) at 800x600 ends near (100, 100), on the first display, so it applies. 3300 lies past
    // the second display's right edge at 1920 + 1280 = 3200. In the last case y = 1100 is below
    // the full rectangle, which ends at 1080, but a 1080-high rectangle starting at the free
    // area's y = 40 reaches 1120 and takes it in.
    const std::vector<Case> cases = {
        {"nothing stored centres on the cursor's display, in its free area", WindowProps{}, kTwoScreens,
         QPoint(100, 100), QPoint((1920 - 1280) / 2, 40 + (1040 - 720) / 2)},
        {"(0, 0) with a size is a first start on the second display", props(0, 0), kTwoScreens, QPoint(2000, 500),
         QPoint(1920 + 0, (1024 - 720) / 2)},
        {"a cursor on no display centres on the first", props(0, 0), kTwoScreens, QPoint(-500, -500),
         QPoint(320, 200)},
        {"a position on a display applies", props(300, 200), kTwoScreens, QPoint(), QPoint(300, 200)},
        {"on the second display applies", props(2500, 100), kTwoScreens, QPoint(), QPoint(2500, 100)},
        {"only the bottom-right corner on a display still applies", props(-700, -500), kTwoScreens, QPoint(),
         QPoint(-700, -500)},
        {"a removed display: wholly off-screen stays put", props(3300, 100), kTwoScreens, QPoint(), std::nullopt},
        {"above every display stays put", props(100, -2000), kTwoScreens, QPoint(), std::nullopt},
        {"no display list stays put", props(300, 200), {}, QPoint(), std::nullopt},
        {"the display's rectangle starts at its free area's corner", props(100, 1100, 10, 10),
         {{QRect(0, 0, 1920, 1080), QRect(0, 40, 1920, 1040)}}, QPoint(), QPoint(100, 1100)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(restoredPosition(c.stored, c.screens, c.cursor, shellSize), c.expected) << c.name;
    }
}

TEST(WindowPlacementTest, EmptyStoredSizeGivesTheDefaultSize) {
    EXPECT_EQ(WindowPropsExt::size(WindowProps{}), (Size{1024, 768}));
    // One zero side discards the other too: the stored 500 is not kept.
    EXPECT_EQ(WindowPropsExt::size(props(1, 1, 0, 500)), (Size{1024, 768}));
    EXPECT_EQ(WindowPropsExt::size(props(1, 1, 900, 700)), (Size{900, 700}));
}

// Holds a reference to the log, so the log must outlive the recorder.
struct RecordingListener final : WindowExtListener {
    explicit RecordingListener(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    void onShouldTerminate() override { log.push_back(name + ":terminate"); }
    std::vector<std::string>& log;
    std::string name;
};

TEST(WindowExtManagerTest, CallsReachListenersInOrderAndOtherNamesAreIgnored) {
    WindowExtManager& manager = windowExtManager();
    std::vector<std::string> log;
    RecordingListener a(log, "a");
    RecordingListener b(log, "b");
    manager.addListener(&a);
    manager.addListener(&b);
    manager.dispatch(QStringLiteral("taskbarCreated"));
    manager.dispatch(QStringLiteral("somethingElse"));
    manager.dispatch(QStringLiteral("shouldTerminate"));
    // Both listeners live on the stack and the manager does not belong to this test, so each is
    // removed before the test ends.
    manager.removeListener(&a);
    manager.dispatch(QStringLiteral("shouldTerminate"));
    manager.removeListener(&b);
    EXPECT_EQ(log, (std::vector<std::string>{"a:terminate", "b:terminate", "b:terminate"}));
}

}  // namespace
}  // namespace tessarin
