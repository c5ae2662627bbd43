/*
 * Checks how rule lines, proxy groups and the core's whole configuration answer become typed
 * values, and how these are written back as lines or JSON. Rule::parse splits a line into action,
 * content, target and flags, and rawValue joins them again in a normal form that may differ from
 * the input. ClashConfig::fromJson uses the same rule reading for its rules and reports the index
 * of a bad one. CustomOverwriteDate::build then merges proxies and groups into one list of
 * possible rule targets.
 */
#include "models/profile_config.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using Opt = std::optional<std::string>;

TEST(Rule, ParsesRuleLines) {
    // One row gives a line, the fields expected from it and the line written back. Content,
    // target, provider and subRule are optional, so "not set" and "set but empty" are told apart.
    struct Case {
        const char* line;
        RuleAction action;
        Opt content;
        Opt target;
        Opt provider;
        Opt subRule;
        bool src;
        bool noResolve;
        const char* rawValue;
    };
    const Opt none;
    // After the flags are taken off, the first field is the content and the last is the target;
    // fields between them are dropped, as x is in "domain-suffix,a.com,x,Proxy". A lone field
    // serves as both, so "MATCH,DIRECT" is written with DIRECT twice. Action names are
    // case-sensitive and an unknown one becomes DOMAIN. RULE-SET puts its first field in the
    // provider, and SUB-RULE puts its last in subRule.
    for (const auto& c : std::initializer_list<Case>{
             {"", RuleAction::DOMAIN, none, "DIRECT", none, none, false, false, "DOMAIN,DIRECT"},
             {"MATCH,DIRECT", RuleAction::MATCH, "DIRECT", "DIRECT", none, none, false, false, "MATCH,DIRECT,DIRECT"},
             {"RULE-SET,ads,REJECT,no-resolve", RuleAction::RULE_SET, none, "REJECT", "ads", none, false, true,
              "RULE-SET,ads,REJECT,no-resolve"},
             {"IP-CIDR,10.0.0.0/8,DIRECT,src,no-resolve", RuleAction::IP_CIDR, "10.0.0.0/8", "DIRECT", none, none,
              true, true, "IP-CIDR,10.0.0.0/8,DIRECT,src,no-resolve"},
             {"DOMAIN-SUFFIX,example.com,Proxy,no-resolve", RuleAction::DOMAIN_SUFFIX, "example.com", "Proxy", none,
              none, false, true, "DOMAIN-SUFFIX,example.com,Proxy"},
             {"GEOIP, CN , DIRECT ", RuleAction::GEOIP, "CN", "DIRECT", none, none, false, false, "GEOIP,CN,DIRECT"},
             {"domain-suffix,a.com,x,Proxy", RuleAction::DOMAIN, "a.com", "Proxy", none, none, false, false,
              "DOMAIN,a.com,Proxy"},
             // Flags are whole tokens: words that contain them are values.
             {"DOMAIN,resource.com,DIRECT", RuleAction::DOMAIN, "resource.com", "DIRECT", none, none, false, false,
              "DOMAIN,resource.com,DIRECT"},
             {"SRC-IP-CIDR,192.168.1.2/32,no-resolve-group", RuleAction::SRC_IP_CIDR, "192.168.1.2/32",
              "no-resolve-group", none, none, false, false, "SRC-IP-CIDR,192.168.1.2/32,no-resolve-group"},
             {"IP-ASN,13335,Proxy, no-resolve", RuleAction::IP_ASN, "13335", "Proxy", none, none, false, true,
              "IP-ASN,13335,Proxy,no-resolve"},
             // Logic rules and sub-rules keep their whole condition.
             {"AND,((DOMAIN,baidu.com),(NETWORK,UDP)),REJECT", RuleAction::AND, "((DOMAIN,baidu.com),(NETWORK,UDP))",
              "REJECT", none, none, false, false, "AND,((DOMAIN,baidu.com),(NETWORK,UDP)),REJECT"},
             {"NOT,((SRC-IP-CIDR,10.0.0.0/8)),DIRECT", RuleAction::NOT, "((SRC-IP-CIDR,10.0.0.0/8))", "DIRECT", none,
              none, false, false, "NOT,((SRC-IP-CIDR,10.0.0.0/8)),DIRECT"},
             {"SUB-RULE,(OR,((NETWORK,TCP),(DOMAIN,a.com))),sub1", RuleAction::SUB_RULE,
              "(OR,((NETWORK,TCP),(DOMAIN,a.com)))", none, none, "sub1", false, false,
              "SUB-RULE,(OR,((NETWORK,TCP),(DOMAIN,a.com))),sub1"},
             // Empty fields are skipped; a field of blanks stays as an empty value.
             {"DOMAIN,,a.com", RuleAction::DOMAIN, "a.com", "a.com", none, none, false, false, "DOMAIN,a.com,a.com"},
             {"DOMAIN, ,X", RuleAction::DOMAIN, "", "X", none, none, false, false, "DOMAIN,,X"},
         }) {
        SCOPED_TRACE(c.line);
        const auto rule = Rule::parse(c.line, 5);
        EXPECT_EQ(rule.id, 5);
        EXPECT_EQ(rule.ruleAction, c.action);
        EXPECT_EQ(rule.content, c.content);
        EXPECT_EQ(rule.ruleTarget, c.target);
        EXPECT_EQ(rule.ruleProvider, c.provider);
        EXPECT_EQ(rule.subRule, c.subRule);
        EXPECT_EQ(rule.src, c.src);
        // The flag is stored whatever the action, but rawValue leaves it out for DOMAIN-SUFFIX
        // while writing it for RULE-SET, IP-CIDR and IP-ASN.
        EXPECT_EQ(rule.noResolve, c.noResolve);
        EXPECT_FALSE(rule.order);
        EXPECT_EQ(rule.rawValue(), c.rawValue);
        // The written line reads back as the same rule.
        if (std::string_view(c.line).size() > 0 && c.action != RuleAction::DOMAIN_SUFFIX && c.content != "") {
            // The skipped rows do not survive a second reading intact. "DOMAIN,,X" loses its empty
            // field and would come back with X as both content and target, and the "DOMAIN,DIRECT"
            // written for an empty line would likewise gain a content. The DOMAIN-SUFFIX line no
            // longer carries its flag.
            EXPECT_EQ(Rule::parse(rule.rawValue(), 5).rawValue(), rule.rawValue());
        }
    }
    // These lines leave no target once the action, empty fields and flags are gone. In
    // "DOMAIN,src" the last word counts as a flag, so nothing remains.
    for (const auto* bad : {"MATCH", "DIRECT", ",,,", "src,no-resolve", "DOMAIN,src"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)Rule::parse(bad), std::invalid_argument);
    }
    // Without an id argument a new one is drawn per call, so two readings of the same line stay
    // distinct.
    EXPECT_NE(Rule::parse("MATCH,DIRECT").id, Rule::parse("MATCH,DIRECT").id);

    // A logic condition whose brackets do not match is refused with a reason,
    // never read as a condition that swallows its target.
    for (const auto* unbalanced : {"AND,((DOMAIN,a.com),(NETWORK,UDP),REJECT", "OR,(DOMAIN,a.com)),DIRECT",
                                   "NOT,)(DOMAIN,a.com),DIRECT", "SUB-RULE,(OR,((NETWORK,TCP)),sub1"}) {
        // The first and last rows leave one bracket open, so the comma before the target would
        // still count as inside the condition. The second closes one too many, and the third
        // closes before anything was opened.
        SCOPED_TRACE(unbalanced);
        try {
            (void)Rule::parse(unbalanced);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("brackets"), std::string::npos) << e.what();
        }
    }
    // Brackets outside logic rules are only text.
    EXPECT_EQ(Rule::parse("DOMAIN-REGEX,^(a|b,DIRECT").content, "^(a|b");
}

