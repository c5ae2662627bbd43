/*
 * Pins down how the view state values behave: which differences make two states unequal, what
 * their text and JSON look like, and which values they start with. States are mostly built twice
 * by separate routes and then compared, so equality has to come from content and not from shared
 * storage. Where equality is checked, the hash is often checked with it, because the states also
 * serve as keys in hashed sets. Limits, message ids and the navigation index are checked with
 * worked values. Apart from small builder helpers the tests are independent of each other.
 */
#include "models/view_state.h"

#include <gtest/gtest.h>

#include <regex>
#include <unordered_set>

namespace tessarin {
namespace {

Rule rule(std::int64_t id, const char* line) {
    return Rule::parse(line, id);
}

// Everything but the added rules is fixed, so two results can differ only in those rules and their
// order.
SetupState setupFor(std::vector<Rule> addedRules) {
    SetupState s;
    s.profileId = 42;
    s.profileLastUpdateDate = 1'700'000'000'000;
    s.addedRules = std::move(addedRules);
    s.overrideDns = true;
    return s;
}

TEST(ViewStates, SetupStateEqualityFollowsRuleOrder) {
    const Rule first = rule(1, "DOMAIN,a.example,DIRECT");
    const Rule second = rule(2, "DOMAIN-SUFFIX,b.example,REJECT");

    const SetupState a = setupFor({first, second});
    // The rules are parsed again instead of copied, so the match with a shows comparison by value.
    const SetupState sameAgain = setupFor({rule(1, "DOMAIN,a.example,DIRECT"), rule(2, "DOMAIN-SUFFIX,b.example,REJECT")});
    const SetupState swapped = setupFor({second, first});

    EXPECT_EQ(a, sameAgain);
    EXPECT_EQ(hashOf(a), hashOf(sameAgain));
    EXPECT_NE(a, swapped);
    // A change deep inside the DNS settings counts too.
    EXPECT_NE(a, copyWith(a, [](SetupState& s) { s.dns.nameserver.push_back("1.1.1.1"); }));
}

TEST(ViewStates, SetupStateWithoutProfileIsStandardAndEmpty) {
    const SetupState s;
    EXPECT_FALSE(s.profileId);
    EXPECT_FALSE(s.profileLastUpdateDate);
    EXPECT_EQ(s.overwriteType, OverwriteType::standard);
    EXPECT_TRUE(s.rules.empty() && s.proxyGroups.empty() && s.addedRules.empty());
    EXPECT_FALSE(s.script);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check. It stops at the opening of the DNS part, whose own fields may change without touching
    // this test.
    EXPECT_EQ(toString(s).rfind("SetupState(profileId: null, profileLastUpdateDate: null, "
                                "overwriteType: OverwriteType.standard, rules: [], proxyGroups: [], addedRules: [], "
                                "script: null, overrideDns: false, dns: Dns(",
                                0),
              0u)
        << toString(s);
}

TEST(ViewStates, AppStateAtStartUp) {
    const AppState state = AppState::initial(Brightness::dark, 10);
    EXPECT_EQ(state.brightness, Brightness::dark);
    EXPECT_EQ(state.version, 10);
    EXPECT_EQ(state.pageLabel, PageLabel::dashboard);
    EXPECT_EQ(state.coreStatus, CoreStatus::connecting);
    EXPECT_EQ(state.viewSize, (Size{0, 0}));
    EXPECT_FALSE(state.runTime);
    EXPECT_EQ(state.totalTraffic, (Traffic{0, 0}));

    // The state is const, so the entries go into copies of its three lists; the last checks show
    // that the copies do not write through to it.
    auto requests = state.requests.copyWith();
    auto logs = state.logs.copyWith();
    auto traffics = state.traffics.copyWith();
    // 1005 entries overrun the limits on purpose. The requests keep 1000, dropping ids 0 to 4, so
    // the front is 5; the traffics keep the last 30, so the newest, 1004, is at the back.
    for (int i = 0; i < 1005; ++i) {
        TrackerInfo info;
        info.id = std::to_string(i);
        requests.add(info);
        logs.add(Log{LogLevel::info, std::to_string(i), {}});
        traffics.add(Traffic{static_cast<double>(i), 0});
    }
    EXPECT_EQ(requests.size(), 1000u);
    EXPECT_EQ(requests.list().front().id, "5");  // the oldest go first
    EXPECT_EQ(logs.size(), 1000u);
    EXPECT_EQ(traffics.size(), 30u);
    EXPECT_EQ(traffics.list().back().up, 1004);
    // The published state is never changed by adding to a copy.
    EXPECT_TRUE(state.requests.empty());
    // Only the traffics are replaced, so the inequality must come from comparing what that list
    // holds.
    EXPECT_NE(state, copyWith(state, [&](AppState& s) { s.traffics = traffics; }));
}

TEST(ViewStates, CommonMessageAlwaysLastsThreeSeconds) {
    const auto plain = CommonMessage::create("Saved");
    bool ran = false;
    const auto withAction = CommonMessage::create("Deleted", MessageActionState{"Undo", [&ran] { ran = true; }});
    for (const auto& m : {plain, withAction}) {
        EXPECT_EQ(m.duration, std::chrono::seconds(3));
        // The pattern is a random (version 4) UUID in lower case: the third group starts with 4
        // and the fourth with 8, 9, a or b.
        EXPECT_TRUE(std::regex_match(m.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
            << m.id;
    }
    EXPECT_NE(plain.id, withAction.id);
    EXPECT_NE(CommonMessage::create("Saved"), plain);  // each message is its own
    withAction.actionState->action();
    EXPECT_TRUE(ran);
    // A callback has no readable value, so it prints as the fixed word Closure. The search starts
    // at the duration because the id before it differs from one message to the next.
    EXPECT_NE(toString(withAction).find(", duration: 0:00:03.000000, actionState: MessageActionState(label: Undo, "
                                        "action: Closure))"),
              std::string::npos)
        << toString(withAction);
}

TEST(ViewStates, NavigationIndexIsTheLastItemForThePage) {
    auto item = [](PageLabel label) {
        NavigationItem i;
        i.label = label;
        return i;
    };
    // The proxies page is listed twice, at 1 and 3, to tell the last match from the first; the
    // logs page is left out.
    const std::vector<NavigationItem> items{item(PageLabel::dashboard), item(PageLabel::proxies),
                                            item(PageLabel::tools), item(PageLabel::proxies)};
    struct Case {
        PageLabel page;
        std::int64_t index;
    };
    // A page that is not listed gives 0, the same index as the dashboard, so 0 alone does not
    // prove that the page was found.
    for (const auto& [page, index] : {Case{PageLabel::dashboard, 0}, Case{PageLabel::tools, 2},
                                      Case{PageLabel::proxies, 3}, Case{PageLabel::logs, 0}}) {
        EXPECT_EQ(NavigationState::of(page, items, ViewMode::desktop, std::nullopt).currentIndex, index)
            << toString(page);
    }
    EXPECT_EQ(NavigationState::of(PageLabel::logs, {}, ViewMode::mobile, "en").currentIndex, 0);
}

TEST(ViewStates, CollectionsCompareByContentAndActionsByIdentity) {
    // The two names are given in opposite order and must still count as equal, unlike the added
    // rules of a setup, where order matters.
    ProxiesListState a{{}, {"b", "a"}, ProxyCardType::shrink, 2};
    ProxiesListState b{{}, {"a", "b"}, ProxyCardType::shrink, 2};
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashOf(a), hashOf(b));

    ComputeGroupsState g1;
    // Both maps are filled in opposite orders in g1 and g2, so neither equality nor a later
    // comparison may depend on insertion order. The empty delay for p2 is stored as an entry of
    // its own.
    g1.delayMap["https://t"]["p1"] = 10;
    g1.delayMap["https://t"]["p2"] = std::nullopt;
    g1.selectedMap = {{"G", "p1"}, {"H", "p2"}};
    ComputeGroupsState g2;
    g2.selectedMap = {{"H", "p2"}, {"G", "p1"}};
    g2.delayMap["https://t"]["p2"] = std::nullopt;
    g2.delayMap["https://t"]["p1"] = 10;
    EXPECT_EQ(g1, g2);
    g2.delayMap["https://t"]["p2"] = -1;  // a failed test is not an untested proxy
    EXPECT_NE(g1, g2);

    // Copies of one callback count as the same action. The lambda in the last check has the same
    // signature and an empty body too, yet it is a separate callback and makes the state differ.
    const Callback<void(const std::string&)> onSearch = [](const std::string&) {};
    const AppBarSearchState s1{onSearch, true, "q"};
    EXPECT_EQ(s1, (AppBarSearchState{onSearch, true, "q"}));
    EXPECT_NE(s1, (AppBarSearchState{[](const std::string&) {}, true, "q"}));
}

// The page's states hold the groups as one shared list; two lists with the
// same groups are the same state however they were made, in every form.
TEST(ViewStates, SharedGroupListsActAsTheirGroups) {
    // Each call builds a new vector, and the selected name is the only thing that varies between
    // calls.
    const auto makeGroups = [](const char* selected) {
        Group g;
        g.type = GroupType::Selector;
        g.all = ProxyMembers(std::vector<Proxy>{{"hk", "ss", std::nullopt}, {"jp", "vmess", std::nullopt}});
        g.now = selected;
        g.name = "Select";
        return std::vector<Group>{g};
    };
    const GroupList one(makeGroups("hk"));
    const GroupList sameAgain(shareGroups(makeGroups("hk")));
    const GroupList other(makeGroups("jp"));
    // The checks below mean something only if the two lists are separate objects; with one shared
    // pointer, comparing addresses would be enough to pass.
    ASSERT_NE(one.shared(), sameAgain.shared());

    EXPECT_EQ((GroupsState{one}), (GroupsState{sameAgain}));
    EXPECT_NE((GroupsState{one}), (GroupsState{other}));
    EXPECT_EQ(hashOf(GroupsState{one}), hashOf(GroupsState{sameAgain}));
    // Unequal values may in general share a hash. For these fixed inputs a difference is expected,
    // which shows that the selected proxy takes part in it.
    EXPECT_NE(hashOf(GroupsState{one}), hashOf(GroupsState{other}));
    EXPECT_EQ((ProxiesTabState{one, "Select", ProxyCardType::expand, 3}),
              (ProxiesTabState{sameAgain, "Select", ProxyCardType::expand, 3}));
    EXPECT_NE((ProxiesListState{one, {}, ProxyCardType::expand, 3}),
              (ProxiesListState{other, {}, ProxyCardType::expand, 3}));

    // Text and JSON read as the plain list of groups.
    EXPECT_EQ(toString(GroupsState{one}), "GroupsState(value: " + textOf(one.value()) + ")");
    // Keeps the comparison above from passing on a text that leaves out the groups' content.
    EXPECT_NE(textOf(one.value()).find("now: hk"), std::string::npos) << textOf(one.value());
    const GroupsState back = fromJson<GroupsState>(toJson(GroupsState{one}));
    EXPECT_EQ(back.value, one);
    EXPECT_EQ(toJson(back), toJson(GroupsState{one}));
    // A state that was never given a list must also encode and come back as empty.
    EXPECT_TRUE(fromJson<GroupsState>(toJson(GroupsState{})).value.empty());
}

TEST(ViewStates, TextForms) {
    // The expected strings fix the conventions: an empty optional prints as null, an enum carries
    // its type name, and a whole double keeps its decimal, as in 12.0.
    EXPECT_EQ(toString(NetworkDetectionState{true, std::nullopt}), "NetworkDetectionState(isLoading: true, ipInfo: null)");
    EXPECT_EQ(toString(NetworkDetectionState{false, IpInfo{"1.2.3.4", "DE"}}),
              "NetworkDetectionState(isLoading: false, ipInfo: IpInfo(ip: 1.2.3.4, countryCode: DE))");
    EXPECT_EQ(toString(ProxyState{true, false, {"localhost", "*.local"}, 7890}),
              "ProxyState(isStart: true, systemProxy: false, bassDomain: [localhost, *.local], port: 7890)");
    EXPECT_EQ(toString(DashboardState{{DashboardWidget::tunButton}, 640.5}),
              "DashboardState(dashboardWidgets: [DashboardWidget.tunButton], contentWidth: 640.5)");
    EXPECT_EQ(toString(SelectedProxyState{"auto", false, std::nullopt}),
              "SelectedProxyState(proxyName: auto, group: false, testUrl: null)");
    EXPECT_EQ(toString(ProxiesListHeaderSelectorState{12.0, 3}),
              "ProxiesListHeaderSelectorState(offset: 12.0, currentIndex: 3)");
    EXPECT_EQ(toString(AppBarState{}), "AppBarState(searchState: null)");
}

TEST(ViewStates, TuplesCompareByTypeAndContent) {
    const VM2<bool, std::vector<int>> a{true, {}};
    const VM2<bool, std::vector<int>> b{true, std::vector<int>{}};
    // Both vectors are empty, so only the element type separates this tuple from a. The comparison
    // must compile and give unequal.
    const VM2<bool, std::vector<std::string>> otherTypes{true, {}};
    EXPECT_TRUE(a == b);
    EXPECT_EQ(hashOf(a), hashOf(b));
    EXPECT_FALSE(a == otherTypes);
    EXPECT_TRUE(a != otherTypes);
    EXPECT_FALSE((a == VM2<bool, std::vector<int>>{true, {1}}));

    // The text names the element types in its own terms: a vector is List, a 64-bit integer is
    // int, and an optional gets a question mark.
    EXPECT_EQ(toString(a), "VM2<bool, List<int>>(a: true, b: [])");
    const VM3<Mode, std::int64_t, bool> tray{Mode::rule, 7890, false};
    EXPECT_EQ(toString(tray), "VM3<Mode, int, bool>(a: Mode.rule, b: 7890, c: false)");
    const VM5<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t> ports{7890, 0, 0, 0, 0};
    EXPECT_EQ(toString(ports), "VM5<int, int, int, int, int>(a: 7890, b: 0, c: 0, d: 0, e: 0)");
    EXPECT_EQ(toString(VM<std::optional<std::string>>{std::nullopt}), "VM<String?>(a: null)");
    // std::set keeps its elements sorted, so b and a print as a, b.
    EXPECT_EQ(toString(VM2<std::string, std::set<std::string>>{"x", {"b", "a"}}),
              "VM2<String, Set<String>>(a: x, b: {a, b})");

    // Only a was inserted; finding b needs equal tuples to have equal hashes.
    std::unordered_set<VM2<bool, std::vector<int>>> seen{a};
    EXPECT_TRUE(seen.contains(b));
}

}  // namespace
}  // namespace tessarin
