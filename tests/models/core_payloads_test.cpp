/*
 * Checks how payloads from the core are decoded into records, how they are written back, and what
 * the records work out from them. Most tests send JSON text through fromJson, inspect the fields
 * and compare toJson output, with JsonDecodeError expected for unsuitable input. The page states
 * are tested as filters that combine keywords with a search query. The ProxyMembers tests cover a
 * list stored as places into a shared table, where an overlay can replace some entries at reading
 * time. Its equality must give the same answer as comparing the entries one by one, whichever
 * tables are shared or were compared before.
 */
#include "models/core_payloads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <memory>
#include <regex>
#include <string>

namespace tessarin {
namespace {

Json parse(const char* text) { return Json::parse(text); }

// A missing value stays unset and does not become 0, and a fraction is cut off, so 120.7 reads as
// 120. A number in quotes is refused, and so is an object without `url`.
TEST(Delay, Decodes) {
    EXPECT_EQ(fromJson<Delay>(parse(R"({"name":"hk","url":"https://t"})")).value, std::nullopt);
    EXPECT_EQ(fromJson<Delay>(parse(R"({"name":"hk","url":"https://t","value":120.7})")).value, 120);
    EXPECT_EQ(toJson(Delay{"hk", "u", -1}).dump(), R"({"name":"hk","url":"u","value":-1})");
    EXPECT_THROW((void)fromJson<Delay>(parse(R"({"name":"hk"})")), JsonDecodeError);
    EXPECT_THROW((void)fromJson<Delay>(parse(R"({"name":"hk","url":"u","value":"1"})")), JsonDecodeError);
}

TEST(ExternalProvider, DecodesTheCoreForm) {
    // The object is left without its closing brace so that the cases below can append more keys
    // and close it themselves.
    const auto base = R"({"name":"p","type":"Proxy","count":3.9,"vehicle-type":"HTTP",
        "update-at":"2025-01-31T18:05:09.123456789+08:00")";
    const auto plain = fromJson<ExternalProvider>(Json::parse(std::string(base) + "}"));
    EXPECT_FALSE(plain.subscriptionInfo);
    EXPECT_FALSE(plain.path);
    EXPECT_EQ(plain.count, 3);
    // 18:05:09 at +08:00 is 10:05:09 in UTC. The nine fraction digits are split into 123
    // milliseconds and 456 microseconds, and the last three are dropped.
    EXPECT_EQ(plain.updateAt, DateTime::utc(2025, 1, 31, 10, 5, 9, 123, 456));
    EXPECT_EQ(plain.updatingKey(), "provider_p");

    // Subscription keys are read capitalised but written in lower case. 1024.5 is cut to 1024, and
    // both the null Upload and the absent fields become 0.
    const auto withInfo = fromJson<ExternalProvider>(
        Json::parse(std::string(base) + R"(,"path":"./p.yaml","subscription-info":{"Total":1024.5,"Upload":null}})"));
    EXPECT_EQ(withInfo.subscriptionInfo, (SubscriptionInfo{0, 0, 1024, 0}));
    const auto written = toJson(withInfo);
    EXPECT_EQ(written["subscription-info"].dump(), R"({"upload":0,"download":0,"total":1024,"expire":0})");
    EXPECT_EQ(written["update-at"], "2025-01-31T10:05:09.123456Z");
    // The written order is the record's own: `path` comes third even though the input had it after
    // `update-at`.
    std::string keys;
    for (auto it = written.begin(); it != written.end(); ++it) keys += it.key() + " ";
    EXPECT_EQ(keys, "name type path count subscription-info vehicle-type update-at ");

    // These tails close the object opened in `base`. Those with `update-at` or `count` repeat a
    // key that is already there; the later value replaces the valid one, and that is why decoding
    // fails.
    for (const auto* tail : {R"(,"update-at":"31/01/2025"})", R"(,"subscription-info":{"Total":"1"}})",
                             R"(,"subscription-info":[]})", R"(,"count":null})"}) {
        SCOPED_TRACE(tail);
        EXPECT_THROW((void)fromJson<ExternalProvider>(Json::parse(std::string(base) + tail)), JsonDecodeError);
    }
}

TEST(ProxiesData, FromRaw) {
    struct Case {
        const char* raw;
        std::vector<std::string> all;
        std::size_t proxies;
    };
    // The order of names comes from `all` if present, with 1 turned into the text `1`; otherwise
    // from GLOBAL followed by its own members; otherwise from the keys as written. An object
    // without `proxies` is taken as the proxy map itself. Names are not checked against the map: x
    // and y are listed although no such proxy exists, so the two counts can differ.
    for (const auto& [raw, all, proxies] : std::initializer_list<Case>{
             {R"({"proxies":{"b":{"name":"b"},"a":{"name":"a"}},"all":["a",1]})", {"a", "1"}, 2},
             {R"({"proxies":{"b":{},"GLOBAL":{"all":["x","y"]},"a":{}}})", {"GLOBAL", "x", "y"}, 3},
             {R"({"proxies":{"GLOBAL":{}}})", {"GLOBAL"}, 1},
             {R"({"proxies":{"b":{},"a":{},"c":{}}})", {"b", "a", "c"}, 3},
             {R"({"b":{},"a":{}})", {"b", "a"}, 2},
             {R"({})", {}, 0},
         }) {
        SCOPED_TRACE(raw);
        const auto data = ProxiesData::fromRaw(Json::parse(raw));
        EXPECT_EQ(data.all, all);
        EXPECT_EQ(data.proxies.size(), proxies);
    }
    const auto data = ProxiesData::fromRaw(Json::parse(R"({"proxies":{"b":{"name":"b","type":"ss"}}})"));
    // ASSERT ends the test here if the name is not found, before the result is dereferenced on the
    // next line.
    ASSERT_TRUE(data.proxies.find("b"));
    EXPECT_EQ((*data.proxies.find("b"))["type"], "ss");
}

TEST(Group, DecodesCoreTypesAndPicksTheSelection) {
    // Reading and writing use different names for the type: the core sends `Selector`, and the
    // record writes `select`. Fields missing from the input are written as null, except the icon,
    // which becomes an empty text.
    const auto group = fromJson<Group>(parse(R"({"type":"Selector","name":"G","all":[{"name":"a","type":"ss"}],"now":"a"})"));
    EXPECT_EQ(group.type, GroupType::Selector);
    EXPECT_EQ(group.icon, "");
    EXPECT_EQ(group.all.size(), 1u);
    EXPECT_EQ(toJson(group).dump(), R"({"type":"select","all":[{"name":"a","type":"ss","now":null}],"now":"a","hidden":null,"testUrl":null,"icon":"","name":"G"})");
    EXPECT_EQ(fromJson<Group>(parse(R"({"type":"URLTest","name":"U"})")).type, GroupType::URLTest);
    // A proxy type that is not a group type is refused, and neither `name` nor `type` may be
    // missing.
    EXPECT_THROW((void)fromJson<Group>(parse(R"({"type":"Direct","name":"x"})")), JsonDecodeError);
    EXPECT_THROW((void)fromJson<Group>(parse(R"({"type":"select"})")), JsonDecodeError);
    EXPECT_THROW((void)fromJson<Group>(parse(R"({"name":"x"})")), JsonDecodeError);

    struct Case {
        GroupType type;
        std::optional<std::string> now;
        const char* selected;
        const char* shown;
    };
    // Which value wins depends on the type. For URLTest a non-empty `now` beats the caller's
    // selection, so A is shown over B; an empty one gives way to B. For Selector the caller's
    // selection wins, and `now` is used when that selection is empty.
    for (const auto& [type, now, selected, shown] : std::initializer_list<Case>{
             {GroupType::URLTest, "A", "B", "A"},
             {GroupType::URLTest, "", "B", "B"},
             {GroupType::Fallback, std::nullopt, "B", "B"},
             {GroupType::Selector, "A", "", "A"},
             {GroupType::Selector, "A", "B", "B"},
             {GroupType::LoadBalance, std::nullopt, "", ""},
         }) {
        Group g;
        g.type = type;
        g.now = now;
        EXPECT_EQ(g.getCurrentSelectedName(selected), shown);
    }
    std::vector<Group> groups(2);
    groups[0].name = "x";
    groups[1].name = "y";
    // The result points into the caller's vector, so it must not be kept past a change that moves
    // the elements.
    EXPECT_EQ(getGroup(groups, "y"), &groups[1]);
    EXPECT_EQ(getGroup(groups, "z"), nullptr);
}

// The equality is written by hand (cheap fields first): each field still decides.
TEST(Group, EveryFieldDecidesEquality) {
    Group base;
    base.all = std::vector<Proxy>{{"a", "ss", std::nullopt}};
    base.name = "G";
    // Setting `hidden` to false must count as a change, since unset and false are different
    // values.
    const std::vector<std::function<void(Group&)>> changes{
        [](Group& g) { g.type = GroupType::URLTest; },
        [](Group& g) { g.all = std::vector<Proxy>{{"b", "ss", std::nullopt}}; },
        [](Group& g) { g.now = "a"; },
        [](Group& g) { g.hidden = false; },
        [](Group& g) { g.testUrl = "https://t"; },
        [](Group& g) { g.icon = "i"; },
        [](Group& g) { g.name = "H"; },
    };
    // The number of fields comes from recordFields(), so a field added to Group without a matching
    // change in this list fails here instead of going untested.
    ASSERT_EQ(changes.size(), std::tuple_size_v<decltype(Group::recordFields())>);
    EXPECT_EQ(base, Group(base));
    for (std::size_t i = 0; i < changes.size(); ++i) {
        Group other = base;
        changes[i](other);
        EXPECT_NE(base, other) << "field " << i;
    }
}

TEST(DelayState, Ranking) {
    // Positive delays come first in ascending order, then 0, then the negative ones, with -5 ahead
    // of -1. At equal delay the group goes before the plain proxy, as with the two entries of 80.
    std::vector<DelayState> states{{0, false}, {120, false}, {-1, false}, {80, false}, {-5, false}, {80, true}};
    std::sort(states.begin(), states.end(), [](const auto& a, const auto& b) { return a.compareTo(b) < 0; });
    std::vector<std::pair<std::int64_t, bool>> order;
    for (const auto& s : states) order.emplace_back(s.delay, s.group);
    EXPECT_EQ(order, (std::vector<std::pair<std::int64_t, bool>>{{80, true}, {80, false}, {120, false}, {0, false}, {-5, false}, {-1, false}}));
    EXPECT_EQ((DelayState{7, true}.compareTo(DelayState{7, true})), 0);
}

TEST(Log, StampsTheCurrentTime) {
    const auto log = fromJson<Log>(parse(R"({"LogLevel":"error","Payload":"boom","dateTime":"1999-01-01 00:00:00"})"));
    EXPECT_EQ(log.logLevel, LogLevel::error);
    EXPECT_NE(log.dateTime, "1999-01-01 00:00:00");
    // The clock's value cannot be known in advance, so the test checks the shape of the stamp and,
    // above, that it is not the time given in the input.
    EXPECT_TRUE(std::regex_match(log.dateTime, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << log.dateTime;
    // Whatever stands under "dateTime" is not read, so it cannot fail the line.
    for (const char* other : {R"({"Payload":"x","dateTime":1700000000})", R"({"Payload":"x","dateTime":{"a":1}})",
                              R"({"Payload":"x","dateTime":[true]})"}) {
        const auto stamped = fromJson<Log>(parse(other));
        EXPECT_EQ(stamped.payload, "x") << other;
        EXPECT_TRUE(std::regex_match(stamped.dateTime, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << other;
    }
    // Missing keys fall back to info and an empty payload, but a level that is present and unknown
    // is an error.
    const auto empty = fromJson<Log>(parse("{}"));
    EXPECT_EQ(empty.logLevel, LogLevel::info);
    EXPECT_EQ(empty.payload, "");
    EXPECT_THROW((void)fromJson<Log>(parse(R"({"LogLevel":"fatal"})")), JsonDecodeError);

    const Log line{LogLevel::warning, "slow", "2025-01-31 18:05:09"};
    EXPECT_EQ(textOf(line), "Log(logLevel: LogLevel.warning, payload: slow, dateTime: 2025-01-31 18:05:09)");
    // The stored time is written out unchanged, yet decoding this text again would stamp a new
    // one, so a Log does not survive a round trip unchanged.
    EXPECT_EQ(toJson(line).dump(), R"({"LogLevel":"warning","Payload":"slow","dateTime":"2025-01-31 18:05:09"})");
    EXPECT_EQ(Log::app("hi").logLevel, LogLevel::info);
}

TEST(Traffic, DecodesAndDescribes) {
    EXPECT_EQ(fromJson<Traffic>(parse("{}")), (Traffic{0, 0}));
    const auto t = fromJson<Traffic>(parse(R"({"up":1536,"down":20971520.5})"));
    EXPECT_EQ(t.up, 1536);
    // Units step by 1024: 1536 / 1024 is 1.5KB, and 20971520 is 20 * 1024 * 1024. The half byte in
    // the input was already cut off, and a whole result is shown without decimals.
    EXPECT_EQ(t.desc(), "1.5KB ↑ 20MB ↓");
}

TEST(TrackerInfo, DecodesConnections) {
    // The missing `download` reads as 0, while the missing speed stays unset, so the two kinds of
    // field must not be treated alike.
    const auto info = fromJson<TrackerInfo>(parse(R"({"id":"c1","upload":10.9,"start":"2025-01-31T10:05:09.5Z",
        "metadata":{},"chains":["DIRECT"],"rule":"MATCH","rulePayload":""})"));
    EXPECT_EQ(info.upload, 10);
    EXPECT_EQ(info.download, 0);
    EXPECT_EQ(info.metadata, Metadata{});
    EXPECT_FALSE(info.downloadSpeed);
    const auto written = toJson(info);
    // The fraction is padded to three digits here, whereas the provider time above, which has
    // microseconds, is written with six.
    EXPECT_EQ(written["start"], "2025-01-31T10:05:09.500Z");
    // The input metadata was empty, but writing it gives the full set of 17 keys, with null for an
    // unset value. Decoding must therefore accept those nulls, which the round trip below
    // confirms.
    EXPECT_EQ(written["metadata"].size(), 17u);
    EXPECT_TRUE(written["metadata"]["dnsMode"].is_null());
    EXPECT_EQ(fromJson<TrackerInfo>(Json::parse(written.dump())), info);

    const auto meta = fromJson<Metadata>(parse(R"({"uid":1000.0,"dnsMode":"fake-ip","sourceGeoIP":["CN"]})"));
    EXPECT_EQ(meta.uid, 1000);
    EXPECT_EQ(meta.dnsMode, DnsMode::fakeIp);
    // Ports are texts, so the bare number 443 fails. DNS modes must match the wire spelling
    // exactly: `fake-ip` is accepted and `fakeip` is not.
    for (const auto* bad : {R"({"sourcePort":443})", R"({"dnsMode":"fakeip"})", R"({"destinationGeoIP":[1]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)fromJson<Metadata>(parse(bad)), JsonDecodeError);
    }
    // The rows have one fault apiece: an unreadable start, then `chains`, `rulePayload` and
    // `metadata` left out. An empty text or list is a different matter from a missing key, as the
    // empty rulePayload accepted above shows.
    for (const auto* bad : {R"({"id":"c","start":"x","metadata":{},"chains":[],"rule":"","rulePayload":""})",
                            R"({"id":"c","start":"2025-01-31","metadata":{},"rule":"","rulePayload":""})",
                            R"({"id":"c","start":"2025-01-31","metadata":{},"chains":[],"rule":""})",
                            R"({"id":"c","start":"2025-01-31","chains":[],"rule":"","rulePayload":""})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)fromJson<TrackerInfo>(parse(bad)), JsonDecodeError);
    }

    TrackerInfo t;
    t.metadata.network = "tcp";
    t.metadata.host = "example.com";
    t.metadata.destinationIP = "1.2.3.4";
    t.metadata.destinationPort = "443";
    // With a host the address follows it after a slash; without one the slash goes too, so no
    // empty part is left in the text.
    EXPECT_EQ(t.desc(), "tcp://example.com/1.2.3.4:443");
    t.metadata.host.clear();
    EXPECT_EQ(t.desc(), "tcp://1.2.3.4:443");
    t.metadata.process = "curl";
    // The uid is added in brackets once it is set to 1000; at its default the process name stands
    // alone.
    EXPECT_EQ(t.progressText(), "curl");
    t.metadata.uid = 1000;
    EXPECT_EQ(t.progressText(), "curl(1000)");
    t.metadata.process.clear();
    t.metadata.uid = 0;
    EXPECT_EQ(t.progressText(), "");
}

TEST(PageStates, Filters) {
    LogsState logs;
    logs.logs = {{LogLevel::info, "Dial Example", ""}, {LogLevel::error, "dial failed", ""}, {LogLevel::warning, "x", ""}};
    // The query ignores case, so `dial` finds `Dial Example` as well as `dial failed`.
    logs.query = "dial";
    EXPECT_EQ(logs.list().size(), 2u);
    // Keywords narrow what the query found: both entries match `dial`, but one of them has the
    // level error.
    logs.keywords = {"error"};
    ASSERT_EQ(logs.list().size(), 1u);
    EXPECT_EQ(logs.list()[0].payload, "dial failed");
    logs.keywords.clear();
    // The query is also tried against the level name, and part of it is enough: `warn` finds the
    // warning entry whose payload is just `x`.
    logs.query = "warn";
    EXPECT_EQ(logs.list().size(), 1u);

    const auto make = [](std::vector<std::string> chains, std::string process, std::string ip, std::string host) {
        TrackerInfo t;
        t.chains = std::move(chains);
        t.metadata.process = std::move(process);
        t.metadata.destinationIP = std::move(ip);
        t.metadata.host = std::move(host);
        t.metadata.network = "tcp";
        return t;
    };
    TrackerInfosState state;
    state.trackerInfos = {make({"DIRECT"}, "curl", "10.1.1.1", ""), make({"Proxy", "HK"}, "Firefox", "8.8.8.8", "Example.com"),
                          make({"Proxy"}, "DIRECT", "1.1.1.1", "")};
    // One keyword can match in different fields: the first connection has DIRECT in its chains,
    // the third has it as its process name. Unlike the query, keywords are case-sensitive, so
    // `direct` finds nothing.
    state.keywords = {"DIRECT"};
    EXPECT_EQ(state.list().size(), 2u);
    state.keywords = {"direct"};
    EXPECT_EQ(state.list().size(), 0u);
    state.keywords.clear();
    state.query = " 8.8.8.8 ";
    EXPECT_EQ(state.list().size(), 0u);  // the address is tested with the untrimmed query
    state.query = "8.8.8.8";
    EXPECT_EQ(state.list().size(), 1u);
    state.query = " example ";
    EXPECT_EQ(state.list().size(), 1u);  // host, network, process and chains use the trimmed query
    // The chain names are joined without a separator before matching, so Proxy and HK together
    // contain `proxyhk`.
    state.query = "proxyhk";
    EXPECT_EQ(state.list().size(), 1u);
    state.query = "FIREFOX";
    EXPECT_EQ(state.list().size(), 1u);
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

TEST(ProxyMembers, EqualityReadsTheEntriesWhateverTheTablesHaveBeenComparedBefore) {
    using Table = ProxyMembers::Table;
    // The tables made here differ in their last entry at most, and each call allocates a new one,
    // so `first` and `same` are equal by content and not by address.
    const auto table = [](const std::string& last) {
        return std::make_shared<const Table>(Table{{"a", "ss", std::nullopt}, {"b", "ss", std::nullopt}, {last, "ss", std::nullopt}});
    };
    const auto first = table("c");
    const auto same = table("c");
    const auto other = table("d");
    const ProxyMembers all(first, {0, 1, 2});
    // Equal tables, once and again (the second time from what was kept).
    EXPECT_EQ(all, ProxyMembers(same, {0, 1, 2}));
    // Places are read in the order given, so {2, 0} lists c and then a.
    EXPECT_EQ(ProxyMembers(first, {2, 0}), ProxyMembers(same, {2, 0}));
    // A table that differs where the members read it, right after.
    EXPECT_NE(all, ProxyMembers(other, {0, 1, 2}));
    // The tables differ at place 2, which neither list reads, so the lists are equal although the
    // tables are not.
    EXPECT_EQ(ProxyMembers(first, {0, 1}), ProxyMembers(other, {0, 1}));
    // Other places reading equal entries are equal; unequal ones are not.
    const auto twice = std::make_shared<const Table>(Table{{"a", "ss", std::nullopt}, {"a", "ss", std::nullopt}});
    // Both places hold the same entry, so swapping them changes nothing a reader can see. In the
    // next check the swapped places hold a and b, and the lists differ.
    EXPECT_EQ(ProxyMembers(twice, {0, 1}), ProxyMembers(twice, {1, 0}));
    EXPECT_NE(ProxyMembers(first, {0, 1}), ProxyMembers(same, {1, 0}));
    // A table freed and another made in its place is compared anew.
    for (int round = 0; round < 20; ++round) {
        // The tables of a round are released when it ends, so the allocator may give their
        // addresses to the next round's tables. A result remembered by address alone could then
        // answer for the wrong pair.
        const auto left = table("x" + std::to_string(round));
        const auto right = table("x" + std::to_string(round));
        EXPECT_EQ(ProxyMembers(left, {2}), ProxyMembers(right, {2}));
        const auto changed = table("y" + std::to_string(round));
        EXPECT_NE(ProxyMembers(left, {2}), ProxyMembers(changed, {2}));
    }
}

// A new answer after a choice differs from the last in one group's entry:
// lists compare equal unless they read that entry, in either order, as often
// as they are compared, cleared through an overlay or not.
TEST(ProxyMembers, AnswersThatDifferInOneEntryAreEqualWhereNoListReadsIt) {
    using Table = ProxyMembers::Table;
    using Moves = std::vector<std::uint32_t>;
    // The argument reaches nothing but the G entry at place 2; the other three entries are the
    // same in both answers.
    const auto answer = [](const std::string& chosen) {
        return std::make_shared<const Table>(Table{{"a", "ss", std::nullopt},
                                                   {"b", "ss", std::nullopt},
                                                   {"G", "Selector", chosen},
                                                   {"c", "ss", std::nullopt}});
    };
    const auto before = answer("a");
    const auto after = answer("b");
    // The move list has one number per place of the table: 0 keeps the table's entry, and the 1 at
    // place 2 puts the first overlay entry, G, in its stead. What the answer had chosen for G is
    // thereby hidden.
    const auto clearedOf = [](const std::shared_ptr<const Table>& table, const std::vector<std::uint32_t>& places,
                              std::optional<std::string> overlayNow = std::nullopt) {
        return ProxyMembers(table, places)
            .overlaid(std::make_shared<const Table>(Table{{"G", "Selector", std::move(overlayNow)}}),
                      std::make_shared<const Moves>(Moves{0, 0, 1, 0}));
    };
    // Used as a place, this value names the overlay's first entry directly instead of an entry of
    // the table.
    constexpr std::uint32_t kOverlay = ProxyMembers::kOverlaid;
    struct Case {
        const char* name;
        ProxyMembers left;
        ProxyMembers right;
        bool equal;
    };
    // Since before and after differ at place 2 alone, lists over {0, 1, 3} are equal and those
    // that include 2 are not, unless an overlay hides the difference. The longer table adds an
    // entry at place 4, which no list reads, so a difference in table size must not decide the
    // result.
    const std::vector<Case> cases = {
        {"proxies only", ProxyMembers(before, {0, 1, 3}), ProxyMembers(after, {0, 1, 3}), true},
        {"the changed group among them", ProxyMembers(before, {0, 1, 2, 3}), ProxyMembers(after, {0, 1, 2, 3}), false},
        {"the changed group last", ProxyMembers(before, {3, 2}), ProxyMembers(after, {3, 2}), false},
        {"other places", ProxyMembers(before, {0, 1}), ProxyMembers(after, {1, 0}), false},
        {"cleared", clearedOf(before, {0, 1, 2, 3}), clearedOf(after, {0, 1, 2, 3}), true},
        {"cleared to another selection", clearedOf(before, {2}), clearedOf(after, {2}, "c"), false},
        {"an overlay place, equal", clearedOf(before, {0}).withPlaces({kOverlay, 1}),
         clearedOf(after, {0}).withPlaces({kOverlay, 1}), true},
        {"an overlay place, unequal", clearedOf(before, {0}).withPlaces({kOverlay, 1}),
         clearedOf(after, {0}, "c").withPlaces({kOverlay, 1}), false},
        {"a longer table", ProxyMembers(before, {0, 1, 3}),
         ProxyMembers(std::make_shared<const Table>(Table{{"a", "ss", std::nullopt},
                                                          {"b", "ss", std::nullopt},
                                                          {"G", "Selector", std::string("b")},
                                                          {"c", "ss", std::nullopt},
                                                          {"d", "ss", std::nullopt}}),
                      {0, 1, 3}),
         true},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.left == c.right, c.equal);
            EXPECT_EQ(c.right == c.left, c.equal);
            // Against the entries themselves.
            EXPECT_EQ(c.left.toVector() == c.right.toVector(), c.equal);
        }
    }
}

TEST(ProxyMembers, CopiesShareTheirPlacesUntilOneChanges) {
    const ProxyMembers original{{"a", "ss", std::nullopt}, {"b", "vmess", std::nullopt}};
    // Copying is cheap because the list of places is shared until a change. sharesPlacesWith asks
    // about that shared storage, which is a separate question from whether the members are equal.
    ProxyMembers copy = original;
    EXPECT_TRUE(copy.sharesPlacesWith(original));
    EXPECT_EQ(copy, original);
    // A change to the copy leaves the original as it was.
    copy.push_back({"c", "trojan", std::nullopt});
    EXPECT_FALSE(copy.sharesPlacesWith(original));
    ASSERT_EQ(original.size(), 2u);
    EXPECT_EQ(original.back().name, "b");
    EXPECT_EQ(copy.size(), 3u);
    EXPECT_EQ(copy.back().name, "c");
    ProxyMembers cleared = original;
    // Clearing has to let go of the shared places and not empty them, or `original` would lose its
    // members too.
    cleared.clear();
    EXPECT_TRUE(cleared.empty());
    EXPECT_EQ(original.size(), 2u);
    EXPECT_EQ(original.toVector().front().name, "a");
    // Lists with no members are equal whether they never had any, were
    // cleared or only reserved room.
    ProxyMembers reserved;
    reserved.reserve(8);
    EXPECT_EQ(reserved, ProxyMembers());
    EXPECT_EQ(cleared, reserved);
    // A list that was never given members can still be iterated, so callers need no check for
    // emptiness before a loop.
    EXPECT_EQ(ProxyMembers().begin(), ProxyMembers().end());
    // Other places over the same table are a list of their own.
    const ProxyMembers narrowed = original.withPlaces({1});
    ASSERT_EQ(narrowed.size(), 1u);
    EXPECT_EQ(narrowed.front().name, "b");
    EXPECT_EQ(original.size(), 2u);
}

TEST(ProxyMembers, AnOverlayStandsInForItsEntriesWhereverThePlacesNameThem) {
    using Table = ProxyMembers::Table;
    const auto table = std::make_shared<const Table>(
        Table{{"a", "ss", std::nullopt}, {"G", "Selector", std::string("a")}, {"b", "ss", std::nullopt}});
    const auto overlay = std::make_shared<const Table>(Table{{"G", "Selector", std::nullopt}});
    const auto moved = std::make_shared<const std::vector<std::uint32_t>>(std::vector<std::uint32_t>{0, 1, 0});
    // A place may occur more than once. {1, 2, 1, 0} reads G, b, G, a, and once the overlay is on,
    // both mentions of G must show the cleared entry.
    const ProxyMembers members(table, {1, 2, 1, 0});
    const ProxyMembers cleared = members.overlaid(overlay, moved);
    // The overlay acts when an entry is read, so adding it leaves the places untouched and both
    // lists can go on sharing them.
    EXPECT_TRUE(cleared.sharesPlacesWith(members));
    const std::vector<Proxy> expected{
        {"G", "Selector", std::nullopt}, {"b", "ss", std::nullopt}, {"G", "Selector", std::nullopt}, {"a", "ss", std::nullopt}};
    EXPECT_EQ(cleared.toVector(), expected);
    EXPECT_EQ(cleared[2], expected[2]);
    // operator[] counts members, but at() takes a place in the table. Place 1 is G, which equals
    // expected[0], whereas the member at index 1 is b. Mixing the two up gives the wrong entry
    // without any error.
    EXPECT_EQ(cleared.at(1), expected[0]);
    EXPECT_EQ(members[0].now, std::optional<std::string>("a"));  // the original reads its own table
    EXPECT_NE(cleared, members);
    // The right side has a table of its own, no overlay and different places, so equality must
    // rest on the entries as they are read.
    EXPECT_EQ(cleared, ProxyMembers(expected));
    // Another answer's equal table, overlay and map read as equal; a map
    // that moves another entry does not, once and again.
    const auto sameTable = std::make_shared<const Table>(*table);
    const auto sameOverlay = std::make_shared<const Table>(*overlay);
    const auto sameMoved = std::make_shared<const std::vector<std::uint32_t>>(*moved);
    // This map covers place 0 instead of place 1, so a is replaced by the overlay's G while the
    // real G keeps its selection.
    const auto otherMoved = std::make_shared<const std::vector<std::uint32_t>>(std::vector<std::uint32_t>{1, 0, 0});
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(cleared, ProxyMembers(sameTable, {1, 2, 1, 0}).overlaid(sameOverlay, sameMoved));
        EXPECT_NE(cleared, ProxyMembers(sameTable, {1, 2, 1, 0}).overlaid(sameOverlay, otherMoved));
    }
    // Narrowed, it still reads the overlay.
    const ProxyMembers narrowed = cleared.withPlaces({1, 0});
    EXPECT_EQ(narrowed.toVector(), (std::vector<Proxy>{expected[0], expected[3]}));
    // A member added to it keeps every earlier entry as it read.
    ProxyMembers grown = cleared;
    // Growing a list that has an overlay must not bring back the hidden selection: both mentions
    // of G stay cleared, and the lists it was derived from keep their length and entries.
    grown.push_back({"c", "ss", std::nullopt});
    auto more = expected;
    more.push_back({"c", "ss", std::nullopt});
    EXPECT_EQ(grown.toVector(), more);
    EXPECT_EQ(cleared.toVector(), expected);
    EXPECT_EQ(members[0].now, std::optional<std::string>("a"));
}

}  // namespace
}  // namespace tessarin
