// The follower of the live lists: a following list glides to the newest row
// over 200 ms; one the user moved keeps its place.
#include "common/frame_clock.h"
#include "views/live_list.h"

#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QTest>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

class ListFollowerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Real time with motion on, whatever clock an earlier test of the
        // same process left current.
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

    FrameClock clock;
    QStringListModel model;
    QListView list;
    int userScrolls = 0;
    ListFollower follower{&list, [this] { ++userScrolls; }};
};

TEST_F(ListFollowerTest, AFollowingListGlidesToTheNewestRowIn200Ms) {
    list.verticalScrollBar()->setValue(100);
    EXPECT_EQ(userScrolls, 1);
    QElapsedTimer since;
    since.start();
    follower.replace([&] { rows(301); }, true);
    EXPECT_EQ(userScrolls, 1) << "the follower's own scrolling is no user scroll";
    ASSERT_TRUE(follower.gliding());
    EXPECT_EQ(at(), 100);
    // Its first frames move it part of the way; it is not at the top while
    // most of the 200 ms remain. A loaded machine may deliver the first frame
    // late, so the check waits for it instead of for a fixed time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return at() < 100; }, 2000));
    const int moved = at();
    if (since.elapsed() < ListFollower::kFollowMs - 40) EXPECT_GT(moved, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !follower.gliding(); }, 2000));
    // A glide, not a jump. Qt may count the time since the clock's last
    // frame into the first one, which ends it somewhat early.
    EXPECT_GE(since.elapsed(), ListFollower::kFollowMs / 2);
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
    QTest::qWait(ListFollower::kFollowMs + 50);
    EXPECT_EQ(at(), 150);
    EXPECT_EQ(userScrolls, 2);
}

}  // namespace
}  // namespace tessarin
