// The nested paged sheet over a real database file: how back requests, taps
// outside and the header's button leave it on each page, with and without
// an edit, as a bottom sheet and as a side sheet; saving on exit; the page
// motion and the surface that follows the top page.
#include "rule_views_fixture.h"

#include "pages/home_state_port.h"
#include "providers/derived/overwrite_editing.h"
#include "views/profiles/overwrite/nested_sheet.h"
#include "widgets/buttons.h"
#include "widgets/pop_scope.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

// A page of a fixed height inside the sheet's scaffold.
QWidget* fixedPage(const QString& title, int height) {
    auto* body = new QLabel(title);
    // Fixed heights give the surface a known lower bound: the last test expects at least 300 for
    // the first page and 500 once the second one is on top.
    body->setFixedHeight(height);
    auto* page = new AdaptiveSheetScaffold(body, {title});
    return page;
}

// Opens a sheet over the fixture's window and records what comes out of it. The save hook collects
// drafts in saved, result finishes when the sheet closes, and the questions put to the user are
// compared through askedTexts() against the scripted answers.
class NestedSheetTest : public test::RuleViewsTest {
protected:
    void SetUp() override {
        RuleViewsTest::SetUp();
        // The port is a plain pointer to a member of this fixture, so TearDown has to clear it
        // before the fixture is destroyed.
        setHomeStatePort(&homeState);
    }
    void TearDown() override {
        RuleViewsTest::TearDown();
        // Cleared last, so the base teardown still runs with the port set.
        setHomeStatePort(nullptr);
    }

    // The presentation is chosen through the view width alone: 400 gives a bottom sheet, 900 a
    // side sheet, and the tests check the type they got. Returns null if no sheet is on top after
    // settling.
    NestedSheet* open(SheetType type, ProxyGroup group = ProxyGroupProvider::newGroup()) {
        homeState.setViewWidth(type == SheetType::bottomSheet ? 400 : 900);
        // The hook records the draft even when it then reports failure, so saved counts attempts.
        // It reads saveSucceeds when it runs, not when the sheet is opened.
        NestedSheet::SaveHook save = [this](NestedSheet& sheet, QWidget*) {
            saved.push_back(sheet.scope().read(proxyGroupProvider));
            return QtFuture::makeReadyFuture(saveSucceeds);
        };
        result = showNestedSheet(window->home, *container, 1, proxyGroupProvider, std::move(group),
                                 [](NestedSheet&) { return fixedPage(QStringLiteral("First"), 300); }, save);
        settle();
        return sheet();
    }
    // Looks the sheet up anew from the window's top route on each call, so a null result is how
    // the tests tell that the sheet has closed.
    NestedSheet* sheet() {
        QWidget* page = nav().topRoute()->page();
        return page ? page->findChild<NestedSheet*>() : nullptr;
    }
    // Edits the draft in the sheet's own scope rather than through a widget, so it works whichever
    // page is on top.
    void rename(NestedSheet* s, const std::string& name) {
        s->scope().holder(proxyGroupProvider).update([&](ProxyGroup g) {
            g.name = name;
            return g;
        });
    }
    // Taller than the first page (500 against 300), so the surface has to grow. The pushed page's
    // result is not needed and is dropped.
    void pushSecond(NestedSheet* s) {
        (void)s->push<QVariant>(fixedPage(QStringLiteral("Second"), 500));
        settle();
    }
    // A tap on the free space above a bottom sheet, or beside a side sheet.
    void tapOutside(NestedSheet* s) {
        // A bottom sheet's surface sits at the bottom of this area, so a point 4 px below the
        // area's top edge misses it. A side sheet leaves its free space at the left, hence 4 px
        // from the left edge of the layer holding the page.
        if (s->type() == SheetType::bottomSheet) {
            QWidget* area = s->popScope()->child();
            QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(area->width() / 2, 4));
        } else {
            QWidget* layer = nav().topRoute()->page()->parentWidget();
            QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(4, layer->height() / 2));
        }
        settle();
    }
    // Null if the top page is not a scaffold; callers use it unchecked, which holds because the
    // pages here come from fixedPage().
    static AdaptiveSheetScaffold* topPage(NestedSheet* s) {
        return qobject_cast<AdaptiveSheetScaffold*>(s->navigator()->topRoute()->page());
    }
    std::vector<std::string> askedTexts() const {
        std::vector<std::string> out;
        for (const auto& a : asked) out.push_back(a.message);
        return out;
    }

    LocalHomeState homeState{{}};
    // Belongs to the latest open(); each call replaces it.
    QFuture<std::optional<QVariant>> result;
    std::vector<ProxyGroup> saved;
    bool saveSucceeds = true;
};

constexpr const char* kExitWindow = "Are you sure you want to exit the current window?";
constexpr const char* kSave = "Data changes detected, do you want to save?";

// The three ways out: a back request to the window's navigator, a tap on the free space, and the
// dismiss button of the top page.
enum class Leave { back, outside, header };

