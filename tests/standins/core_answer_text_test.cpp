#include "core_harness.h"
#include "standins/core/json_text.h"
#include "standins/core/large_page_text.h"
#include "support/test_support.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace tessarin::test {
namespace {

// Strings written as text read back exactly as the JSON library writes them,
// escapes and the repair of broken UTF-8 included.
TEST(CoreAnswerText, StringsAreWrittenAsTheJsonLibraryWritesThem) {
    const std::vector<std::string> cases = {
        "",
        "node-1 | HK 01",
        "quote \" and backslash \\",
        std::string("nul \0 inside", 12),
        "tab\tline\nreturn\r bell\x07 escape\x1b del\x7f",
        "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x87\xad\xf0\x9f\x87\xb0",
        "broken \xff byte",
        "cut \xe6\x97",
        "overlong \xc0\xaf and surrogate \xed\xa0\x80",
    };
    for (const auto& text : cases) {
        std::string written = "[";
        core::appendJsonString(written, text);
        written += "]";
        EXPECT_EQ(written, Json::array({text}).dump(-1, ' ', false, Json::error_handler_t::replace)) << text;
    }
}

// Values replaced in place give the text a fresh write would give, and every
// span then points at its value: for each way the spans can grow, shrink or
// stay, touching each other and both ends of the text.
TEST(CoreAnswerText, SpansReplacedInPlaceMatchAFreshWrite) {
    struct Span {
        std::size_t at = 0;
        std::size_t length = 0;
    };
    const std::string pieces[] = {"", "ab", "", "cdefgh", "ijk"};  // before, between and after 4 spans
    const std::string olds[] = {"\"1\"", "\"22\"", "\"333\"", "\"4444\""};
    // Per span: kept (empty), shorter, as long but different, or longer.
    auto valueFor = [](int kind, std::size_t span) -> std::string {
        switch (kind) {
            case 1: return "\"\"";
            case 2: return "\"" + std::string(span + 1, char('P' + span)) + "\"";
            case 3: return "\"" + std::string(span + 7, char('p' + span)) + "\"";
            default: return {};
        }
    };
    for (int pattern = 0; pattern < 4 * 4 * 4 * 4; ++pattern) {
        std::string text = pieces[0];
        std::vector<Span> spans;
        std::vector<std::string> values;
        std::string expected = pieces[0];
        for (std::size_t i = 0; i < 4; ++i) {
            spans.push_back({text.size(), olds[i].size()});
            text += olds[i] + pieces[i + 1];
            values.push_back(valueFor(pattern >> (2 * i) & 3, i));
            expected += (values.back().empty() ? olds[i] : values.back()) + pieces[i + 1];
        }
        const std::string before = text;
        text.shrink_to_fit();  // growing must take a new buffer here
        core::replaceSpans(text, spans, values);
        SCOPED_TRACE(before + " pattern " + std::to_string(pattern));
        EXPECT_EQ(text, expected);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(text.substr(spans[i].at, spans[i].length), values[i].empty() ? olds[i] : values[i]);
    }
}

// A kept answer grows across large-page blocks and shrinks back to the heap
// with its bytes intact; every byte of each block can be written.
TEST(CoreAnswerText, LargePageTextKeepsItsBytesAsItGrowsAndShrinks) {
    core::LargePageText text;
    std::string expected;
    for (const std::size_t size : {std::size_t(1) << 20, std::size_t(3) << 20, (std::size_t(5) << 20) - 1,
                                   std::size_t(9) << 20, std::size_t(100)}) {
        SCOPED_TRACE(size);
        if (size < text.size()) {
            text.resize(size);
            expected.resize(size);
            text.shrink_to_fit();
            EXPECT_LT(text.capacity(), core::kLargePageBytes);  // back on the heap
        }
        while (text.size() < size) {
            const std::string piece = std::to_string(text.size()) + ",";
            const std::size_t take = std::min(piece.size(), size - text.size());
            text.append(piece.data(), take);
            expected.append(piece, 0, take);
        }
        EXPECT_EQ(std::string_view(text), std::string_view(expected));
        if (text.capacity() >= core::kLargePageBytes)
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(text.data()) % core::kLargePageBytes, 0u);
        const std::size_t kept = text.size();
        text.resize(text.capacity(), 'x');  // the whole block is ours
        EXPECT_EQ(text.size() == kept ? 'x' : text.back(), 'x');
        text.resize(kept);
    }
}

