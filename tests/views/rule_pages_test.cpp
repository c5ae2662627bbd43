// The global added rules page and the standard override over a real
// database file: the selectable-list convention both share, the global
// rule switches of one profile, and the generated configuration.
#include "rule_views_fixture.h"

#include "features/overwrite/rule_list_editor.h"
#include "features/overwrite/rule_item.h"
#include "providers/database/rules.h"
#include "views/config/added_rules_view.h"
#include "views/profiles/overwrite/standard_content.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/list_rows.h"
#include "widgets/null_status.h"
#include "widgets/reorderable_list.h"
#include "widgets/scopes.h"
#include "widgets/text.h"
#include "widgets/toggles.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// One of the two pages under test, as the convention sees it.
struct ListPage {
    RuleListEditor* editor = nullptr;
    // Lets the shared test ask this of the standard page too, where the answer is a fixed false.
    std::function<bool()> showsEmptyState;
    // The page's own back handling, called directly rather than through the navigator. It refers
    // to the open page, so it must not be used after the page has closed.
    std::function<QFuture<bool>()> back;
    // Reads the rules outside the editor, so the test can tell that a change was stored and not
    // just shown.
    std::function<std::vector<Rule>()> stored;
};

// Opens either page over the same fixture and reduces it to a ListPage, so one test can hold both
// to the same convention. The editors run on the window's scheduler and clock, which lets
// window->advance() carry out a hold without real waiting.
class RulePagesTest : public test::RuleViewsTest {
protected:
    ListPage globalPage() {
        auto* view = open(new AddedRulesView(*container, listOptions()));
        return {view->editor(), [view] { return view->emptyState() != nullptr; },
                [view] { return view->handleBack(); }, [this] { return storedGlobal(); }};
    }
    ListPage standardPage(std::int64_t profileId = 1) {
        auto* content = standard(profileId);
        return {content->editor(), [] { return false; }, [content] { return content->handleBack(); },
                [this, profileId] { return storedAdded(profileId); }};
    }
    // The editor inside a scrolling page that names the profile, as the
    // override editor page holds it.
    StandardContent* standard(std::int64_t profileId) {
        auto* page = new QWidget;
        // StandardContent is not told the profile in its constructor; the page above it carries
        // the id, so the content has to sit inside this page.
        ProfileIdProvider::place(page, profileId);
        auto* scroll = new QScrollArea(page);
        scroll->setWidgetResizable(true);
        auto* content = new StandardContent(*container, listOptions());
        scroll->setWidget(content);
        (new QVBoxLayout(page))->addWidget(scroll);
        open(page);
        return content;
    }
    RuleListOptions listOptions() {
        RuleListOptions options;
        // Without these the hold in dragToTop() would wait on other time than the one
        // window->advance() moves.
        options.scheduler = &window->scheduler;
        options.clock = &window->clock;
        return options;
    }
    static std::vector<std::string> contents(const std::vector<Rule>& rules) {
        std::vector<std::string> out;
        for (const Rule& r : rules) out.push_back(r.content.value_or(""));
        return out;
    }
    // Delivers the event at once, in the form Qt gives real ones: a move names no button but still
    // has the left one held, a release names the left one with none held any more.
    static void send(QWidget* to, QEvent::Type type, QPoint global) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease ? Qt::MouseButtons(Qt::NoButton) : Qt::MouseButtons(Qt::LeftButton);
        QMouseEvent event(type, QPointF(to->mapFromGlobal(global)), QPointF(global), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(to, &event);
    }
    // Holds the row, drags it above the first and drops it, as a hand would.
    void dragToTop(RuleListEditor* editor, int index) {
        QWidget* row = editor->list()->rowAt(index);
        QWidget* first = editor->list()->rowAt(0);
        const QPoint start = row->mapToGlobal(row->rect().center());
        send(row, QEvent::MouseButtonPress, start);
        // A press turns into a drag only after being held, so time has to pass before the first
        // move.
        window->advance(500ms);
        ASSERT_TRUE(editor->list()->isDragging());
        // Mid-drag the other rows close ranks: the former second row starts the group.
        if (index == editor->list()->count() - 1 && index >= 2) {
            // With three rows and index 2, row 1 is the last one left in place, so it becomes the
            // end of the group.
            EXPECT_EQ(ItemPositionProvider::of(editor->list()->rowAt(index - 1)), ItemPosition::end);
        }
        // Four pixels above the first row, which puts the drop in front of it.
        const QPoint target = first->mapToGlobal(QPoint(first->width() / 2, -4));
        // Move and release go to the row that was pressed, as it would keep the mouse while the
        // button is down.
        send(row, QEvent::MouseMove, target);
        send(row, QEvent::MouseButtonRelease, target);
        settle();
    }
};

