// The member editors and pickers of a custom proxy group, against the real
// core's reading of a profile file and a real database file; their batches
// on the manual clock, with the rows' motion on the same clock.
#include "profile_views_fixture.h"

#include "database/database.h"
#include "pages/home_state_port.h"
#include "providers/derived/overwrite_editing.h"
#include "providers/derived/overwrite_state.h"
#include "providers/runtime/view_holders.h"
#include "views/profiles/overwrite/custom/group_members_editor.h"
#include "views/profiles/overwrite/custom/group_members_picker.h"
#include "views/profiles/overwrite/nested_sheet.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/dismissible.h"
#include "widgets/list_rows.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"
#include "widgets/null_status.h"
#include "widgets/reorderable_list.h"
#include "widgets/toggles.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

// What one test needs to know of an editor kind; the same tests run for both.
struct KindCase {
    GroupMembersKind kind;
    const char* label;
    Names members;    // four valid members
    Names offered;    // two candidates the picker offers under `heading`
    PickerHeading heading;
    std::string unknown;
    std::string invalidText;
};

const std::vector<KindCase>& kindCases() {
    static const std::vector<KindCase> cases = {
        {GroupMembersKind::proxies, "proxies", {"hk", "jp", "us", "DIRECT"}, {"sg", "tw"}, PickerHeading::proxies,
         "ghost", "ghost is an invalid proxy"},
        {GroupMembersKind::providers, "providers", {"provA", "provB", "provC", "provD"}, {"provE", "provF"},
         PickerHeading::providers, "gone", "gone is an invalid proxy provider"},
    };
    return cases;
}

class GroupMembersTest : public test::ProfileViewsTest {
protected:
    static constexpr std::int64_t kEdited = 100;
    static constexpr const char* kProfile =
        "proxies:\n"
        "  - {name: hk, type: http, server: 127.0.0.1, port: 1080}\n"
        "  - {name: jp, type: socks5, server: 127.0.0.1, port: 1081}\n"
        "  - {name: us, type: socks5, server: 127.0.0.1, port: 1082}\n"
        "  - {name: sg, type: http, server: 127.0.0.1, port: 1083}\n"
        "  - {name: tw, type: http, server: 127.0.0.1, port: 1084}\n"
        "proxy-providers:\n"
        "  provA: {type: http, url: 'http://127.0.0.1:9/a'}\n"
        "  provB: {type: http, url: 'http://127.0.0.1:9/b'}\n"
        "  provC: {type: http, url: 'http://127.0.0.1:9/c'}\n"
        "  provD: {type: http, url: 'http://127.0.0.1:9/d'}\n"
        "  provE: {type: http, url: 'http://127.0.0.1:9/e'}\n"
        "  provF: {type: http, url: 'http://127.0.0.1:9/f'}\n"
        "proxy-groups:\n"
        "  - {name: Proxy, type: select, proxies: [hk]}\n"
        "rules:\n"
        "  - MATCH,Proxy\n";

    static ProxyGroup group(std::int64_t id, std::string name, Names proxies = {}) {
        ProxyGroup g;
        g.id = id;
        g.profileId = 1;
        g.name = std::move(name);
        if (!proxies.empty()) g.proxies = std::move(proxies);
        return g;
    }

    void SetUp() override {
        ProfileViewsTest::SetUp();
        connectCore();
        writeProfileFile(1, kProfile);
        // Loop reaches Main through Media, so both would close a cycle;
        // Spare does not. "jp" is a group and a proxy.
        await(database().setProfileCustomData(
            1,
            {group(kEdited, "Main", {"hk"}), group(101, "Media", {"Main"}), group(102, "Loop", {"Media"}),
             group(103, "Spare", {"hk"}), group(104, "jp", {"us"})},
            {}));
        // The rows' motion runs on the actions' clock, which the batches'
        // waits run on too.
        motion = std::make_unique<FrameClock>(scheduler);
        shown();
        host.clock = motion.get();
        host.scheduler = &scheduler;
        // Keeps the profile's reading and its groups loaded while pages come and go.
        kept.push_back(container->listen(customOverwriteDateProvider(1), [](const auto&, const auto&) {}));
        ASSERT_TRUE(test::waitUntil(
            [&] {
                settle(10ms);
                const auto data = container->read(customOverwriteDateProvider(1));
                return data.proxies.size() == 5 && data.proxyGroups.size() == 5;
            },
            20s));
    }
    void TearDown() override {
        // The pages go before the scope they watch and the clock they move on.
        window.reset();
        pump();
        setHomeStatePort(nullptr);
        scope = nullptr;
        owner.reset();
        ProfileViewsTest::TearDown();
        motion.reset();
    }