// The whole answer, key order included: built-in targets, then proxies, then
// groups, a configuration's own "GLOBAL" giving way to the core's, in its place.
TEST(CoreAnswerText, GetProxiesKeepsItsShapeAndOrder) {
    CoreHarness core;
    core.initialise();
    core.writeConfig(R"(proxies:
  - {name: "a \"q\" \\ é", type: ss, server: s.example.net, port: 1, cipher: aes-128-gcm, password: p, udp: true}
  - {name: b, type: trojan, server: t.example.net, port: 2, password: p}
proxy-groups:
  - {name: GLOBAL, type: select, proxies: [b]}
  - {name: Auto, type: url-test, proxies: [b, "a \"q\" \\ é"], url: "http://x.example/t", hidden: true, icon: i}
rules:
  - MATCH,Auto
)");
    ASSERT_EQ(core.callWith("setupConfig", {{"selected-map", Json::object()}, {"test-url", ""}}).value("data", Json()), "");
    const Json reply = core.call("getProxies");
    EXPECT_EQ(reply.value("code", -1), 0);
    EXPECT_EQ(reply.value("method", ""), "getProxies");

    const std::string odd = "a \"q\" \\ \xc3\xa9";
    auto proxy = [](const std::string& name, const std::string& type, bool udp) {
        Json entry = Json::object();
        entry["name"] = name;
        entry["type"] = type;
        entry["udp"] = udp;
        entry["history"] = Json::array();
        return entry;
    };
    Json expected = Json::object();
    for (const auto& [name, type] : std::vector<std::pair<std::string, std::string>>{
             {"DIRECT", "Direct"}, {"REJECT", "Reject"}, {"REJECT-DROP", "RejectDrop"}, {"PASS", "Pass"},
             {"COMPATIBLE", "Compatible"}})
        expected[name] = proxy(name, type, true);
    expected[odd] = proxy(odd, "Shadowsocks", true);
    expected["b"] = proxy("b", "Trojan", false);
    Json global = Json::object();
    global["name"] = "GLOBAL";
    global["type"] = "Selector";
    global["all"] = Json({"GLOBAL", "Auto", odd, "b", "DIRECT", "REJECT"});
    global["now"] = "GLOBAL";
    global["hidden"] = false;
    global["icon"] = "";
    global["udp"] = true;
    global["history"] = Json::array();
    expected["GLOBAL"] = global;
    Json automatic = Json::object();
    automatic["name"] = "Auto";
    automatic["type"] = "URLTest";
    automatic["all"] = Json({"b", odd});
    automatic["now"] = "b";
    automatic["hidden"] = true;
    automatic["icon"] = "i";
    automatic["udp"] = true;
    automatic["history"] = Json::array();
    automatic["testUrl"] = "http://x.example/t";
    expected["Auto"] = automatic;
    EXPECT_EQ(reply.value("data", Json()), Json({{"proxies", expected}}));
}

// The answer is kept between requests: every later answer must be the one a
// fresh write would give, with each change of a choice or a delay in it and
// nothing else changed.
TEST(CoreAnswerText, TheKeptAnswerFollowsChoicesDelaysAndLoads) {
    QTcpServer open;
    ASSERT_TRUE(open.listen(QHostAddress::LocalHost, 0));
    quint16 closed = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closed = probe.serverPort();
    }
    CoreHarness core;
    core.initialise();
    core.writeConfig("proxies:\n"
                     "  - {name: fast, type: socks5, server: 127.0.0.1, port: " + std::to_string(open.serverPort()) + "}\n"
                     "  - {name: dead, type: socks5, server: 127.0.0.1, port: " + std::to_string(closed) + "}\n"
                     "proxy-groups:\n"
                     "  - {name: Proxy, type: select, proxies: [fast, dead, Auto]}\n"
                     "  - {name: Auto, type: url-test, proxies: [dead, fast], url: \"http://127.0.0.1:9/t\"}\n"
                     "  - {name: Backup, type: fallback, proxies: [dead, fast]}\n"
                     "rules:\n  - MATCH,Proxy\n");
    auto load = [&] {
        return core.callWith("setupConfig", {{"selected-map", Json::object()}, {"test-url", ""}}).value("data", Json());
    };
    auto proxies = [&] { return core.call("getProxies")["data"]["proxies"]; };
    ASSERT_EQ(load(), "");
    const Json fresh = proxies();
    ASSERT_EQ(fresh["Proxy"]["now"], "fast");
    ASSERT_EQ(fresh["Auto"]["now"], "dead");
    ASSERT_EQ(fresh["Backup"]["now"], "dead");
    EXPECT_EQ(proxies(), fresh);  // asked again, unchanged

    auto change = [&](const char* group, const char* proxy) {
        return core.callWith("changeProxy", {{"group-name", group}, {"proxy-name", proxy}}).value("code", -1) == 0;
    };
    auto delay = [&](const char* proxy) {
        core.callWith("asyncTestDelay", {{"proxy-name", proxy}, {"timeout", 5000}, {"test-url", "http://127.0.0.1:9/t"}});
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::pair<const char*, const char*>> nows;  // group → now, after the step
    };
    const std::vector<Step> steps = {
        {"a choice", [&] { EXPECT_TRUE(change("Proxy", "dead")); }, {{"Proxy", "dead"}}},
        {"a longer choice of the core's group", [&] { EXPECT_TRUE(change("GLOBAL", "Backup")); }, {{"GLOBAL", "Backup"}}},
        {"a refused choice", [&] { EXPECT_FALSE(change("Proxy", "nobody")); }, {}},
        {"delays: the automatic groups move on",
         [&] {
             delay("dead");
             delay("fast");
         },
         {{"Auto", "fast"}, {"Backup", "fast"}}},
        {"a choice in an automatic group", [&] { EXPECT_TRUE(change("Auto", "dead")); }, {{"Auto", "dead"}}},
        {"the choice handed back", [&] { EXPECT_TRUE(change("Auto", "")); }, {{"Auto", "fast"}}},
        {"a load clears choices and delays", [&] { EXPECT_EQ(load(), ""); },
         {{"Proxy", "fast"}, {"GLOBAL", "Proxy"}, {"Auto", "dead"}, {"Backup", "dead"}}},
    };
    Json expected = fresh;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        for (const auto& [group, now] : step.nows) expected[group]["now"] = now;
        EXPECT_EQ(proxies(), expected);
    }
    EXPECT_EQ(expected, fresh);
}

}  // namespace
}  // namespace tessarin::test
