// Decoding what a large core reports: a getProxies answer with 20,000 proxies
// and a parsed profile with 100,000 rule lines, from the pipe text to records.

#include "common/nesting_depth.h"
#include "models/core_messages.h"
#include "models/core_payloads.h"
#include "models/json_text.h"
#include "models/profile_config.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace {

using tessarin::Json;

constexpr int kProxies = 20'000;
constexpr int kRules = 100'000;

// Appends without the per-key search of the order-keeping object (linear set-up).
void append(Json& object, std::string key, Json value) {
    using Entries = std::vector<std::pair<const std::string, Json>>;
    // Goes through the vector base of the ordered object, whose own insert compares the key with
    // every entry; for 20,000 proxies that would be about 200 million comparisons. Duplicates are
    // not noticed here, so callers must pass distinct keys, and get_ref requires that the value
    // already be an object.
    static_cast<Entries&>(object.get_ref<Json::object_t&>()).emplace_back(std::move(key), std::move(value));
}

// Serves both as the key of a proxy and as its entry in the group lists, so the two agree. The
// index makes each name distinct, which append relies on.
std::string proxyName(int i) { return "🇭🇰 香港 Node " + std::to_string(i) + " | x1.5"; }

Json proxyObject(int i) {
    // Types rotate by i % 3, and the delay runs from 120 to 419 before it repeats.
    return Json{{"name", proxyName(i)},
                {"type", i % 3 == 0 ? "Shadowsocks" : (i % 3 == 1 ? "Vmess" : "Trojan")},
                {"udp", true},
                {"xudp", false},
                {"tfo", false},
                {"alive", true},
                {"history", Json::array({Json{{"time", "2025-01-31T18:05:09.123456789+08:00"}, {"delay", 120 + i % 300}}})},
                {"extra", Json::object()},
                {"id", "0b6b2c1e-" + std::to_string(i)}};
}

// GLOBAL and `groups` groups, each listing every proxy.
const std::string& getProxiesReplyText(int groups = 20) {
    // Keeps one text per group count, and empty means not built yet. Inserting into a std::map
    // doesn't move its other entries, so references returned earlier stay valid. Callers fetch the
    // text before their timed loop, so building it isn't measured.
    static std::map<int, std::string> texts;
    auto& text = texts[groups];
    if (text.empty()) text = [groups] {
        Json proxies = Json::object();
        Json all = Json::array();
        for (int i = 0; i < kProxies; ++i) {
            append(proxies, proxyName(i), proxyObject(i));
            all.push_back(proxyName(i));
        }
        for (int g = 0; g < groups; ++g) {
            const auto name = "Group " + std::to_string(g);
            // Every group carries its own copy of the full list. With 20 groups plus GLOBAL that
            // is 21 lists of 20,000 names, or 420,000 strings, so the group count largely sets the
            // size of the text.
            append(proxies, name, Json{{"name", name}, {"type", g % 2 ? "URLTest" : "Selector"}, {"now", proxyName(g)}, {"all", all}});
        }
        append(proxies, "GLOBAL", Json{{"name", "GLOBAL"}, {"type", "Selector"}, {"now", "DIRECT"}, {"all", all}});
        return tessarin::Action::encodeJsonText(
            Json{{"method", "getProxies"}, {"data", Json{{"proxies", std::move(proxies)}}}, {"id", "getProxies#1"}, {"code", 0}});
    }();
    return text;
}

const std::string& getConfigReplyText() {
    static const std::string text = [] {
        static const char* kinds[] = {"DOMAIN-SUFFIX,example{}.com,Proxy", "IP-CIDR,10.{}.0.0/16,DIRECT,no-resolve",
                                      "DOMAIN-KEYWORD,tracker{},REJECT", "RULE-SET,set{},Proxy",
                                      "AND,((DOMAIN,a{}.com),(NETWORK,UDP)),REJECT", "GEOIP,CN,DIRECT"};
        Json rules = Json::array();
        for (int i = 0; i < kRules; ++i) {
            // The template is picked by i % 6 and its placeholder, if it has one, takes i. For i =
            // 8 that is the third template, giving "DOMAIN-KEYWORD,tracker8,REJECT". The GEOIP
            // line has no placeholder and repeats unchanged.
            std::string line = kinds[i % 6];
            if (auto at = line.find("{}"); at != std::string::npos) line.replace(at, 2, std::to_string(i));
            rules.push_back(line);
        }
        // This closing line makes the total 100,001, which is why the decoding benchmark reports
        // kRules + 1.
        rules.push_back("MATCH,Proxy");
        Json proxies = Json::array();
        for (int i = 0; i < kProxies; ++i) proxies.push_back(proxyObject(i));
        Json groups = Json::array();
        for (int g = 0; g < 20; ++g) {
            groups.push_back(Json{{"name", "Group " + std::to_string(g)}, {"type", g % 2 ? "url-test" : "select"},
                                  {"proxies", Json::array({proxyName(g), proxyName(g + 1)})}, {"interval", 300}});
        }
        Json providers = Json::object();
        // The searching insert is fine for 50 keys, so append isn't needed.
        for (int p = 0; p < 50; ++p) providers["set" + std::to_string(p)] = Json{{"type", "http"}};
        Json config{{"proxy-groups", groups}, {"rules", rules}, {"proxies", proxies}, {"rule-providers", providers}};
        return tessarin::Action::encodeJsonText(
            Json{{"method", "getConfig"}, {"data", std::move(config)}, {"id", "getConfig#1"}, {"code", 0}});
    }();
    return text;
}

