/*
 * Times the YAML encoder on generated configurations of three sizes. The document is built once
 * per run, before the timed loop, so only encoding is measured. Each pass encodes the same
 * document, and the length of the last text gives the throughput.
 */
#include "common/yaml.h"
#include "sample_profile.h"

#include <benchmark/benchmark.h>

namespace {

// A configuration of the size a large subscription produces: n proxies with
// nested options, groups listing every proxy, and a few thousand rules.
nlohmann::ordered_json bigConfig(int proxies) {
    using J = nlohmann::ordered_json;
    J config{{"mixed-port", 7890}, {"mode", "rule"}, {"log-level", "info"}, {"allow-lan", false}};
    J list = J::array();
    J names = J::array();
    for (int i = 0; i < proxies; ++i) {
        names.push_back(bench::sampleProxyName(i));
        list.push_back(bench::sampleProxy(i));
    }
    config["proxies"] = std::move(list);
    // Both groups take their own copy of the names, so the list is written out twice: 20000
    // proxies give 40000 group entries besides the proxies themselves.
    config["proxy-groups"] = J::array({J{{"name", "auto"}, {"type", "url-test"}, {"proxies", names}},
                                       J{{"name", "select"}, {"type", "select"}, {"proxies", names}}});
    J rules = J::array();
    // The rule count does not follow `proxies`, so rules weigh more in the 1000 run than in the
    // 20000 one.
    for (int i = 0; i < 5000; ++i) rules.push_back("DOMAIN-SUFFIX,site" + std::to_string(i) + ".com,select");
    config["rules"] = std::move(rules);
    return config;
}

void BM_YamlEncodeBigConfig(benchmark::State& state) {
    const auto config = bigConfig(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = tessarin::yaml().encode(config);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    // One text's length times the passes, since `bytes` is overwritten and not summed.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_YamlEncodeBigConfig)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