TEST(Rule, InitJsonAndOrder) {
    const auto blank = Rule::init();
    // The blank rule carries -1 as its id, and its unset content is left out of the line but
    // written as null in JSON.
    EXPECT_EQ(blank.id, -1);
    EXPECT_EQ(blank.rawValue(), "DOMAIN,DIRECT");
    EXPECT_EQ(toJson(blank).dump(),
              R"({"id":-1,"ruleAction":"DOMAIN","content":null,"ruleTarget":"DIRECT","ruleProvider":null,"subRule":null,"noResolve":false,"src":false,"order":null})");
    // An id this large exceeds what a double holds exactly, so the round trip below depends on
    // integers staying integers.
    const auto rule = Rule::parse("DOMAIN-SUFFIX,a.com,DIRECT", 1234567890123456789);
    // JSON uses the underscore spelling while rule lines use the hyphen. The two are not
    // interchangeable: the hyphen form is refused in JSON further down.
    EXPECT_EQ(toJson(rule)["ruleAction"], "DOMAIN_SUFFIX");
    EXPECT_EQ(fromJson<Rule>(Json::parse(toJson(rule).dump())), rule);
    EXPECT_EQ(fromJson<Rule>(Json::parse(R"({"id": 7.9})")).id, 7);
    EXPECT_EQ(fromJson<Rule>(Json::parse("{}")), (Rule{}));
    EXPECT_THROW((void)fromJson<Rule>(Json::parse(R"({"ruleAction": "DOMAIN-SUFFIX"})")), JsonDecodeError);
    EXPECT_THROW((void)fromJson<Rule>(Json::parse(R"({"src": "yes"})")), JsonDecodeError);

    // An empty order counts as unset, so autoOrder gives the rule a key that sorts before "a1".
    const auto placed = copyWith(rule, [](Rule& r) { r.order = ""; }).autoOrder("a1");
    ASSERT_TRUE(placed.order);
    EXPECT_LT(*placed.order, "a1");
    // With no neighbour to sort before, the key is "a0".
    EXPECT_EQ(rule.autoOrder(std::nullopt).order, "a0");
    // A rule that already has an order comes back unchanged, whatever neighbour is passed.
    EXPECT_EQ(placed.autoOrder("a0"), placed);
}

