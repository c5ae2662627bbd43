// Grouping the core's proxy map and ordering members by name and by the
// delay of the proxy a member finally stands for.
#include "core/proxy_grouping.h"

#include "models/json_text.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace tessarin {
namespace {

// A raw map entry with just a name and a type. The default type is not one of the five group
// types, so an entry built this way can be listed as a member but does not become a group itself.
Json proxy(const std::string& name, const std::string& type = "Shadowsocks") {
    return Json{{"name", name}, {"type", type}};
}

// Writes "now" and "testUrl" only when they are given, so a test can tell an absent key from an
// empty string. The members in "all" are names alone; whether they exist depends on which other
// objects are handed to dataOf.
Json group(const std::string& name, const std::string& type, std::vector<std::string> all,
           std::optional<std::string> now = std::nullopt, std::optional<std::string> testUrl = std::nullopt) {
    Json j{{"name", name}, {"type", type}, {"all", all}};
    if (now) j["now"] = *now;
    if (testUrl) j["testUrl"] = *testUrl;
    return j;
}

// Builds the two halves of an answer from one argument list: the map, keyed by name, and the
// top-level "all" list in argument order. Plain proxies go into that list too, so computeGroups
// has to pick the groups out of it. Each object needs a string "name"; other fields may be
// missing, which the task test uses to plant an undecodable member.
ProxiesData dataOf(std::initializer_list<Json> objects) {
    Json proxies = Json::object();
    Json all = Json::array();
    for (const auto& object : objects) {
        proxies[object["name"].get<std::string>()] = object;
        // The list carries the order the tests expect back, so they do not depend on how the map
        // orders its keys.
        all.push_back(object["name"]);
    }
    return ProxiesData::fromRaw(Json{{"proxies", proxies}, {"all", all}});
}

// Reduces a group to its member names in order, so that an expectation can be written as a plain
// list and a failure prints readable names.
std::vector<std::string> names(const Group& g) {
    std::vector<std::string> out;
    for (const auto& member : g.all) out.push_back(member.name);
    return out;
}

// Builds a decoded Group directly, so sorting and selection can be tested without computeGroups.
// Each member gets the same type, even one that names another group; nesting therefore shows only
// through a member name that equals the name of a group in the list passed along.
Group makeGroup(const std::string& name, GroupType type, std::vector<std::string> members,
                std::optional<std::string> now = std::nullopt, std::optional<std::string> testUrl = std::nullopt) {
    Group g;
    g.name = name;
    g.type = type;
    for (auto& m : members) g.all.push_back(Proxy{m, "Shadowsocks", std::nullopt});
    g.now = std::move(now);
    g.testUrl = std::move(testUrl);
    return g;
}

// Nine entries go in and five groups come out. The plain proxies "a" and "b" drop out, and so do
// "Odd", whose type is not a known group type, and "lower", whose type differs from "Selector" in
// case alone.
TEST(ProxyGrouping, OnlyTheFiveGroupTypesBecomeGroupsInListOrder) {
    ComputeGroupsState state;
    state.proxiesData = dataOf({group("Relay", "Relay", {"a"}), proxy("a"), group("Odd", "Compatible", {"a"}),
                                group("Auto", "URLTest", {"a", "missing", "b"}, "a"), proxy("b"),
                                group("Pick", "Selector", {}), group("lb", "LoadBalance", {"b"}),
                                group("fb", "Fallback", {"a"}), group("lower", "selector", {"a"})});
    const auto groups = computeGroups(state);
    std::vector<std::string> groupNames;
    for (const auto& g : groups) groupNames.push_back(g.name);
    EXPECT_EQ(groupNames, (std::vector<std::string>{"Relay", "Auto", "Pick", "lb", "fb"}));
    // A member without an entry in the map is left out; order is kept.
    EXPECT_EQ(names(groups[1]), (std::vector<std::string>{"a", "b"}));
    // Index 1 is "Auto": "Relay" comes first, and the entries "a" and "Odd" between them leave no
    // gap in the result.
    EXPECT_EQ(groups[1].type, GroupType::URLTest);
    EXPECT_EQ(groups[1].now, "a");
    // "Pick" lists no members but still becomes a group; an empty list is no reason to drop it.
    EXPECT_TRUE(groups[2].all.empty());
}

// Covers both ends of missing data: a default-constructed state, and a group entry that has no
// "all" key. The second must give a group with no members rather than an error or no group.
TEST(ProxyGrouping, EmptyMapGivesNoGroupsAndGroupWithoutAllIsEmpty) {
    EXPECT_TRUE(computeGroups(ComputeGroupsState{}).empty());
    ComputeGroupsState state;
    state.proxiesData = ProxiesData::fromRaw(
        Json{{"proxies", {{"G", {{"name", "G"}, {"type", "Selector"}}}}}, {"all", {"G"}}});
    const auto groups = computeGroups(state);
    // A hard assertion, since the next line reads groups[0] and would run past the end of an empty
    // result.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_TRUE(groups[0].all.empty());
}

TEST(ProxyGrouping, SortByNameIsCaseSensitiveByCodeUnits) {
    // U+FF21 (fullwidth A) is one UTF-16 unit above the surrogates of 🇭.
    auto g = makeGroup("G", GroupType::Selector, {"b", "a", "B", "\xEF\xBC\xA1", "\xF0\x9F\x87\xAD", "A1", "A"});
    // The order is that of UTF-16 units, not of UTF-8 bytes. U+1F1ED is the pair D83C DDED, and
    // D83C is below FF21, so the emoji comes before the fullwidth A. Compared as bytes, EF BC A1
    // would come before F0 9F 87 AD and the last two names would swap. Upper case precedes lower
    // case, and "A" precedes "A1" as its prefix.
    const auto sorted = computeSort("", {}, {g}, {}, ProxiesSortType::name);
    EXPECT_EQ(names(sorted[0]),
              (std::vector<std::string>{"A", "A1", "B", "a", "b", "\xF0\x9F\x87\xAD", "\xEF\xBC\xA1"}));
    // "none" keeps what came.
    EXPECT_EQ(names(computeSort("", {}, {g}, {}, ProxiesSortType::none)[0]), names(g));
}

// The input order is mixed so that no rank comes out right by accident. Delays of 80 and 120 lead
// in rising order, and -1 goes last. "p0" with a delay of 0 and "pnone" with no value share the
// middle; their order between themselves is left open, so positions 2 and 3 are not asserted.
TEST(ProxyGrouping, SortByDelayPutsMeasuredThenUntestedThenFailed) {
    auto g = makeGroup("G", GroupType::Selector, {"p120", "p0", "pfail", "p80", "pnone"});
    DelayMap delays{{"http://t", {{"p120", 120}, {"p0", 0}, {"pfail", -1}, {"p80", 80}, {"pnone", std::nullopt}}}};
    const auto sorted = computeSort("http://t", delays, {g}, {}, ProxiesSortType::delay);
    const auto order = names(sorted[0]);
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order[0], "p80");
    EXPECT_EQ(order[1], "p120");
    EXPECT_EQ(order[4], "pfail");
    // Delays under another URL count as untested.
    const auto other = computeSort("http://other", delays, {g}, {}, ProxiesSortType::delay);
    // With no delay known under this URL, all five members tie, and a tie must keep the order the
    // members came in.
    EXPECT_EQ(names(other[0]), names(g));
}