// Pipe text of a getProxies answer to ProxiesData; the argument is the number
// of groups besides GLOBAL, each listing all 20,000 proxies.
void BM_DecodeGetProxiesAnswer(benchmark::State& state) {
    const auto& text = getProxiesReplyText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Parsed afresh in each iteration because the next step moves the data out of the reply.
        // Both objects die at the end of the loop body, so freeing them is part of the measured
        // time.
        auto reply = tessarin::ActionResult::fromText(text);
        auto data = tessarin::ProxiesData::fromRaw(std::move(reply.data));
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["proxies"] = kProxies;
    state.counters["textMB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_DecodeGetProxiesAnswer)->Arg(3)->Arg(20)->Unit(benchmark::kMillisecond);

// The same text through the stock order-keeping parser, for comparison.
void BM_StockParseGetProxiesAnswer(benchmark::State& state) {
    // The default of 20 groups shares its cached text with the Arg(20) decoding run, so the two
    // times refer to the same input.
    const auto& text = getProxiesReplyText();
    for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
}
BENCHMARK(BM_StockParseGetProxiesAnswer)->Unit(benchmark::kMillisecond)->Iterations(2);

// Pipe text of a getConfig answer (100,000 rule lines, 20,000 proxies) to ClashConfig.
void BM_DecodeProfileConfig(benchmark::State& state) {
    const auto& text = getConfigReplyText();
    for (auto _ : state) {
        auto reply = tessarin::ActionResult::fromText(text);
        // The data is read in place rather than moved, so the parsed tree and the records exist
        // side by side until the iteration ends.
        auto config = tessarin::ClashConfig::fromJson(reply.data);
        benchmark::DoNotOptimize(config);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["rules"] = kRules + 1;
}
BENCHMARK(BM_DecodeProfileConfig)->Unit(benchmark::kMillisecond);

// Rule-line parsing alone (ids given, so the id generator's pace is left out).
void BM_ParseRuleLines(benchmark::State& state) {
    // Parsed once outside the timing. The lines below are a reference into this reply, so it has
    // to stay alive for the whole run.
    const auto reply = tessarin::ActionResult::fromText(getConfigReplyText());
    const auto& lines = reply.data["rules"];
    for (auto _ : state) {
        std::int64_t id = 0;
        // Ids restart in each iteration and count up before use, so the first rule gets 1 and the
        // last 100,001. The get_ref call avoids copying each line and throws if an entry isn't a
        // string.
        for (const auto& line : lines) benchmark::DoNotOptimize(tessarin::Rule::parse(line.get_ref<const std::string&>(), ++id));
    }
    state.counters["rules"] = static_cast<double>(lines.size());
}
BENCHMARK(BM_ParseRuleLines)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The text parse alone, to tell parsing from record building.
void BM_ParseGetProxiesText(benchmark::State& state) {
    const auto& text = getProxiesReplyText();
    // Builds no records, so the gap between this and the 20-group decoding time is roughly the
    // cost of building and freeing them.
    for (auto _ : state) benchmark::DoNotOptimize(tessarin::parseJsonText(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseGetProxiesText)->Unit(benchmark::kMillisecond);

// The nesting pre-scan every parse of outside JSON now starts with.
void BM_NestingPreScanGetProxiesText(benchmark::State& state) {
    // Uses the same 20-group text as the parse above, so the scan's time can be set directly
    // against it.
    const auto& text = getProxiesReplyText();
    for (auto _ : state) benchmark::DoNotOptimize(tessarin::jsonNestingError(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NestingPreScanGetProxiesText)->Unit(benchmark::kMillisecond);

}  // namespace