TEST_F(RulePagesTest, BothListsKeepTheSelectableListConvention) {
    for (const bool global : {true, false}) {
        SCOPED_TRACE(global ? "global added rules" : "standard override");
        // Each pass starts empty, since global rules and the profile's added rules are separate
        // lists and the first pass ends back on the home page.
        ListPage p = global ? globalPage() : standardPage();
        RuleListEditor* e = p.editor;

        // Empty: only "Add"; the global page shows its empty state.
        EXPECT_TRUE(e->rules().empty());
        EXPECT_EQ(p.showsEmptyState(), global);
        EXPECT_EQ(e->mainButton()->text(), "Add");
        EXPECT_EQ(e->deleteButton(), nullptr);

        // Adding puts each new rule first, in the view and in the file.
        for (const char* content : {"a.com", "b.com", "c.com"}) {
            click(e->mainButton());
            settle();
            ASSERT_TRUE(confirmDialog(content));
        }
        EXPECT_FALSE(p.showsEmptyState());
        EXPECT_EQ(contents(e->rules()), (std::vector<std::string>{"c.com", "b.com", "a.com"}));
        EXPECT_EQ(contents(p.stored()), contents(e->rules()));

        // Editing the middle rule keeps its place, also when read again.
        e->item(1)->press();
        settle();
        auto* dialog = top<AddOrEditRuleDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->contentField()->text(), "b.com");
        ASSERT_TRUE(confirmDialog("b2.com", "REJECT"));
        EXPECT_EQ(contents(e->rules()), (std::vector<std::string>{"c.com", "b2.com", "a.com"}));
        EXPECT_EQ(contents(p.stored()), (std::vector<std::string>{"c.com", "b2.com", "a.com"}));

        // The check box starts a selection; then a tap toggles; select all toggles.
        click(e->item(0)->row()->checkBox());
        settle();
        EXPECT_EQ(e->selection().size(), 1u);
        EXPECT_NE(e->deleteButton(), nullptr);
        EXPECT_EQ(e->mainButton()->text(), "Select all");
        e->item(1)->press();
        settle();
        // No dialog: during a selection the same press that edited above adds the row to it.
        EXPECT_EQ(top<AddOrEditRuleDialog>(), nullptr);
        EXPECT_EQ(e->selection().size(), 2u);
        click(e->mainButton());
        settle();
        EXPECT_EQ(e->selection().size(), 3u);
        // With 3 of 3 selected the same button clears the selection, and its text returns to Add.
        click(e->mainButton());
        settle();
        EXPECT_TRUE(e->selection().empty());
        EXPECT_EQ(e->mainButton()->text(), "Add");

        // Delete asks; a decline keeps rules and selection, Confirm deletes exactly the selection.
        e->toggle(e->rules()[2].id);
        settle();
        ASSERT_EQ(e->selection().size(), 1u);
        // The answers are a No and a dismissed question, which must count as a No.
        for (const std::optional<bool> answer : {std::optional<bool>(false), std::optional<bool>()}) {
            answers = {answer};
            click(e->deleteButton());
            settle();
            EXPECT_EQ(asked.back().message, "Are you sure you want to delete the selected Rule?");
            EXPECT_EQ(e->rules().size(), 3u);
            EXPECT_EQ(e->selection().size(), 1u);
        }
        answers = {true};
        click(e->deleteButton());
        settle();
        EXPECT_EQ(contents(e->rules()), (std::vector<std::string>{"c.com", "b2.com"}));
        EXPECT_EQ(contents(p.stored()), contents(e->rules()));
        EXPECT_TRUE(e->selection().empty());

        // Dragging the last row to the top gives it a key before the first; the others keep theirs.
        click(e->mainButton());
        settle();
        ASSERT_TRUE(confirmDialog("d.com"));
        // The keys as they stand, smallest first: d.com, c.com, b2.com.
        const auto before = p.stored();
        ASSERT_EQ(contents(before), (std::vector<std::string>{"d.com", "c.com", "b2.com"}));
        dragToTop(e, 2);
        const auto after = p.stored();
        ASSERT_EQ(contents(after), (std::vector<std::string>{"b2.com", "d.com", "c.com"}));
        // The moved rule b2.com gets a new key below that of d.com. The former first, d.com, is
        // now second with its old key, and c.com third with its own.
        EXPECT_LT(*after[0].order, *before[0].order);
        EXPECT_EQ(after[1].order, before[0].order);
        EXPECT_EQ(after[2].order, before[1].order);
        EXPECT_EQ(contents(e->rules()), contents(after));

        // Back clears a selection first, then leaves the page.
        e->toggle(e->rules()[0].id);
        settle();
        (void)p.back();
        settle();
        EXPECT_TRUE(e->selection().empty());
        // Still on the page: the first back was spent on the selection.
        EXPECT_NE(nav().topRoute()->page(), window->home);
        (void)p.back();
        settle();
        EXPECT_EQ(nav().topRoute()->page(), window->home);
    }
}