    // The sheet's scope over the edited group; every change of it is recorded.
    void edit(ProxyGroup edited) {
        owner = std::make_unique<QObject>();
        scope = new StateContainer(*container, {proxyGroupProvider.overrideWithValue(std::move(edited))}, owner.get());
        scope->listen(owner.get(), proxyGroupProvider,
                      [this](const auto&, const ProxyGroup& g) { updates.push_back({scheduler.nowMs(), g}); });
    }
    ProxyGroup edited() { return scope->read(proxyGroupProvider); }
    template <typename P>
    P* push(P* page) {
        (void)window->navigator->push<QVariant>(std::make_unique<CommonRoute>(page));
        settle(20ms);
        return page;
    }
    GroupMembersEditor* openEditor(GroupMembersKind kind) {
        return push(new GroupMembersEditor(*scope, 1, kind, host));
    }
    GroupMembersPicker* openPicker(GroupMembersKind kind) {
        return push(new GroupMembersPicker(*scope, 1, kind, host));
    }
    static ProxyGroup withMembers(GroupMembersKind kind, Names names) {
        ProxyGroup g = group(kEdited, "Main");
        g.*groupMembersTable(kind).list = std::move(names);
        return g;
    }
    int updatesSince(std::int64_t ms) const {
        return int(std::count_if(updates.begin(), updates.end(), [&](const auto& u) { return u.first >= ms; }));
    }

    LocalHomeState homeState{{}};
    std::unique_ptr<FrameClock> motion;
    GroupMembersHost host;
    std::unique_ptr<QObject> owner;
    StateContainer* scope = nullptr;
    std::vector<std::pair<std::int64_t, ProxyGroup>> updates;
};

TEST_F(GroupMembersTest, ABurstOfRemovalsLandsOnceAfterTheLastRowHasGone) {
    for (const KindCase& c : kindCases()) {
        SCOPED_TRACE(c.label);
        edit(withMembers(c.kind, c.members));
        GroupMembersEditor* page = openEditor(c.kind);
        ASSERT_EQ(page->members(), c.members);
        ASSERT_NE(page->row(0).dismissible, nullptr);

        // Three taps within 100 ms; each row slides out.
        for (int i = 0; i < 3; ++i) {
            if (i) settle(50ms);
            page->row(i).remove->click();
        }
        const std::int64_t lastTap = scheduler.nowMs();
        settle(20ms);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(page->row(i).dismissible->isDismissing()) << i;
        // The row left already takes its corners as the only one.
        EXPECT_EQ(page->row(3).item->corners(), (RowCorners{kRowCornerRadius, kRowCornerRadius}));
        settle(800ms);
        EXPECT_EQ(updatesSince(lastTap), 0);
        EXPECT_EQ(membersOf(edited(), c.kind), c.members);
        settle(80ms);
        ASSERT_EQ(updatesSince(lastTap), 1);
        EXPECT_EQ(membersOf(edited(), c.kind), Names{c.members[3]});
        EXPECT_TRUE(page->removals().marked().empty());

        // The last one leaves an empty list, not an absent one.
        page->row(0).remove->click();
        settle(1000ms);
        ASSERT_TRUE((edited().*groupMembersTable(c.kind).list).has_value());
        EXPECT_TRUE(membersOf(edited(), c.kind).empty());
        EXPECT_NE(page->emptyState(), nullptr);
        window->navigator->pop();
        settle(500ms);
        updates.clear();
    }
}

TEST_F(GroupMembersTest, AddsUnderOneHeadingLandTogetherInTheOrderMarked) {
    for (const KindCase& c : kindCases()) {
        SCOPED_TRACE(c.label);
        edit(withMembers(c.kind, {}));
        GroupMembersPicker* page = openPicker(c.kind);
        page->handleAdd(c.offered[1], c.heading);
        settle(100ms);
        page->handleAdd(c.offered[0], c.heading);
        const std::int64_t lastTap = scheduler.nowMs();
        settle(330ms);
        EXPECT_EQ(updatesSince(lastTap), 0);
        settle(40ms);
        ASSERT_EQ(updatesSince(lastTap), 1);
        EXPECT_EQ(membersOf(edited(), c.kind), (Names{c.offered[1], c.offered[0]}));
        // The added names leave the picker.
        for (const PickerSection& section : page->sections())
            for (const PickerCandidate& candidate : section.candidates)
                EXPECT_TRUE(candidate.name != c.offered[0] && candidate.name != c.offered[1]) << candidate.name;
        window->navigator->pop();
        settle(500ms);
        updates.clear();
    }
}

