// Configuration generation for a large profile, beside the floor it is
// measured against: parsing the same profile's YAML with yaml-cpp and
// writing it back with our writer.

#include "common/yaml.h"
#include "core/config_generator.h"
#include "core/script_engine.h"
#include "models/json_text.h"
#include "sample_profile.h"
#include "scriptrunner/evaluation.h"

#include <benchmark/benchmark.h>
#include <yaml-cpp/yaml.h>

namespace {

using tessarin::Json;

Json largeProfile() {
    constexpr int kProxies = 20'000, kGroups = 500, kRules = 100'000, kPerGroup = 40;
    Json config{{"mixed-port", 7890}, {"allow-lan", false}, {"mode", "rule"}, {"log-level", "info"},
                {"dns", {{"enable", true}, {"nameserver", {"223.5.5.5", "119.29.29.29"}}}}};
    Json proxies = Json::array();
    for (int i = 0; i < kProxies; ++i) {
        proxies.push_back(bench::sampleProxy(i));
    }
    config["proxies"] = std::move(proxies);
    Json groups = Json::array();
    for (int g = 0; g < kGroups; ++g) {
        Json members = Json::array();
        for (int m = 0; m < kPerGroup; ++m)
            members.push_back(bench::sampleProxyName((g * kPerGroup + m) % kProxies));
        groups.push_back(Json{{"name", "group-" + std::to_string(g)},
                              {"type", g % 2 ? "url-test" : "select"},
                              {"proxies", std::move(members)},
                              {"url", "https://cp.example.com/generate_204"},
                              {"interval", 300}});
    }
    config["proxy-groups"] = std::move(groups);
    Json rules = Json::array();
    for (int i = 0; i < kRules - 1; ++i)
        rules.push_back("DOMAIN-SUFFIX,site" + std::to_string(i) + ".com,group-" + std::to_string(i % kGroups));
    rules.push_back("MATCH,group-0");
    config["rules"] = std::move(rules);
    return config;
}

const Json& profile() {
    static const Json value = largeProfile();
    return value;
}

const std::string& profileText() {
    static const std::string text = tessarin::yaml().encode(profile());
    return text;
}

// Scalars come back typed as a YAML reader would type them.
Json fromNode(const YAML::Node& node) {
    switch (node.Type()) {
    case YAML::NodeType::Map: {
        Json out = Json::object();
        for (const auto& item : node) out[item.first.as<std::string>()] = fromNode(item.second);
        return out;
    }
    case YAML::NodeType::Sequence: {
        Json out = Json::array();
        for (const auto& item : node) out.push_back(fromNode(item));
        return out;
    }
    case YAML::NodeType::Scalar: {
        if (node.Tag() == "!") return node.Scalar();  // quoted
        std::int64_t number = 0;
        bool flag = false;
        if (YAML::convert<std::int64_t>::decode(node, number)) return number;
        if (YAML::convert<bool>::decode(node, flag)) return flag;
        return node.Scalar();
    }
    default:
        return nullptr;
    }
}

void BM_GenerateLargeProfile(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The input is made outside the timed region: the application hands
        // generation a configuration it already holds.
        state.PauseTiming();
        tessarin::MakeRealProfileState input;
        input.profilesPath = "/home/user/.local/share/tessarin/profiles";
        input.profileId = 42;
        input.rawConfig = profile();
        input.addedRules.push_back(tessarin::Rule::parse("DOMAIN,added.example,MATCH", 1));
        input.defaultUA = "tessarin/0.1.0";
        state.ResumeTiming();
        const auto result = tessarin::makeRealProfileText(std::move(input));
        bytes = result.a.size();
        benchmark::DoNotOptimize(result.b);
    }
    state.counters["yaml_bytes"] = static_cast<double>(bytes);
}

void BM_ParseWithYamlCppAndWriteFloor(benchmark::State& state) {
    const std::string& text = profileText();
    for (auto _ : state) {
        const YAML::Node root = YAML::Load(text);
        const Json config = fromNode(root);
        const std::string out = tessarin::yaml().encode(config);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["yaml_bytes"] = static_cast<double>(text.size());
}

// Override scripts run in a runner process each time. These three show what
// that costs beside evaluating in this process: a small configuration (the
// fixed cost of a process per evaluation) and the large profile.
const char kIdentityScript[] = "function main(config) { return config; }";

tessarin::Json smallProfile() {
    return Json{{"mixed-port", 7890}, {"proxies", Json::array({bench::sampleProxy(0)})}, {"rules", {"MATCH,DIRECT"}}};
}

void BM_OverrideScriptInRunner(benchmark::State& state) {
    const Json input = state.range(0) ? profile() : smallProfile();
    for (auto _ : state) {
        Json config = input;
        const Json out = tessarin::handleEvaluate(kIdentityScript, config);
        benchmark::DoNotOptimize(out.size());
    }
}

// The same evaluation in this process, with the same program text, and the
// result read back as the runner's caller reads it.
void BM_OverrideScriptInProcessFloor(benchmark::State& state) {
    const Json input = state.range(0) ? profile() : smallProfile();
    const tessarin::ScriptLimits limits;
    for (auto _ : state) {
        Json config = input;
        config["proxy-providers"] = Json::object();
        const std::string program = std::string("      ") + kIdentityScript + "\n      main(" + config.dump() + ")\n    ";
        const auto outcome = tessarin::scriptrunner::evaluate(program, {limits.memoryBytes, limits.stackBytes, limits.timeout});
        const Json out = tessarin::parseJsonText(outcome.text);
        benchmark::DoNotOptimize(out.size());
    }
}

}  // namespace

BENCHMARK(BM_OverrideScriptInRunner)->Arg(0)->Arg(1)->ArgName("large")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverrideScriptInProcessFloor)->Arg(0)->Arg(1)->ArgName("large")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateLargeProfile)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ParseWithYamlCppAndWriteFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