TEST_F(RulePagesTest, TheStandardOverrideKnowsTheProfilesOwnGroups) {
    // The profile holds one proxy, hk-01, and one group, Media. Both are valid targets for the
    // standard override; Nowhere is neither.
    core.answerAlways("getConfig", Json{{"proxies", Json::array({Json{{"name", "hk-01"}, {"type", "ss"}}})},
                                       {"proxy-groups", Json::array({Json{{"name", "Media"}, {"type", "select"}}})},
                                       {"rules", Json::array({"MATCH,Media"})}});
    for (const Rule& r : {rule(11, "a.com", "Media"), rule(12, "b.com", "hk-01"), rule(13, "c.com", "Nowhere"),
                          rule(14, "d.com", "DIRECT")}) {
        container->holder(profileAddedRulesProvider(1)).put(r);
        Rule global = r;
        // The copy gets its own id, 11 becoming 111, so that the two lists share no rule id.
        global.id += 100;
        container->holder(globalRulesProvider).put(global);
    }
    pump();
    auto* content = standard(1);
    settle();
    auto* global = open(new AddedRulesView(*container, listOptions()));
    settle();
    // Listed newest first: DIRECT, Nowhere, hk-01, Media.
    const std::vector<bool> inStandard{false, true, false, false};
    // The global page is given no profile, so of these four it accepts only DIRECT; Media and
    // hk-01 are as unknown to it as Nowhere.
    const std::vector<bool> inGlobal{false, true, true, true};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(content->editor()->item(i), nullptr);
        EXPECT_EQ(content->editor()->item(i)->status().invalid, inStandard[std::size_t(i)]);
        EXPECT_EQ(global->editor()->item(i)->status().invalid, inGlobal[std::size_t(i)]);
    }
}