TEST(ProxyGrouping, GroupOwnTestUrlWinsOverDefaultWhenNotBlank) {
    // The two URLs rank "a" and "b" in opposite ways, so the resulting order reveals which URL was
    // looked up.
    DelayMap delays{{"http://own", {{"a", 50}, {"b", 10}}}, {"http://default", {{"a", 10}, {"b", 50}}}};
    auto own = makeGroup("G", GroupType::Selector, {"a", "b"}, std::nullopt, "http://own");
    auto blank = makeGroup("H", GroupType::Selector, {"a", "b"}, std::nullopt, "  ");
    const auto sorted = computeSort("http://default", delays, {own, blank}, {}, ProxiesSortType::delay);
    EXPECT_EQ(names(sorted[0]), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(names(sorted[1]), (std::vector<std::string>{"a", "b"}));
}

TEST(ProxyGrouping, NestedSelectionTakesDelayOfFinalProxyUnderLastGroupUrl) {
    // Outer lists Mid; Mid (own URL) selects Inner; Inner (no URL) selects P.
    std::vector<Group> groups = {makeGroup("Outer", GroupType::Selector, {"Mid", "Q"}),
                                 makeGroup("Mid", GroupType::Selector, {"Inner"}, std::nullopt, "http://mid"),
                                 makeGroup("Inner", GroupType::Selector, {"P"}, std::nullopt, "http://inner")};
    // The stored choices form the chain Mid, Inner, P. P is not a group, so the walk ends there.
    SelectedMap selected{{"Mid", "Inner"}, {"Inner", "P"}};
    // P has a delay under both group URLs, and 999 is the wrong one to pick: Inner is the last
    // group passed, so its URL decides and the delay is 30.
    DelayMap delays{{"http://inner", {{"P", 30}}}, {"http://mid", {{"P", 999}}}, {"http://outer", {{"Q", 40}}}};
    const auto state = computeRealSelectedProxyState("Mid", groups, selected);
    EXPECT_EQ(state, (SelectedProxyState{"P", true, "http://inner"}));
    EXPECT_EQ(computeProxyDelayState(delays, groups, "Mid", selected, "http://outer"), (DelayState{30, true}));
    const auto sorted = computeSort("http://outer", delays, groups, selected, ProxiesSortType::delay);
    EXPECT_EQ(names(sorted[0]), (std::vector<std::string>{"Mid", "Q"}));

    // The last group passed has no URL: the sorting group's URL is used.
    groups[2].testUrl.reset();
    // P needs an entry under the sorting group's URL now that the lookup falls back to it. The
    // expected 70, not 999, also shows that Mid's URL is not carried on once the walk has passed
    // through Inner.
    delays["http://outer"]["P"] = 70;
    EXPECT_EQ(computeProxyDelayState(delays, groups, "Mid", selected, "http://outer"), (DelayState{70, true}));
}

TEST(ProxyGrouping, SelectionResolutionCases) {
    // The position in this list matters further down, where groups[4] is changed to alter "Sel". B
    // is the sole group with a test URL, so an expected state carries a URL only if its walk goes
    // through B.
    std::vector<Group> groups = {makeGroup("A", GroupType::Selector, {"B"}),
                                 makeGroup("B", GroupType::Selector, {"A"}, std::nullopt, "http://b"),
                                 makeGroup("Auto", GroupType::URLTest, {"x"}, ""),
                                 makeGroup("Fast", GroupType::URLTest, {"x", "y"}, "y"),
                                 makeGroup("Sel", GroupType::Selector, {"x", "y"}, "x")};
    // The stored choices for "Fast" and "Sel" are the opposite of their "now" values, so each
    // result shows which of the two sources won. "Auto" has no stored choice, which leaves it with
    // nothing but its empty "now".
    const SelectedMap selected{{"A", "B"}, {"B", "A"}, {"Fast", "x"}, {"Sel", "y"}};
    struct Case {
        const char* name;
        // Holds the final name, the group flag and the test URL of the last group passed. For "A"
        // the walk goes A, B and back to A, where it stops: the name is "A" again, but the URL is
        // the one picked up from B.
        SelectedProxyState expected;
    } cases[] = {
        // Two groups that select each other stop at the first repeated one.
        {"A", {"A", true, "http://b"}},
        // URLTest with an empty "now" and no stored choice resolves to itself.
        {"Auto", {"Auto", true, std::nullopt}},
        // URLTest follows "now" over the stored choice; Selector the reverse.
        {"Fast", {"y", true, std::nullopt}},
        {"Sel", {"y", true, std::nullopt}},
        // A plain proxy gets the group flag of the state after the first step.
        {"x", {"x", true, std::nullopt}},
        {"", {"", false, std::nullopt}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(computeRealSelectedProxyState(c.name, groups, selected), c.expected) << c.name;
    }
    // A selector without a stored choice falls back to "now"; without it, itself.
    EXPECT_EQ(computeRealSelectedProxyState("Sel", groups, {}), (SelectedProxyState{"x", true, std::nullopt}));
    // Takes away the last source of a selection for "Sel". With neither a stored choice nor "now",
    // the group stands for itself, as "Auto" does in the table.
    groups[4].now.reset();
    EXPECT_EQ(computeRealSelectedProxyState("Sel", groups, {}), (SelectedProxyState{"Sel", true, std::nullopt}));
}

// Checks the whole path through the task: grouping, sorting by the state's sort type, and passing
// a decoding error on through the future.
TEST(ProxyGrouping, TaskRunsOnWorkerAndFailsOnUndecodableGroup) {
    ComputeGroupsState state;
    state.sortType = ProxiesSortType::name;
    state.proxiesData = dataOf({group("G", "Selector", {"b", "a"}), proxy("a"), proxy("b")});
    auto future = toGroupsTask(state);
    // The wait must succeed before result() is read. The members went in as "b", "a", so the
    // sorted order below shows that the task applied sortType as well.
    ASSERT_TRUE(test::waitFor(future));
    ASSERT_EQ(future.result().size(), 1u);
    EXPECT_EQ(names(future.result()[0]), (std::vector<std::string>{"a", "b"}));

    // A member object without the required type fails the task, not the caller.
    ComputeGroupsState broken;
    // "x" has to be listed by "G" for the error to appear, because it is as a member that it gets
    // decoded.
    broken.proxiesData = dataOf({group("G", "Selector", {"x"}), Json{{"name", "x"}}});
    // This call must return normally even though its input cannot be decoded. An exception thrown
    // here would end the test instead of reaching the expectation on the future.
    auto failed = toGroupsTask(broken);
    ASSERT_TRUE(test::waitFor(failed));
    // A failed task still counts as finished, so the wait above succeeds; the stored exception is
    // then rethrown to whoever waits on the future.
    EXPECT_THROW(failed.waitForFinished(), std::exception);
}


// The grouping as a value tree reads it: the whole answer parsed first, each
// group's members copied out of the tree. The one-pass reader must match it.
std::vector<Group> groupsOfTree(const std::string& text, const ComputeGroupsState& settings) {
    // Text that is not valid JSON fails here, before any grouping, so this reader throws for a
    // broken answer no matter where the damage is.
    const ProxiesData data = ProxiesData::fromRaw(parseJsonText(text));
    std::vector<Group> groups;
    // Follows the list, not the map, so a name listed twice gives the group twice, and a listed
    // name without an entry is passed over.
    for (const auto& name : data.all) {
        const Json* object = data.proxies.find(name);
        if (!object || !object->is_object()) continue;
        const auto type = object->find("type");
        static const std::set<std::string> kGroupTypes{"Selector", "URLTest", "Fallback", "LoadBalance", "Relay"};
        // A missing, non-string or unknown type means "not a group" and is skipped without an
        // error. Entries skipped here are not decoded at this point, so their other fields may be
        // malformed.
        if (type == object->end() || !type->is_string() || !kGroupTypes.count(type->get<std::string>())) continue;
        Json fields = *object;
        // Decoding works on a copy whose list is emptied, so that the members are filled in by the
        // loop below and a list that is not an array, such as "all":"a", does not reach the
        // decoder. The other fields are still decoded, so a missing name or a "hidden" of the
        // wrong type throws.
        fields["all"] = Json::array();
        Group group = fromJson<Group>(fields);
        std::vector<Proxy> members;
        // Elements that are not strings and names without an entry are dropped quietly, while an
        // entry that exists but cannot be decoded throws. Repeated names stay repeated: ["a","a"]
        // gives two members.
        if (auto all = object->find("all"); all != object->end() && all->is_array())
            for (const auto& member : *all)
                if (member.is_string())
                    if (const Json* proxy = data.proxies.find(member.get<std::string>()))
                        members.push_back(fromJson<Proxy>(*proxy));
        group.all = std::move(members);
        groups.push_back(std::move(group));
    }
    return computeSort(settings.defaultTestUrl, settings.delayMap, std::move(groups), settings.selectedMap,
                       settings.sortType);
}

TEST(ProxyGrouping, OnePassReaderGivesTheTreeReadersGroups) {
    // Serves as the default test URL of the runs and as the key of most delays below, so groups
    // without their own URL find their delays under it.
    const std::string url = "https://www.gstatic.com/generate_204";
    struct Case {
        const char* what;
        std::string answer;
    };
    // Expected results are not written out; they come from groupsOfTree on the same text, so a new
    // case needs just a label and an answer. In the first case, "G" lists eight elements and keeps
    // five: "none" has no entry, and 7 and null are not strings. The top-level list names "G"
    // twice, so two equal groups come out, and "missing" adds nothing.
    const std::vector<Case> cases = {
        {"odd names: quotes, escapes, emoji, empty, a key written twice",
         R"({"proxies":{"a \"q\" \\ b":{"name":"a \"q\" \\ b","type":"ss"},"\u00e9t\u00e9":{"name":"été","type":"vmess","now":null},)"
         R"("🇭🇰 HK | x1.5":{"name":"🇭🇰 HK | x1.5","type":"trojan"},"":{"name":"","type":"ss"},)"
         R"("dup":{"name":"dup-old","type":"ss"},"dup":{"name":"dup","type":"ss","now":"x"},)"
         R"("G":{"name":"G","type":"Selector","all":["dup","","été","a \"q\" \\ b","🇭🇰 HK | x1.5","none",7,null],"now":"été"}},)"
         R"("all":["G","G","missing"]})"},
        {"the profile's own GLOBAL, without a top-level list",
         R"({"proxies":{"GLOBAL":{"name":"GLOBAL","type":"Selector","all":["Auto","b","a"],"now":"Auto","hidden":true},)"
         R"("a":{"name":"a","type":"ss"},"b":{"name":"b","type":"ss"},)"
         R"("Auto":{"name":"Auto","type":"URLTest","all":["b","a"],"now":"a","testUrl":"https://t.example/204"},)"
         R"("Unlisted":{"name":"Unlisted","type":"Selector","all":["a"]}}})"},
        {"no GLOBAL and no list: every key in its order, the map at the top",
         R"({"b":{"name":"b","type":"ss"},"Z":{"name":"Z","type":"Fallback","all":["b","Y"]},)"
         R"("Y":{"name":"Y","type":"LoadBalance","all":["Z","b"],"icon":"i.png"},"x":[1,2],"n":null})"},
        {"missing delays and nested selections",
         R"({"proxies":{"p1":{"name":"p1","type":"ss"},"p2":{"name":"p2","type":"ss"},"p3":{"name":"p3","type":"ss"},)"
         R"("p4":{"name":"p4","type":"ss"},"Inner":{"name":"Inner","type":"Selector","all":["p3","p4"],"now":"p4"},)"
         R"("Outer":{"name":"Outer","type":"Selector","all":["p4","Inner","p1","p2","p3"],"now":"Inner"},)"
         R"("Loop":{"name":"Loop","type":"Relay","all":["Loop","p2"],"now":"Loop"}},)"
         R"("all":["Outer","Inner","Loop"]})"},
        {"providers: members only some of which the map has, groups listed by two groups",
         R"({"proxies":{"prov-1":{"name":"prov-1","type":"Vmess","udp":true,"history":[{"delay":5}]},)"
         R"("prov-2":{"name":"prov-2","type":"Vmess","extra":{"k":[1,{"x":null}]}},"DIRECT":{"name":"DIRECT","type":"Direct"},)"
         R"("Sub":{"name":"Sub","type":"Selector","all":["prov-2","prov-1","prov-9","DIRECT"],"now":"prov-1"},)"
         R"("All":{"name":"All","type":"Selector","all":["Sub","prov-1","prov-2","DIRECT"]},)"
         R"("Too":{"name":"Too","type":"Selector","all":["Sub","prov-1","prov-2","DIRECT"]}},)"
         R"("all":["All","Too","Sub","prov-1"]})"},
        {"names escaped one way as keys and another as members, surrogate pairs, escaped field names",
         R"({"pr\u006fxies":{"A\/b":{"n\u0061me":"A/b","type":"ss"},"\ud83d\ude00 x":{"name":"😀 x","typ\u0065":"ss"},)"
         R"("tab\tq\"":{"name":"tab\tq\"","type":"ss","now":"\u0000"},)"
         R"("G":{"name":"G","t\u0079pe":"Selector","all":["\u0041/b","😀 x","tab\u0009q\u0022","A\\/b"]}},)"
         R"("\u0061ll":["\u0047"]})"},
        {"keys written twice inside records: the last name, type, now and list count",
         R"({"proxies":{"p":{"name":"old","name":"p","type":"ss","now":"x","now":null},"q":{"name":"q","type":"ss"},)"
         R"("NotNow":{"name":"NotNow","type":"Selector","type":"Direct","all":["p"]},)"
         R"("Now":{"name":"Now","type":"ss","type":"URLTest","all":["q"],"all":["p","q"],"now":"q"},)"
         R"("G":{"name":"Old","name":"G","type":"Selector","all":["Now","NotNow","p"]}},)"
         R"("all":["NotNow"],"all":["G","Now","NotNow"]})"},
        {"numbers and strings that read alike: a list naming entries by number or null",
         R"({"proxies":{"7":{"name":"7","type":"ss"},"null":{"name":"null","type":"ss"},"1.5":{"name":"1.5","type":"ss"},)"
         R"("G":{"name":"G","type":"Selector","all":["7",7,"null",null,"1.5",1.5,"true",true]},)"
         R"("8":{"name":"8","type":"Fallback","all":["7"]}},"all":["G",8,null]})"},
        {"a last proxies map that is not an object: the map at the top, with the first one as a plain entry",
         R"({"proxies":{"b":{"name":"b","type":"ss"}},"a":{"name":"a","type":"ss"},)"
         R"("G":{"name":"G","type":"Selector","all":["b","G","a"]},"proxies":[]})"},
        {"a second proxies map replaces the first",
         R"({"proxies":{"a":{"name":"a","type":"ss"},"G":{"name":"G","type":"Selector","all":["a"]}},)"
         R"("proxies":{"b":{"name":"b","type":"ss"},"G":{"name":"G","type":"URLTest","all":["a","b"]}}})"},
        {"blanks everywhere",
         " \n{ \"proxies\" :\t{ \"a\" : { \"name\" : \"a\" , \"type\" : \"ss\" } ,\r\n"
         " \"G\" : { \"type\" : \"Selector\" , \"name\" : \"G\" , \"all\" : [ \"a\" , \"a\" ] } } } \n"},
        {"lists whose text repeats, or nearly: another group's earlier list, other blanks, a list that is no array",
         R"({"proxies":{"a":{"name":"a","type":"ss","all":["b"]},"b":{"name":"b","type":"ss"},)"
         R"("G1":{"name":"G1","type":"Selector","all":["a","b"]},"G2":{"name":"G2","type":"Selector","all":["a","b"]},)"
         R"("G3":{"name":"G3","type":"Selector","all":["a","b"],"all":["b"]},"G4":{"name":"G4","type":"Selector","all":["a", "b"]},)"
         R"("G5":{"name":"G5","type":"Selector","all":"a"},"G6":{"name":"G6","type":"Selector","all":["b"]}},)"
         R"("all":["G6","G5","G4","G3","G2","G1","G2"]})"},
        {"lists of one size that differ, more of them than are matched, then repeats of the first and the last",
         R"({"proxies":{"a":{"name":"a","type":"ss"},"b":{"name":"b","type":"ss"},"c":{"name":"c","type":"ss"},)"
         R"("G1":{"name":"G1","type":"Selector","all":["a","b"]},"G2":{"name":"G2","type":"Selector","all":["b","a"]},)"
         R"("G3":{"name":"G3","type":"Selector","all":["a","c"]},"G4":{"name":"G4","type":"Selector","all":["c","a"]},)"
         R"("G5":{"name":"G5","type":"Selector","all":["b","c"]},"G6":{"name":"G6","type":"Selector","all":["c","b"]},)"
         R"("G7":{"name":"G7","type":"Selector","all":["c","b"]},"G8":{"name":"G8","type":"Selector","all":["a","b"]}},)"
         R"("all":["G1","G2","G3","G4","G5","G6","G7","G8"]})"},
        {"an empty map", R"({"proxies":{}})"},
        {"a map that is not an object", R"({"proxies":[1,2]})"},
        {"not a map at all", R"([1,2,3])"},
    };
    // Chosen so that the nested case has measured, failed and untested members: in "Outer", p4 has
    // 40, p1 has 300, p3 has no delay and p2 has failed.
    DelayMap delays;
    delays[url]["p1"] = 300;
    delays[url]["p2"] = -1;
    delays[url]["p4"] = 40;
    delays[url]["prov-2"] = 10;
    delays[url]["b"] = 80;
    // Filed under the own URL of the group "Auto". There "a" has 20 and "b" is untested, although
    // "b" has 80 under the default URL, so a reader that loses the "testUrl" field would sort
    // "Auto" differently.
    delays["https://t.example/204"]["a"] = 20;
    for (const auto& c : cases) {
        for (const auto sort : {ProxiesSortType::none, ProxiesSortType::name, ProxiesSortType::delay}) {
            // The second map overrides what the answer says in "now". "Inner" moves from p4 with
            // 40 ms to the untested p3, so its rank within "Outer" changes when sorting by delay.
            // Each answer is thus compared in six runs, three sort types times two selections.
            for (const SelectedMap& selected : {SelectedMap{}, SelectedMap{{"Inner", "p3"}, {"Sub", "DIRECT"}}}) {
                ComputeGroupsState settings;
                settings.sortType = sort;
                settings.delayMap = delays;
                settings.selectedMap = selected;
                settings.defaultTestUrl = url;
                const auto expected = groupsOfTree(c.answer, settings);
                const auto got = groupsOfAnswer(c.answer, settings, false).groups;
                EXPECT_EQ(got, expected) << c.what << ", sort " << int(sort);
                // Beyond equal contents, the groups of one answer must share one member table.
                // Empty lists are exempt. got.front() is reached only inside the loop, so an
                // answer without groups does not touch it.
                for (const auto& g : got)
                    if (!g.all.empty()) EXPECT_EQ(g.all.table(), got.front().all.table()) << c.what;
            }
        }
    }
}

