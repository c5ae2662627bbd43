/*
 * Pins the written forms of the enumerations and the small lookup functions built on them. Texts
 * are checked in both directions where they are stored and read back, and failures are checked
 * down to the message or the exception type. The counts and full lists make a test fail when a
 * value is added or removed, so these expectations have to change together with the enumerations.
 */
#include "enum/enums.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tessarin {
namespace {

TEST(Enumerations, TextFormNamesTypeAndValue) {
    EXPECT_EQ(toString(PageLabel::dashboard), "PageLabel.dashboard");
    EXPECT_EQ(toString(LogLevel::info), "LogLevel.info");
    EXPECT_EQ(toString(DnsMode::fakeIp), "DnsMode.fakeIp");
    EXPECT_EQ(toString(ActionMethod::getProxies), "ActionMethod.getProxies");
}

TEST(Enumerations, WrittenTextsBothWays) {
    struct Case {
        std::string text;
        std::string expected;
    };
    EXPECT_EQ(enumText(DnsMode::fakeIp), "fake-ip");
    EXPECT_EQ(enumText(DnsMode::redirHost), "redir-host");
    EXPECT_EQ(enumText(GroupType::URLTest), "url-test");
    EXPECT_EQ(enumText(GroupType::LoadBalance), "load-balance");
    EXPECT_EQ(enumText(ExternalControllerStatus::close), "");
    EXPECT_EQ(enumText(ExternalControllerStatus::open), "127.0.0.1:9090");
    // The general text keeps the underscore; the hyphenated form comes from ruleKeyword and is a
    // separate conversion.
    EXPECT_EQ(enumText(RuleAction::DOMAIN_SUFFIX), "DOMAIN_SUFFIX");
    EXPECT_EQ(enumFromText<ExternalControllerStatus>(""), ExternalControllerStatus::close);
    EXPECT_EQ(enumFromText<DnsMode>("fake-ip"), DnsMode::fakeIp);
    EXPECT_EQ(enumFromText<GroupType>("load-balance"), GroupType::LoadBalance);
    EXPECT_EQ(enumFromText<Mode>("global"), Mode::global);
    // A new or removed value changes these counts, which is the cue to look at the tables that
    // depend on it.
    EXPECT_EQ(allValues<ActionMethod>().size(), 39u);
    EXPECT_EQ(allValues<RuleAction>().size(), 33u);
    EXPECT_EQ(allValues<PageLabel>().size(), 12u);
}

TEST(Enumerations, DecodeErrorsCarryTheStoredMessages) {
    try {
        // Absent text and unknown text give different messages, but both list the written forms
        // that would have been accepted.
        enumFromNullableText<Mode>(std::nullopt);
        FAIL() << "absent text must fail";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "A value must be provided. Supported values: rule, global, direct");
    }
    try {
        enumFromText<DnsMode>("fakeip");
        // Reached only if nothing was thrown. An exception of another type passes the handler
        // below and fails the test too.
        FAIL() << "unknown text must fail";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "`fakeip` is not one of the supported values: normal, fake-ip, redir-host, hosts");
    }
}

TEST(GroupTypeParse, AcceptsCoreAndStoredSpellings) {
    // Several spellings lead to one type, with and without the hyphen or capitals, but only those
    // in use: "url_test" below is refused.
    const std::vector<std::pair<std::string, GroupType>> cases{
        {"url-test", GroupType::URLTest},   {"URLTest", GroupType::URLTest},         {"urltest", GroupType::URLTest},
        {"select", GroupType::Selector},    {"Selector", GroupType::Selector},       {"fallback", GroupType::Fallback},
        {"Fallback", GroupType::Fallback},  {"load-balance", GroupType::LoadBalance}, {"LoadBalance", GroupType::LoadBalance},
        {"relay", GroupType::Relay},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseGroupType(text), expected) << text;
    EXPECT_THROW(parseGroupType("url_test"), UnimplementedError);
    EXPECT_THROW(parseGroupType(""), UnimplementedError);
    // Stored as the core text and read back.
    EXPECT_EQ(parseGroupType(enumText(GroupType::LoadBalance)), GroupType::LoadBalance);
    // The list uses the capitalised names, not the hyphenated stored texts, and its order is part
    // of the check.
    EXPECT_EQ(groupTypeValueList(), (std::vector<std::string>{"Selector", "URLTest", "Fallback", "LoadBalance", "Relay"}));
    EXPECT_TRUE(isComputedSelected(GroupType::URLTest));
    EXPECT_TRUE(isComputedSelected(GroupType::Fallback));
    EXPECT_FALSE(isComputedSelected(GroupType::Selector));
}

