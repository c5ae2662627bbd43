// The member picker's scrolling column on its own: rows of fixed height over
// two sections, checked against a plain walk of the same column while names
// are marked before and after the list is made, in and out of view.
#include "common/frame_clock.h"
#include "common/scheduler.h"
#include "l10n/l10n.h"
#include "views/profiles/overwrite/custom/group_members_picker.h"
#include "widgets/dismissible.h"
#include "widgets/scopes.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

constexpr int kRow = 40;
constexpr int kTopGap = 10;
constexpr int kEndGap = 16;    // the picker's gap under the last section
constexpr int kTargetsGap = 8;  // under the targets section
constexpr int kProxies = 2000;

class FixedRow final : public QWidget {
public:
    [[nodiscard]] QSize sizeHint() const override { return {100, kRow}; }
};

std::string proxyName(int i) {
    return "p" + std::to_string(i);
}

class PickerListTest : public ::testing::Test {
protected:
    // The section headers read their titles.
    static void SetUpTestSuite() { AppLocalizations::load(Locale(QStringLiteral("en"))); }
    PickerListTest() {
        clock.makeCurrent();
        list = std::make_unique<PickerList>(
            [this](const PickerSection&, int) {
                auto* row = new ExternalDismissible(new FixedRow, ExternalDismissibleEffect::resize, nullptr, &clock);
                return PickerList::Row{row, nullptr, nullptr};
            },
            [this](const std::string& name) { return marked.contains(name); }, &clock);
        list->resize(300, 400);
        list->show();
        std::vector<PickerCandidate> proxies;
        for (int i = 0; i < kProxies; ++i) proxies.push_back({proxyName(i), {}});
        sections = {{PickerHeading::targets, {{"DIRECT", {}}, {"REJECT", {}}}}, {PickerHeading::proxies, proxies}};
    }
    void settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void advance(std::chrono::milliseconds by) {
        scheduler.advance(by);
        clock.tick();
        settle();
    }
    // The proxies still offered, in order.
    [[nodiscard]] std::vector<std::string> shownProxies() const {
        std::vector<std::string> out;
        for (int i = 0; i < kProxies; ++i)
            if (!marked.contains(proxyName(i))) out.push_back(proxyName(i));
        return out;
    }
    // Every proxies row that should be alive at the present offset sits where
    // the plain walk puts it, with the right corners; `shrunk` rows are
    // higher by that much (rows playing their removal, above them).
    void expectColumn(int header, const std::string& where) {
        const std::vector<std::string> shown = shownProxies();
        const int firstRow = kTopGap + header + 2 * kRow + kTargetsGap + header;
        EXPECT_EQ(list->extent(), firstRow + int(shown.size()) * kRow + kEndGap) << where;
        const int top = list->scrollOffset();
        int alive = 0;
        for (std::size_t v = 0; v < shown.size(); ++v) {
            const int y = firstRow + int(v) * kRow - top;
            const PickerList::Row row = list->liveRow(PickerHeading::proxies, shown[v]);
            const bool inView = y + kRow > 0 && y < list->viewport()->height();
            ASSERT_EQ(row.dismissible != nullptr, inView) << where << ": " << shown[v];
            if (!row.dismissible) continue;
            ++alive;
            EXPECT_EQ(row.dismissible->geometry().top(), y) << where << ": " << shown[v];
            EXPECT_EQ(row.dismissible->height(), kRow) << where << ": " << shown[v];
            const ItemPosition position = v == 0                     ? ItemPosition::start
                                          : v + 1 == shown.size() ? ItemPosition::end
                                                                  : ItemPosition::middle;
            EXPECT_EQ(ItemPositionProvider::of(row.dismissible), position) << where << ": " << shown[v];
        }
        EXPECT_GT(alive, 0) << where;
    }

    ManualScheduler scheduler;
    FrameClock clock{scheduler};
    std::set<std::string> marked;
    std::vector<PickerSection> sections;
    std::unique_ptr<PickerList> list;
};

TEST_F(PickerListTest, RowsSitWhereThePlainWalkPutsThemAsMarksComeAndGo) {
    // Marked before the list is made: never offered (marks stay until the
    // group takes them and the sections are made again).
    marked = {proxyName(3)};
    list->setSections(sections, kTopGap, true);
    settle();
    const PickerList::Row direct = list->liveRow(PickerHeading::targets, "DIRECT");
    ASSERT_NE(direct.dismissible, nullptr);
    const int header = direct.dismissible->geometry().top() - kTopGap;
    ASSERT_GT(header, 0);
    const auto jumps = [&](const std::string& label) {
        const int end = list->extent() - list->viewport()->height();
        for (const int offset : {0, 130, 7'777, end / 2, end - 55, end}) {
            list->jumpTo(offset);
            settle();
            expectColumn(header, label + " at " + std::to_string(offset));
        }
    };
    jumps("made");

    // Marked out of view (the first, one in the middle, the last): gone at
    // once, and the rows around them take the corners.
    list->jumpTo(20'000);
    settle();
    marked.insert({proxyName(0), proxyName(1000), proxyName(1001), proxyName(kProxies - 1)});
    list->refreshMarks();
    settle();
    jumps("marked out of view");

    // Marked in view: the row plays its removal and the rows below follow
    // its height, then it is gone like the others.
    const std::vector<std::string> shown = shownProxies();
    const int firstRow = kTopGap + header + 2 * kRow + kTargetsGap + header;
    const int at = 600;
    list->jumpTo(firstRow + at * kRow - 100);
    settle();
    const PickerList::Row leaving = list->liveRow(PickerHeading::proxies, shown[at]);
    const PickerList::Row below = list->liveRow(PickerHeading::proxies, shown[at + 2]);
    ASSERT_NE(leaving.dismissible, nullptr);
    ASSERT_NE(below.dismissible, nullptr);
    const int belowTop = below.dismissible->geometry().top();
    marked.insert(shown[at]);
    list->refreshMarks();
    settle();
    EXPECT_TRUE(leaving.dismissible->isDismissing());
    advance(DismissibleStyle{}.duration / 2);
    const int leavingHeight = leaving.dismissible->height();
    EXPECT_GT(leavingHeight, 0);
    EXPECT_LT(leavingHeight, kRow);
    EXPECT_EQ(below.dismissible->geometry().top(), belowTop - (kRow - leavingHeight));
    for (int i = 0; i < 4; ++i) advance(DismissibleStyle{}.duration);
    jumps("removed in view");
}

}  // namespace
}  // namespace tessarin