TEST(ProxyGrouping, OnePassReaderFailsWhereTheTreeReaderFails) {
    // Each text breaks something that has to be decoded: a group's own field, or a member that a
    // group lists. The last one is no complete JSON at all.
    const std::vector<std::string> broken = {
        R"({"proxies":{"G":{"type":"Selector","all":[]}}})",                             // a group without its name
        R"({"proxies":{"G":{"name":"G","type":"Selector","all":["x"]},"x":{"name":"x"}}})",  // a member without type
        R"({"proxies":{"G":{"name":"G","type":"Selector","all":["x"]},"x":"text"}})",        // a member that is no object
        R"({"proxies":{"G":{"name":"G","type":"Selector","hidden":"no","all":[]}}})",         // a field of the wrong type
        R"({"proxies":{"G":{"name":"G","type":"Selector","all":["x"]},"x":{"name":"x","type":"ss","now":5}}})",
        R"({"proxies":{"G":{"name":"G",)",                                                  // cut short
    };
    for (const auto& text : broken) {
        // The tree reader may fail with different exception types, depending on whether parsing or
        // decoding gave up, so any will do here. The one-pass reader is held to the single type
        // JsonDecodeError for all of these.
        EXPECT_ANY_THROW((void)groupsOfTree(text, {})) << text;
        EXPECT_THROW((void)groupsOfAnswer(text, {}, false), JsonDecodeError) << text;
    }
    // A proxy nobody lists is never decoded, so a broken one does no harm.
    const std::string unused = R"({"proxies":{"G":{"name":"G","type":"Selector","all":[]},"x":{"name":"x"}}})";
    EXPECT_EQ(groupsOfAnswer(unused, {}, false).groups, groupsOfTree(unused, {}));
}