TEST(ProxyGroup, KeysAndIds) {
    const auto json = Json::parse(R"({"name":"G","type":"url-test","proxies":["a","DIRECT"],"interval":300.5,
        "disable-udp":true,"max-failed-times":3,"include-all":false,"unknown":1})");
    const auto a = fromJson<ProxyGroup>(json);
    const auto b = fromJson<ProxyGroup>(json);
    // The JSON holds no id, so decoding draws a positive one each time and the same text yields
    // two different groups.
    EXPECT_NE(a.id, b.id);
    EXPECT_GT(a.id, 0);
    EXPECT_EQ(a.type, GroupType::URLTest);
    // The fraction is cut, so 300.5 becomes 300. The unknown key in the text is ignored.
    EXPECT_EQ(a.interval, 300);
    EXPECT_EQ(a.disableUDP, true);
    EXPECT_EQ(a.maxFailedTimes, 3);
    EXPECT_FALSE(a.use);

    const auto written = toJson(a);
    // Fields that are not set are still written, as null, so the count does not depend on the
    // content.
    EXPECT_EQ(written.size(), 22u);
    std::string keys;
    for (auto it = written.begin(); it != written.end(); ++it) keys += it.key() + " ";
    EXPECT_EQ(keys,
              "profileId id name type proxies use interval lazy disable-udp url timeout max-failed-times filter "
              "exclude-filter exclude-type expected-status include-all include-all-proxies include-all-providers "
              "hidden icon order ");
    EXPECT_TRUE(written["use"].is_null());
    EXPECT_EQ(written["type"], "url-test");
    // Equality holds here because the drawn id was written out and is read back instead of being
    // drawn again.
    EXPECT_EQ(fromJson<ProxyGroup>(Json::parse(written.dump())), a);

    // 64-bit ids survive the text form exactly.
    const auto big = fromJson<ProxyGroup>(Json::parse(R"({"id":9007199254740993,"profileId":9007199254740995,"name":"x","type":"select"})"));
    EXPECT_EQ(big.id, 9007199254740993);
    EXPECT_EQ(big.profileId, 9007199254740995);
    EXPECT_EQ(toJson(big).dump().find("9007199254740993") != std::string::npos, true);

    // Name and type are required, "Selector" is not taken for "select", and a string is not
    // converted to a list or a boolean.
    for (const auto* bad : {R"({"type":"select"})", R"({"name":"x","type":"Selector"})", R"({"name":"x"})",
                            R"({"name":1,"type":"select"})", R"({"name":"x","type":"select","proxies":"a"})",
                            R"({"name":"x","type":"select","lazy":"true"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)fromJson<ProxyGroup>(Json::parse(bad)), JsonDecodeError);
    }
}