TEST_F(RulePagesTest, GlobalSwitchesStoreTheProfilesDisabledIdsAndShapeItsConfiguration) {
    // A second profile, there to show that a switch leaves its disabled list alone.
    insertProfile(2);
    auto& globals = container->holder(globalRulesProvider);
    globals.put(rule(21, "tracker.example", "REJECT"));
    globals.put(rule(22, "cdn.example", "DIRECT"));
    container->holder(profileAddedRulesProvider(1)).put(rule(31, "own.example", "REJECT"));
    pump();

    auto* content = standard(1);
    click(content->globalRulesEntry()->card());
    settle();
    auto* page = top<EditGlobalAddedRulesView>();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->rowCount(), 2);
    // Rule 22 was put last and is therefore row 0; row 1 is the tracker rule, id 21.
    EXPECT_EQ(page->row(0)->lineText()->text(), "DOMAIN,cdn.example,DIRECT");
    EXPECT_TRUE(page->row(0)->value());
    EXPECT_EQ(page->emptyState(), nullptr);

    // Off stores the id for this profile only; the configuration leaves the rule out.
    click(page->row(1)->switchButton());
    settle();
    EXPECT_EQ(storedDisabled(1), std::vector<std::int64_t>{21});
    EXPECT_TRUE(storedDisabled(2).empty());
    EXPECT_FALSE(page->row(1)->value());
    // The configuration is generated from what is stored, so this covers the use of the disabled
    // ids and not just the switch.
    const std::string generated = finish(setup().getProfileWithId(1));
    EXPECT_EQ(generated.find("tracker.example"), std::string::npos);
    EXPECT_NE(generated.find("cdn.example"), std::string::npos);
    // The profile's own rule is not touched by the global switch.
    EXPECT_NE(generated.find("own.example"), std::string::npos);

    // A tap on the row turns it on again.
    page->row(1)->row()->press();
    settle();
    EXPECT_TRUE(storedDisabled(1).empty());
    EXPECT_TRUE(page->row(1)->value());
    EXPECT_NE(finish(setup().getProfileWithId(1)).find("tracker.example"), std::string::npos);
}

TEST_F(RulePagesTest, WithoutGlobalRulesTheSwitchPageShowsTheEmptyState) {
    // Opened directly with the profile id, without passing through the override page.
    auto* page = open(new EditGlobalAddedRulesView(*container, 1));
    settle();
    ASSERT_NE(page->emptyState(), nullptr);
    EXPECT_EQ(page->rowCount(), 0);
}

TEST_F(RulePagesTest, TheCoreMatchesTheRulesInTheOrderOnScreen) {
    // Each put goes to the front, so the lists start as g2, g1 and p3, p2, p1.
    for (const Rule& r : {rule(41, "g1.example"), rule(42, "g2.example")})
        container->holder(globalRulesProvider).put(r);
    for (const Rule& r : {rule(51, "p1.example"), rule(52, "p2.example"), rule(53, "p3.example")})
        container->holder(profileAddedRulesProvider(1)).put(r);
    pump();
    auto* global = open(new AddedRulesView(*container, listOptions()));
    dragToTop(global->editor(), 1);
    auto* content = standard(1);
    // The screens now read g1, g2 for the global rules and p1, p3, p2 for the profile.
    dragToTop(content->editor(), 2);

    // Global rules are collected before the profile's, the order in which the configuration must
    // list them.
    std::vector<std::string> shown;
    for (const Rule& r : global->editor()->rules()) shown.push_back(r.rawValue());
    for (const Rule& r : content->editor()->rules()) shown.push_back(r.rawValue());
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown.front(), "DOMAIN,g1.example,DIRECT");  // moved to the top

    const YAML::Node config = YAML::Load(finish(setup().getProfileWithId(1)));
    std::vector<std::string> written;
    for (const auto& line : config["rules"]) written.push_back(line.as<std::string>());
    // Fatal if shorter, because the next line takes five entries from begin(). Further rules may
    // follow them.
    ASSERT_GE(written.size(), shown.size());
    EXPECT_EQ(std::vector<std::string>(written.begin(), written.begin() + 5), shown);
}

}  // namespace
}  // namespace tessarin