// Each case opens a fresh sheet, optionally edits and pushes, leaves once and compares. For
// example, a bottom sheet with a second page and an edit, tapped outside with answers {yes, no},
// asks about exiting, then about saving, and closes with nothing saved.
TEST_F(NestedSheetTest, LeavingFollowsThePageTheEditAndThePresentation) {
    struct Case {
        SheetType type;
        bool second;
        bool changed;
        Leave leave;
        // Given out in the order the questions come.
        std::vector<std::optional<bool>> answers;
        std::vector<std::string> asked;
        bool open;         // the sheet is still there
        // Compared only when the sheet stays open, so the 0 in the closed rows is a filler.
        int pages;         // its pages when it is
        bool saved;
    };
    // A dismissed question counts as no: on the exit question the sheet stays with both pages, on
    // the save question it closes without saving.
    const std::optional<bool> yes = true, no = false, dismissed = std::nullopt;
    const Case cases[] = {
        // First page, nothing changed: closes at once whatever the way.
        {SheetType::bottomSheet, false, false, Leave::back, {}, {}, false, 0, false},
        {SheetType::bottomSheet, false, false, Leave::outside, {}, {}, false, 0, false},
        {SheetType::bottomSheet, false, false, Leave::header, {}, {}, false, 0, false},
        {SheetType::sideSheet, false, false, Leave::back, {}, {}, false, 0, false},
        {SheetType::sideSheet, false, false, Leave::outside, {}, {}, false, 0, false},
        {SheetType::sideSheet, false, false, Leave::header, {}, {}, false, 0, false},
        // First page, changed: asks about saving; the header's button drops it.
        {SheetType::bottomSheet, false, true, Leave::back, {no}, {kSave}, false, 0, false},
        {SheetType::bottomSheet, false, true, Leave::outside, {yes}, {kSave}, false, 0, true},
        {SheetType::bottomSheet, false, true, Leave::outside, {dismissed}, {kSave}, false, 0, false},
        {SheetType::bottomSheet, false, true, Leave::header, {}, {}, false, 0, false},
        {SheetType::sideSheet, false, true, Leave::back, {yes}, {kSave}, false, 0, true},
        {SheetType::sideSheet, false, true, Leave::outside, {no}, {kSave}, false, 0, false},
        {SheetType::sideSheet, false, true, Leave::header, {}, {}, false, 0, false},
        // Second page: back and a tap beside a side sheet return to the
        // first page; a tap above a bottom sheet asks first.
        {SheetType::bottomSheet, true, false, Leave::back, {}, {}, true, 1, false},
        {SheetType::bottomSheet, true, true, Leave::back, {}, {}, true, 1, false},
        {SheetType::bottomSheet, true, false, Leave::outside, {yes}, {kExitWindow}, false, 0, false},
        {SheetType::bottomSheet, true, false, Leave::outside, {no}, {kExitWindow}, true, 2, false},
        {SheetType::bottomSheet, true, true, Leave::outside, {dismissed}, {kExitWindow}, true, 2, false},
        {SheetType::bottomSheet, true, true, Leave::outside, {yes, no}, {kExitWindow, kSave}, false, 0, false},
        {SheetType::bottomSheet, true, true, Leave::outside, {yes, yes}, {kExitWindow, kSave}, false, 0, true},
        {SheetType::bottomSheet, true, true, Leave::header, {}, {}, true, 1, false},
        {SheetType::sideSheet, true, false, Leave::back, {}, {}, true, 1, false},
        {SheetType::sideSheet, true, true, Leave::outside, {}, {}, true, 1, false},
        {SheetType::sideSheet, true, true, Leave::header, {}, {}, true, 1, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index++);
        // One fixture serves all the cases, so records and leftover answers of the previous case
        // must go first.
        asked.clear();
        saved.clear();
        answers.assign(c.answers.begin(), c.answers.end());
        NestedSheet* s = open(c.type);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->type(), c.type);
        if (c.changed) rename(s, "edited");
        if (c.second) pushSecond(s);
        switch (c.leave) {
        case Leave::back:
            // The request goes to the window's navigator, not the sheet's; with a second page the
            // sheet is expected to use it up by popping its own page.
            nav().maybePop();
            break;
        case Leave::outside:
            tapOutside(s);
            break;
        case Leave::header:
            ASSERT_NE(topPage(s)->dismissButton(), nullptr);
            click(topPage(s)->dismissButton());
            break;
        }
        settle();
        EXPECT_EQ(askedTexts(), c.asked);
        EXPECT_EQ(sheet() != nullptr, c.open);
        if (c.open && sheet()) EXPECT_EQ(sheet()->navigator()->routeCount(), c.pages);
        EXPECT_EQ(!saved.empty(), c.saved);
        if (c.saved) EXPECT_EQ(saved.front().name, "edited");
        // Sheets that stayed open are closed here, from either page and with or without an edit,
        // so the next case starts on a bare window.
        if (sheet()) safeNestedPop(topPage(sheet()));
        settle();
        ASSERT_EQ(sheet(), nullptr);
        // The caller's future must finish whichever way the sheet was closed.
        EXPECT_TRUE(result.isFinished());
    }
}