TEST_F(GroupMembersTest, HeadingsWaitApartAndANameIsAddedOnce) {
    edit(withMembers(GroupMembersKind::proxies, {}));
    GroupMembersPicker* page = openPicker(GroupMembersKind::proxies);
    const std::int64_t start = scheduler.nowMs();
    page->handleAdd("REJECT", PickerHeading::targets);
    settle(100ms);
    page->handleAdd("sg", PickerHeading::proxies);
    // "jp" is a custom group and a proxy: marked under both, added once.
    page->handleAdd("jp", PickerHeading::proxies);
    page->handleAdd("jp", PickerHeading::groups);
    EXPECT_FALSE(page->marks(PickerHeading::groups).isMarked("jp"));
    settle(300ms);
    ASSERT_EQ(updatesSince(start), 1);
    EXPECT_EQ(membersOf(edited(), GroupMembersKind::proxies), Names{"REJECT"});
    settle(100ms);
    ASSERT_EQ(updatesSince(start), 2);
    EXPECT_EQ(membersOf(edited(), GroupMembersKind::proxies), (Names{"REJECT", "sg", "jp"}));
    // A member is never marked again.
    page->handleAdd("sg", PickerHeading::proxies);
    EXPECT_TRUE(page->marks(PickerHeading::proxies).marked().empty());
}

TEST_F(GroupMembersTest, LeavingWithinTheWaitKeepsWhatWasMarked) {
    for (const KindCase& c : kindCases()) {
        SCOPED_TRACE(c.label);
        edit(withMembers(c.kind, c.members));
        GroupMembersEditor* editor = openEditor(c.kind);
        editor->row(1).remove->click();
        settle(20ms);
        window->navigator->pop();
        EXPECT_EQ(membersOf(edited(), c.kind), (Names{c.members[0], c.members[2], c.members[3]}));

        GroupMembersPicker* picker = openPicker(c.kind);
        picker->handleAdd(c.offered[0], c.heading);
        settle(20ms);
        window->navigator->pop();
        EXPECT_EQ(membersOf(edited(), c.kind), (Names{c.members[0], c.members[2], c.members[3], c.offered[0]}));
        // Nothing lands afterwards.
        const std::size_t seen = updates.size();
        settle(1000ms);
        EXPECT_EQ(updates.size(), seen);
        updates.clear();
    }
}

TEST_F(GroupMembersTest, ReorderSwitchAndInvalidRows) {
    for (const KindCase& c : kindCases()) {
        SCOPED_TRACE(c.label);
        Names members = {c.members[0], c.members[1], c.unknown};
        edit(withMembers(c.kind, members));
        GroupMembersEditor* page = openEditor(c.kind);

        // The list reports the final index: the first row dropped below the last is last.
        emit page->list()->reordered(0, 2);
        settle(20ms);
        EXPECT_EQ(membersOf(edited(), c.kind), (Names{c.members[1], c.unknown, c.members[0]}));

        // The switch: absent shows off, then true, then false (never absent again).
        const auto flag = groupMembersTable(c.kind).flag;
        EXPECT_FALSE((edited().*flag).has_value());
        EXPECT_FALSE(page->flagSwitch()->value());
        page->flagRow()->tap();
        settle(20ms);
        EXPECT_EQ(edited().*flag, std::optional<bool>(true));
        EXPECT_TRUE(page->flagSwitch()->value());
        page->flagSwitch()->click();
        settle(20ms);
        EXPECT_EQ(edited().*flag, std::optional<bool>(false));
        page->tipButton()->click();
        settle(20ms);
        ASSERT_FALSE(dialogs.empty());
        EXPECT_EQ(dialogs.back().title, std::optional<std::string>("tip"));

        // Only the unknown name is flagged; its button says why.
        for (int i = 0; i < 3; ++i) {
            const bool unknown = page->members()[std::size_t(i)] == c.unknown;
            EXPECT_EQ(page->isInvalid(i), unknown) << i;
            EXPECT_EQ(page->row(i).item->card()->options().danger, unknown) << i;
            EXPECT_EQ(page->row(i).info->isVisibleTo(page), unknown) << i;
            if (!unknown) continue;
            page->row(i).info->button()->click();
            settle(20ms);
            EXPECT_EQ(dialogs.back().message, c.invalidText);
        }
        if (c.kind == GroupMembersKind::proxies) {
            EXPECT_EQ(qobject_cast<QWidget*>(page->row(0).subtitle) != nullptr, true);
        }
        window->navigator->pop();
        settle(500ms);
    }
}

