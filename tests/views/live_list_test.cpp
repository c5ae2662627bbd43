// The follower of the live lists: a following list glides to the newest row
// over 200 ms; one the user moved keeps its place.
#include "common/frame_clock.h"
#include "views/live_list.h"

#include <QListView>
#include <QScrollBar>
#include <QStringListModel>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

class ListFollowerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Motion on the test's own time: a loaded machine cannot make a
        // glide's frames late or merge them.
        clock.makeCurrent();
        clock.setAnimationsEnabled(true);
        rows(300);
        list.setModel(&model);
        list.setAttribute(Qt::WA_DontShowOnScreen);
        list.resize(300, 200);
        list.show();
        QCoreApplication::processEvents();
        ASSERT_GT(list.verticalScrollBar()->maximum(), 100);
    }
    void rows(int count) {
        QStringList lines;
        for (int i = 0; i < count; ++i) lines << QStringLiteral("line %1").arg(count - i);
        model.setStringList(lines);
    }
    int at() { return list.verticalScrollBar()->value(); }
    // Qt takes a started animation in on the event loop's next turns.
    void play(std::chrono::milliseconds time) {
        for (auto left = time; left > 0ms; left -= FrameClock::kFrameInterval) {
            QCoreApplication::processEvents();
            scheduler.advance(std::min(left, std::chrono::milliseconds(FrameClock::kFrameInterval)));
        }
        QCoreApplication::processEvents();
    }

    ManualScheduler scheduler;
    FrameClock clock{scheduler};
    QStringListModel model;
    QListView list;
    int userScrolls = 0;
    ListFollower follower{&list, [this] { ++userScrolls; }};
};

TEST_F(ListFollowerTest, AFollowingListGlidesToTheNewestRowIn200Ms) {
    list.verticalScrollBar()->setValue(100);
    EXPECT_EQ(userScrolls, 1);
    follower.replace([&] { rows(301); }, true);
    EXPECT_EQ(userScrolls, 1) << "the follower's own scrolling is no user scroll";
    ASSERT_TRUE(follower.gliding());
    EXPECT_EQ(at(), 100);
    // A glide, not a jump: part of the way after its first frames.
    play(48ms);
    EXPECT_LT(at(), 100);
    EXPECT_GT(at(), 0);
    EXPECT_TRUE(follower.gliding());
    play(ListFollower::kFollowMs * 1ms);
    EXPECT_FALSE(follower.gliding());
    EXPECT_EQ(at(), 0);
    EXPECT_EQ(userScrolls, 1);
}

TEST_F(ListFollowerTest, AListThatDoesNotFollowKeepsItsPlaceAndAUserScrollStopsAGlide) {
    list.verticalScrollBar()->setValue(100);
    follower.replace([&] { rows(310); }, false);
    EXPECT_FALSE(follower.gliding());
    EXPECT_EQ(at(), 100);

    follower.replace([&] { rows(320); }, true);
    ASSERT_TRUE(follower.gliding());
    list.verticalScrollBar()->setValue(150);  // the user takes over
    EXPECT_FALSE(follower.gliding());
    play(ListFollower::kFollowMs * 1ms + 50ms);
    EXPECT_EQ(at(), 150);
    EXPECT_EQ(userScrolls, 2);
}

}  // namespace
}  // namespace tessarin