// A change is judged by comparing the draft with the record the sheet was opened with: "kept" to
// "other" and back to "kept" leaves no difference, so nothing is asked.
TEST_F(NestedSheetTest, AnEditUndoneByHandIsNoChange) {
    for (SheetType type : {SheetType::bottomSheet, SheetType::sideSheet}) {
        asked.clear();
        ProxyGroup group = ProxyGroupProvider::newGroup();
        group.name = "kept";
        NestedSheet* s = open(type, group);
        rename(s, "other");
        rename(s, "kept");
        nav().maybePop();
        settle();
        EXPECT_TRUE(asked.empty());
        EXPECT_EQ(sheet(), nullptr);
    }
}

// Both questions are answered yes, but the hook reports failure. The same sheet must remain with
// both pages and the edited draft, after exactly one attempt.
TEST_F(NestedSheetTest, AFailedSaveKeepsTheSheetWhereTheUserWas) {
    saveSucceeds = false;
    answers = {true, true};
    NestedSheet* s = open(SheetType::bottomSheet);
    rename(s, "edited");
    pushSecond(s);
    tapOutside(s);
    EXPECT_EQ(askedTexts(), (std::vector<std::string>{kExitWindow, kSave}));
    ASSERT_EQ(sheet(), s);
    EXPECT_EQ(s->navigator()->routeCount(), 2);
    EXPECT_EQ(s->scope().read(proxyGroupProvider).name, "edited");
    EXPECT_EQ(saved.size(), 1u);
}

TEST_F(NestedSheetTest, EachSheetHasItsOwnRecordAndPagesFindIt) {
    ProxyGroup first = ProxyGroupProvider::newGroup();
    first.name = "first";
    NestedSheet* a = open(SheetType::sideSheet, first);
    // Lookups start from a page widget and must reach this sheet's scope, not the application's
    // container.
    QWidget* page = topPage(a);
    EXPECT_EQ(NestedSheet::of(page), a);
    EXPECT_EQ(StateContainer::of(page), &a->scope());
    EXPECT_EQ(ProfileIdProvider::of(page), std::optional<std::int64_t>(1));
    EXPECT_EQ(SheetProvider::of(page)->type, SheetType::sideSheet);
    rename(a, "changed");
    safeNestedPop(page);
    settle();
    ASSERT_EQ(sheet(), nullptr);
    // The holder went with the sheet: outside a sheet there is none.
    EXPECT_FALSE(container->contains(proxyGroupProvider));
    EXPECT_THROW((void)container->read(proxyGroupProvider), std::logic_error);

    // The new sheet must start from the record passed to it, with nothing left of "first" or
    // "changed".
    ProxyGroup second = ProxyGroupProvider::newGroup();
    second.name = "second";
    NestedSheet* b = open(SheetType::bottomSheet, second);
    EXPECT_EQ(b->scope().read(proxyGroupProvider).name, "second");
}

TEST_F(NestedSheetTest, PagesFadeAndSlideAndTheSurfaceFollowsTheTopPage) {
    // An entering page stays nearly invisible until late; a covered one fades early.
    EXPECT_LT(FadeAndSlideTransition::enteringOpacity(0.5), 0.1);
    EXPECT_DOUBLE_EQ(FadeAndSlideTransition::enteringOpacity(1.0), 1.0);
    // That is, a covered page is below 0.3 opacity after a fifth of the transition.
    EXPECT_GT(1.0 - FadeAndSlideTransition::coveredOpacity(0.2), 0.7);
    EXPECT_DOUBLE_EQ(FadeAndSlideTransition::coveredOpacity(0.0), 1.0);

    NestedSheet* s = open(SheetType::bottomSheet);
    // Kept to check that popping the second page restores exactly this height. The bound is not an
    // equality because the scaffold may need room beyond its body.
    const int first = s->surfaceTarget();
    EXPECT_GE(first, 300);
    EXPECT_EQ(s->surface()->height(), first);
    EXPECT_EQ(s->surface()->geometry().bottom(), s->popScope()->child()->rect().bottom());
    pushSecond(s);
    EXPECT_GE(s->surfaceTarget(), 500);
    EXPECT_EQ(s->surface()->height(), s->surfaceTarget());
    auto* route = qobject_cast<NestedSheetRoute*>(s->navigator()->topRoute());
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->transitionDuration, NestedSheetStyle::transition);
    // Pops on the sheet's own navigator, so only the second page goes and the sheet stays open.
    s->navigator()->pop();
    settle();
    EXPECT_EQ(s->surfaceTarget(), first);

    safeNestedPop(topPage(s));
    settle();
    NestedSheet* side = open(SheetType::sideSheet);
    EXPECT_EQ(side->width(), NestedSheetStyle::sideWidth);
    // A side sheet takes the full height, whatever its page's 300.
    EXPECT_EQ(side->surface()->height(), side->popScope()->child()->height());
}

}  // namespace
}  // namespace tessarin