TEST(ClashConfig, DecodesTheCoreAnswer) {
    const auto config = ClashConfig::fromJson(Json::parse(R"({
        "proxy-groups": [{"name":"Auto","type":"url-test","proxies":["hk"]}, {"name":"hk","type":"select"}],
        "rules": ["DOMAIN,a.com,Auto", "MATCH,DIRECT"],
        "proxies": [{"name":"hk","type":"ss","server":"1.2.3.4"}, {"name":"jp","type":"vmess","now":null}],
        "proxy-providers": {"p2": {"type":"http"}, "p1": {}},
        "rule-providers": null,
        "sub-rules": {"s": ["MATCH,DIRECT"]}})"));
    ASSERT_EQ(config.proxyGroups.size(), 2u);
    ASSERT_EQ(config.rules.size(), 2u);
    EXPECT_EQ(config.rules[0].ruleTarget, "Auto");
    EXPECT_EQ(config.proxies[1].name, "jp");
    // Just the names of the providers are kept, in document order; their bodies are dropped. A
    // null section reads as an empty one.
    EXPECT_EQ(config.proxyProviders, (NameKeys{"p2", "p1"}));
    EXPECT_TRUE(config.ruleProviders.empty());
    EXPECT_EQ(config.subRules, (NameKeys{"s"}));

    const auto typed = config.withProxyTypeMap();
    // hk is both a group and a proxy, and the group's type wins: "select", not "ss".
    EXPECT_EQ(typed.proxyTypeMap, (std::map<std::string, std::string>{{"Auto", "url-test"}, {"hk", "select"}, {"jp", "vmess"}}));

    const auto written = typed.toJson();
    // Provider names are written as an array, which fromJson refuses for this key in the first row
    // of the table below. The written form is therefore not input for the same decoder.
    EXPECT_EQ(written["proxy-providers"], (Json{"p2", "p1"}));
    // Rules arrive as lines but are written as objects.
    EXPECT_EQ(written["rules"][1]["ruleAction"], "MATCH");

    EXPECT_EQ(ClashConfig::fromJson(Json::object()), ClashConfig{});

    struct Bad {
        const char* json;
        const char* mentions;
    };
    // The expected words show where a fault is reported. Rule indexes start at 0, so the bad
    // second line is [1], and its own text is quoted.
    for (const auto& [json, mentions] : std::initializer_list<Bad>{
             {R"({"proxy-providers": ["a"]})", "proxy-providers"},
             {R"({"rules": ["DOMAIN,a.com,X", "MATCH"]})", "[1]: invalid rule line \"MATCH\""},
             {R"({"rules": [1]})", "rules"},
             {R"({"proxies": [{"name":"a"}]})", "type"},
             {R"({"proxy-groups": [{"name":"a","type":"Selector"}]})", "Selector"},
             {R"({"proxyTypeMap": {"a": 1}})", "proxyTypeMap"},
         }) {
        SCOPED_TRACE(json);
        try {
            (void)ClashConfig::fromJson(Json::parse(json));
            ADD_FAILURE() << "decoded";
        } catch (const JsonDecodeError& e) {
            EXPECT_NE(std::string(e.what()).find(mentions), std::string::npos) << e.what();
        }
    }
}

TEST(CustomOverwriteDate, RuleTargetsInOrderOnce) {
    ClashConfig config;
    config.proxies = {{"hk", "ss", std::nullopt}, {"DIRECT", "Direct", std::nullopt}, {"jp", "ss", std::nullopt}};
    // The repeated provider and the two names that clash, a proxy called DIRECT and a group called
    // hk, exercise the removal of duplicates.
    config.proxyProviders = {"p1", "p1"};
    ProxyGroup custom;
    custom.name = "hk";
    ProxyGroup other;
    other.name = "Mine";
    const auto data = CustomOverwriteDate::build(config, {custom, other});
    // The built-in DIRECT and REJECT come first, then proxies, then groups, and a name already
    // present is skipped. The proxy DIRECT and the group hk therefore add nothing, while Mine
    // lands at the end.
    EXPECT_EQ(data.ruleTargets, (std::vector<std::string>{"DIRECT", "REJECT", "hk", "jp", "Mine"}));
    EXPECT_EQ(data.proxyProviders, (std::vector<std::string>{"p1"}));
    // Removing duplicates affects the target names and not the group list, so the group hk is
    // still there.
    EXPECT_EQ(data.proxyGroups.size(), 2u);
}

}  // namespace
}  // namespace tessarin