TEST(RuleActions, KeywordsFlagsAndAddedKinds) {
    const auto added = addedRuleActions();
    // The 33 rule actions less the three excluded below leave 30.
    ASSERT_EQ(added.size(), 30u);
    EXPECT_EQ(added.front(), RuleAction::DOMAIN);
    EXPECT_EQ(added.back(), RuleAction::NOT);
    for (auto excluded : {RuleAction::RULE_SET, RuleAction::SUB_RULE, RuleAction::MATCH}) {
        EXPECT_EQ(std::count(added.begin(), added.end(), excluded), 0);
    }
    EXPECT_EQ(ruleKeyword(RuleAction::DOMAIN_SUFFIX), "DOMAIN-SUFFIX");
    EXPECT_EQ(ruleKeyword(RuleAction::PROCESS_NAME_REGEX), "PROCESS-NAME-REGEX");
    EXPECT_EQ(ruleActionFromKeyword("SUB-RULE"), RuleAction::SUB_RULE);
    // Keywords are matched with hyphens only; the underscore form yields no value and does not
    // throw.
    EXPECT_EQ(ruleActionFromKeyword("DOMAIN_SUFFIX"), std::nullopt);
    EXPECT_EQ(ruleActionDescKey(RuleAction::IP_CIDR6), "ruleActionIpCidr6Desc");
    std::set<RuleAction> withFlags;
    // Going through all values also catches an action that gains the flag by mistake, not just one
    // that loses it.
    for (auto action : allValues<RuleAction>()) {
        if (hasParams(action)) withFlags.insert(action);
    }
    EXPECT_EQ(withFlags, (std::set<RuleAction>{RuleAction::GEOIP, RuleAction::IP_ASN, RuleAction::SRC_IP_ASN,
                                               RuleAction::IP_CIDR, RuleAction::IP_CIDR6, RuleAction::IP_SUFFIX,
                                               RuleAction::RULE_SET}));
}

TEST(VisualPosition, HiddenItemsAreSkipped) {
    const std::vector<std::string> three{"a", "b", "c"};
    const std::set<std::string> middleHidden{"b"};
    // With "b" hidden, "a" and "c" are the visible ends, so index 2 is the end although it is now
    // the second item shown.
    EXPECT_EQ(calculateVisualPosition(0, three, middleHidden), ItemPosition::start);
    EXPECT_EQ(calculateVisualPosition(2, three, middleHidden), ItemPosition::end);
    // A hidden item gets the neutral middle position, whatever its neighbours are.
    EXPECT_EQ(calculateVisualPosition(1, three, middleHidden), ItemPosition::middle);
    // Only "a" is left visible, so it is the first and the last item at once.
    EXPECT_EQ(calculateVisualPosition(0, three, std::set<std::string>{"b", "c"}), ItemPosition::startAndEnd);
    // With nothing visible there are no ends to find, and the result is middle again.
    EXPECT_EQ(calculateVisualPosition(0, three, std::set<std::string>{"a", "b", "c"}), ItemPosition::middle);
    EXPECT_EQ(calculateVisualPosition(1, three, std::set<std::string>{}), ItemPosition::middle);
}

TEST(DashboardWidgets, OfferedOnWindowsWithoutVpn) {
    const auto available = availableDashboardWidgets();
    EXPECT_EQ(available.size(), 6u);
    EXPECT_EQ(std::count(available.begin(), available.end(), DashboardWidget::vpnButton), 0);
    EXPECT_EQ(dashboardWidgetInfo(DashboardWidget::outboundModeV2).crossAxisCellCount, 8);
    EXPECT_EQ(dashboardWidgetInfo(DashboardWidget::tunButton).crossAxisCellCount, 4);
    // Only the first key is pinned, so the order within the list matters.
    EXPECT_EQ(physicalKeys(KeyboardModifier::control).front(), 0x700E0u);
}

TEST(ResultTypes, WrittenAsCodes) {
    EXPECT_EQ(resultTypeCode(ResultType::success), 0);
    EXPECT_EQ(resultTypeCode(ResultType::error), -1);
    EXPECT_EQ(resultTypeFromCode(-1), ResultType::error);
    // An unknown code gives no value, which leaves the caller to decide; the text decoders above
    // throw instead.
    EXPECT_EQ(resultTypeFromCode(3), std::nullopt);
}

}  // namespace
}  // namespace tessarin