// Every value of the answer is checked, read or not: the reader refuses what
// a strict parser refuses, here inside a field nobody reads.
TEST(ProxyGrouping, OnePassReaderRefusesExactlyWhatAStrictParserRefuses) {
    // Values at the edge of what is allowed. The first two are the largest unsigned and the
    // smallest signed 64-bit integers, and 1.7976931348623157e308 is the largest double. A number
    // too small for a double, such as 1e-400, is accepted, and so is a zero with a huge exponent.
    // More digits than 64 bits hold are fine once an exponent makes the number a floating-point
    // one, as in 99999999999999999999e-5.
    const std::vector<std::string> accepted = {
        "18446744073709551615", "-9223372036854775808", "123456789012345678", "1e-400", "1.7976931348623157e308",
        "0.0000000000000000000000000000000001e-400", "99999999999999999999e-5", "[0e99999999999]", "-0.0e-0", "1E+5",
        R"("\u0000")", R"("\ud83d\ude00")", R"("\/\b\f\n\r\t\"\\")", "[[[]]]", R"({"a":{},"a":[]})", " \t\r\n 1 \n",
        "\"\xF0\x9F\x87\xAD\"",
    };
    // Many of these lie one step past an accepted value. An integer beyond 64 bits is refused
    // rather than turned into a double, and 1.7976931348623159e308 would round to infinity.
    // Escaped surrogates must form a high-low pair. The raw bytes at the end are invalid UTF-8: FF
    // cannot occur, C0 AF is an overlong form, and ED A0 80 encodes a surrogate.
    const std::vector<std::string> refused = {
        "18446744073709551616", "-9223372036854775809", "123456789012345678901234567890", "1e400", "-1e400",
        "1.7976931348623159e308", "01", "-01", "1.", "-", ".5", "+1", "1e", "1e+", "NaN", "Infinity",
        R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")", R"("\ud800\udbff")", R"("\x")", R"("\u12g4")",
        R"("\u00")", "\"a\tb\"", "'a'", "tru", "nul", "truex", "[1,]", R"({"a":1,})", R"({"a" 1})", "[1 2]",
        "{1:2}", "[1]]", R"({"a":1}})", "", "\"\xFF\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"",
    };
    // Puts the value into a field of "x", which "G" does not list, so it affects no group and can
    // matter only through the syntax check. The three closing braces end "x", the map and the
    // answer. A value with a surplus brace, such as {"a":1}}, therefore ends the answer early and
    // leaves one brace behind.
    const auto answer = [](const std::string& value) {
        return R"({"proxies":{"G":{"name":"G","type":"Selector","all":["y"]},"y":{"name":"y","type":"ss"},)"
               R"("x":{"name":"x","type":"ss","extra":)" + value + "}}}";
    };
    for (const auto& value : accepted) {
        // Accepting the value is not enough: the reader must also step over it correctly and still
        // deliver "G" with its one member.
        const auto groups = groupsOfAnswer(answer(value), {}, false).groups;
        ASSERT_EQ(groups.size(), 1u) << value;
        EXPECT_EQ(names(groups[0]), std::vector<std::string>{"y"}) << value;
    }
    // The wrapper is the same as for the accepted values, so a refusal can come only from the
    // value itself.
    for (const auto& value : refused)
        EXPECT_THROW((void)groupsOfAnswer(answer(value), {}, false), JsonDecodeError) << value;

    // Nesting as deep as the strict parser takes, and a level more; a text
    // that is no map is still checked whole.
    const auto arrays = [](int depth) { return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']'); };
    // Unlike the arrays, whose innermost one is empty, these objects hold a number at the bottom.
    // That number takes up a level of its own, so 1023 objects reach the same depth as 1024
    // arrays, and the limits tested below differ by one.
    const auto objects = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += R"({"a":)";
        return text + "1" + std::string(std::size_t(depth), '}');
    };
    // An accepted text that holds no groups gives an empty result, not an error: the array is no
    // map, and the nested objects have no entry with a group type.
    EXPECT_TRUE(groupsOfAnswer(arrays(1024), {}, false).groups.empty());
    EXPECT_TRUE(groupsOfAnswer(objects(1023), {}, false).groups.empty());
    EXPECT_THROW((void)groupsOfAnswer(arrays(1025), {}, false), JsonDecodeError);
    EXPECT_THROW((void)groupsOfAnswer(objects(1024), {}, false), JsonDecodeError);
    // Covers the text around the value: trailing characters, a byte order mark, blanks alone, an
    // object left open, and a second value after a complete answer.
    for (const char* text : {"{} x", "\xEF\xBB\xBF{}", " ", "{", R"({"proxies":{}} {})"})
        EXPECT_THROW((void)groupsOfAnswer(text, {}, false), JsonDecodeError) << text;
}