TEST_F(GroupMembersTest, ThePickerLeavesOutMembersItsOwnNamesAndCycles) {
    // Renamed in the editor: neither name is offered, nor a group that
    // reaches it (Media, and Loop through Media).
    ProxyGroup main = group(kEdited, "Main2", {"hk", "Media"});
    edit(main);
    GroupMembersPicker* page = openPicker(GroupMembersKind::proxies);
    std::map<PickerHeading, Names> shown;
    for (const PickerSection& s : page->sections())
        for (const PickerCandidate& candidate : s.candidates) shown[s.heading].push_back(candidate.name);
    EXPECT_EQ(shown[PickerHeading::targets], (Names{"DIRECT", "REJECT"}));
    EXPECT_EQ(shown[PickerHeading::groups], (Names{"Spare", "jp"}));
    EXPECT_EQ(shown[PickerHeading::proxies], (Names{"jp", "us", "sg", "tw"}));
    EXPECT_EQ(page->emptyState(), nullptr);
    EXPECT_EQ(page->sections()[0].candidates[0].subtitle, "direct");
    EXPECT_EQ(page->sections()[1].candidates[0].subtitle, "select");
    EXPECT_EQ(page->sections()[2].candidates[1].subtitle, "socks5");
    window->navigator->pop();
    settle(500ms);

    // Every group and proxy taken: "No data", though "REJECT" is still open.
    edit(withMembers(GroupMembersKind::proxies, {"DIRECT", "Spare", "jp", "us", "sg", "tw", "hk", "Media"}));
    page = openPicker(GroupMembersKind::proxies);
    EXPECT_NE(page->emptyState(), nullptr);
    // The editor flags the member that closes a cycle.
    GroupMembersEditor* editor = openEditor(GroupMembersKind::proxies);
    const auto at = std::find(editor->members().begin(), editor->members().end(), "Media") - editor->members().begin();
    EXPECT_TRUE(editor->isInvalid(int(at)));
    EXPECT_EQ(editor->invalidText(int(at)), "Media is an invalid proxy");
    window->navigator->pop();
    window->navigator->pop();
    settle(500ms);

    // Providers: every one in use.
    edit(withMembers(GroupMembersKind::providers, {"provA", "provB", "provC", "provD", "provE", "provF"}));
    page = openPicker(GroupMembersKind::providers);
    EXPECT_NE(page->emptyState(), nullptr);
}

TEST_F(GroupMembersTest, InTheSheetThePagesSlideInAndTheirMarksCountBeforeTheExitQuestion) {
    setHomeStatePort(&homeState);
    homeState.setViewWidth(400);
    container->holder(viewSizeProvider).update([](const Size&) { return Size{400, 800}; });
    auto shownSheet = showNestedSheet(
        window->home, *container, 1, proxyGroupProvider, withMembers(GroupMembersKind::proxies, {"hk", "jp"}),
        [](NestedSheet&) { return new QWidget; },
        [](NestedSheet&, QWidget*) { return QtFuture::makeReadyFuture(true); });
    settle(100ms);
    NestedSheet* sheet = window->navigator->topRoute()->page()->findChild<NestedSheet*>();
    ASSERT_NE(sheet, nullptr);
    pushGroupMembersPage(*sheet, GroupMembersKind::proxies);
    settle(500ms);
    auto* editor = qobject_cast<GroupMembersEditor*>(sheet->navigator()->topRoute()->page());
    ASSERT_NE(editor, nullptr);
    // A bottom sheet gives the editor 85 % of the view's height.
    EXPECT_EQ(editor->sizeHint().height(), 680);

    // Add opens the picker on the sheet's own navigator; back returns with the pick made.
    editor->addButton()->click();
    settle(500ms);
    auto* picker = qobject_cast<GroupMembersPicker*>(sheet->navigator()->topRoute()->page());
    ASSERT_NE(picker, nullptr);
    picker->handleAdd("sg", PickerHeading::proxies);
    (void)sheet->handlePop();
    settle(50ms);
    EXPECT_EQ(membersOf(sheet->scope().read(proxyGroupProvider), GroupMembersKind::proxies), (Names{"hk", "jp", "sg"}));

    // A removal still waiting counts when the sheet asks about leaving.
    editor->row(0).remove->click();
    dialogs.clear();
    answers = {true, false};
    (void)sheet->handleClose();
    settle(100ms);
    std::vector<std::string> asked;
    for (const auto& d : dialogs) asked.push_back(d.message);
    EXPECT_EQ(asked, (Names{"Are you sure you want to exit the current window?",
                            "Data changes detected, do you want to save?"}));
}

}  // namespace
}  // namespace tessarin
