#include "common/indexing.h"
#include "common/snowflake.h"

#include <benchmark/benchmark.h>

namespace {

void BM_SnowflakeId(benchmark::State& state) {
    tessarin::Snowflake generator;
    for (auto _ : state) benchmark::DoNotOptimize(generator.id());
}
BENCHMARK(BM_SnowflakeId);

// Renumbering a profile's list of 50,000 rules when it is saved whole.
void BM_GenerateNKeys(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tessarin::Indexing::generateNKeysBetween(static_cast<int>(state.range(0))));
    }
}
BENCHMARK(BM_GenerateNKeys)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