// Lists far longer than any table case, with every name escaped in the
// lists but not in the keys: the same groups as the tree reader's.
TEST(ProxyGrouping, OnePassReaderTakesHugeListsAsTheTreeReaderDoes) {
    // Also fixes the expected list sizes below. It stays above 500, so the delay values written
    // into the unread "history" fields repeat.
    constexpr int kProxies = 30'000;
    std::string text = R"({"proxies":{)";
    std::string all;
    for (int i = 0; i < kProxies; ++i) {
        const std::string name = "node " + std::to_string(i) + " \xC3\xA9";
        text += Json(name).dump() + R"(:{"name":)" + Json(name).dump() + R"(,"type":"ss","history":[{"delay":)" +
                std::to_string(i % 500) + "}]},";
        // Members are listed in reverse: i = 0 adds "node 29999 é" and the last step adds "node 0
        // é". List order and key order thus differ, and a reader that returned the members in map
        // order could not pass as one that follows the list.
        all += std::string(i ? "," : "") + "\"node " + std::to_string(kProxies - 1 - i) + " \\u00e9\"";
    }
    // The list of "B" begins with the same text as that of "A" but has one more member, the group
    // "A" itself. The two lists must not be taken for equal on the strength of their common
    // beginning.
    text += R"("A":{"name":"A","type":"Selector","all":[)" + all + R"(]},"B":{"name":"B","type":"URLTest","all":[)" +
            all + R"(,"A"]}},"all":["A","B"]})";
    ComputeGroupsState settings;
    // Name order matches neither the lists nor the order in which the keys were written: "node 10
    // é" comes before "node 2 é", because "1" is below "2". In "B", the member "A" moves from the
    // end to the front.
    settings.sortType = ProxiesSortType::name;
    const auto got = groupsOfAnswer(text, settings, false).groups;
    ASSERT_EQ(got.size(), 2u);
    // The sizes are checked against known numbers because the comparison with the tree reader
    // would not notice if both readers dropped the same members.
    EXPECT_EQ(got[0].all.size(), std::size_t(kProxies));
    EXPECT_EQ(got[1].all.size(), std::size_t(kProxies) + 1);
    EXPECT_EQ(got, groupsOfTree(text, settings));
}

}  // namespace
}  // namespace tessarin
