// A configuration read with its proxy and group lists left as text gives the
// same values, and the same YAML, as the configuration parsed whole.
#include "core/config_generator.h"
#include "core/deferred_lists.h"

#include "common/yaml.h"
#include "models/json_text.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace tessarin {
namespace {

std::shared_ptr<const JsonText> textOf(const std::string& json) {
    auto text = std::make_shared<JsonText>();
    text->message = QByteArray::fromStdString(json);
    text->size = text->message.size();
    return text;
}

// The configuration read with its lists deferred, then parsed into place.
Json readBack(const std::string& json) {
    ProfileConfig config = readProfileConfig(textOf(json));
    config.lists.moveInto(config.tree);
    return config.tree;
}

std::string deferredYaml(const std::string& json) {
    ProfileConfig config = readProfileConfig(textOf(json));
    return yaml().encode(config.tree, config.lists);
}

const std::string kLongKey(1100, 'k');

// Hostile and odd configurations, each read and written both ways.
const std::vector<std::string> kConfigurations{
    R"({})",
    R"( { "proxies" : [ ] , "proxy-groups":[] } )",
    R"({"proxies":[{"name":"a","type":"ss","port":443,"udp":true,"n":null,"f":1.5,"e":-1e300}],"mode":"rule"})",
    R"({"proxy-groups":[{"name":"G","proxies":["a","b \"q\" \\ \u00e9 \ud83d\ude00","c\nd\ne","\u2028", ""]}]})",
    // Not lists: written as any other value.
    R"({"proxies":null,"proxy-groups":{"a":1},"x":[1,2]})",
    R"({"proxies":"text","proxy-groups":7})",
    // A key seen again keeps its first place and takes the later value.
    R"({"proxies":[1],"mode":"a","proxies":[2,3],"mode":"b"})",
    R"({"proxies":[1],"proxies":{"m":1}})",
    R"({"proxies":"x","proxies":[[],[[]],{},{"":{}}]})",
    // Escaped keys, nested lists and maps, a long element key.
    R"({"pro\u0078ies":[["x",["y"]],{"k":[{"a":[]}]}],"\"odd key\"":{"-":"?"}})",
    R"({"proxies":[{")" + kLongKey + R"(":1,"yes":"no","1":2}]})",
    // Large numbers the fast parser refuses and the stock one takes.
    R"({"proxies":[123456789012345678901234567890,-0.0,18446744073709551615]})",
};

TEST(DeferredLists, ReadsAsTheWholeParseAndWritesTheSameYaml) {
    for (const std::string& json : kConfigurations) {
        SCOPED_TRACE(json);
        const Json whole = parseJsonText(json);
        EXPECT_EQ(readBack(json), whole);
        EXPECT_EQ(deferredYaml(json), yaml().encode(whole));
    }
}

TEST(DeferredLists, OnlyTheProxyAndGroupListsStayText) {
    const ProfileConfig config = readProfileConfig(
        textOf(R"({"mode":"rule","proxies":[{"name":"a"}],"proxy-groups":[],"rules":["MATCH,DIRECT"],"dns":{}})"));
    EXPECT_EQ(config.tree, parseJsonText(R"({"mode":"rule","proxies":null,"proxy-groups":null,"rules":["MATCH,DIRECT"],"dns":{}})"));
    EXPECT_TRUE(config.lists.has("proxies"));
    EXPECT_TRUE(config.lists.has("proxy-groups"));
    EXPECT_FALSE(config.lists.has("rules"));
    EXPECT_FALSE(config.lists.empty("proxies"));
    EXPECT_TRUE(config.lists.empty("proxy-groups"));
    std::vector<Json> seen;
    config.lists.forEach("proxies", [&](const Json& item) { seen.push_back(item); });
    EXPECT_EQ(seen, (std::vector<Json>{Json{{"name", "a"}}}));
}

TEST(DeferredLists, BrokenTextFailsWhenRead) {
    const std::string deep = R"({"proxies":)" + std::string(600, '[') + std::string(600, ']') + "}";
    for (const std::string& json : {std::string(R"({"proxies":[1,]})"), std::string(R"({"proxies":[1 2]})"),
                                    std::string(R"({"proxies":[1])"), std::string(R"({"proxies":[1]} x)"),
                                    std::string(R"([1,2])"), std::string(R"("text")"), std::string(""),
                                    std::string(R"({"proxies":["\x"]})"), deep}) {
        SCOPED_TRACE(json);
        EXPECT_THROW((void)readProfileConfig(textOf(json)), JsonDecodeError);
    }
}

// The generation's text is the same whether the lists stayed text or not;
// a list the generation replaces (custom groups) is written as replaced.
TEST(DeferredLists, GenerationWritesTheSameText) {
    const std::string json =
        R"({"mixed-port":7890,"proxies":[{"name":"a","type":"ss"},{"name":"b","type":"ss"}],)"
        R"("proxy-groups":[{"name":"G","type":"select","proxies":["a","b"]}],"rules":["MATCH,G"]})";
    for (const bool custom : {false, true}) {
        SCOPED_TRACE(custom);
        const auto stateWith = [&](Json raw) {
            MakeRealProfileState state;
            state.profilesPath = "/srv/profiles";
            state.profileId = 42;
            state.rawConfig = std::move(raw);
            state.defaultUA = "ua";
            if (custom) {
                ProxyGroup group;
                group.name = "Mine";
                group.type = GroupType::Selector;
                group.proxies = std::vector<std::string>{"b"};
                state.proxyGroups.push_back(group);
            }
            return state;
        };
        ProfileConfig config = readProfileConfig(textOf(json));
        const GeneratedConfig deferred = makeRealProfileText(stateWith(std::move(config.tree)), config.lists);
        const GeneratedConfig whole = makeRealProfileText(stateWith(parseJsonText(json)));
        EXPECT_EQ(deferred.a, whole.a);
        EXPECT_EQ(deferred.b, whole.b);
        EXPECT_EQ(whole.a.find("\"Mine\"") != std::string::npos, custom);
        EXPECT_EQ(whole.a.find("\"G\"") != std::string::npos, !custom);
    }
}

}  // namespace
}  // namespace tessarin
