#include "common/color_scheme.h"

#include <benchmark/benchmark.h>

namespace {

// The theme makes a light and a dark scheme on every root rebuild; the
// variant decides the cost (fidelity and content walk the hue wheel).
void BM_ColorSchemeFromSeed(benchmark::State& state) {
    const auto variant = static_cast<tessarin::DynamicSchemeVariant>(state.range(0));
    const QColor seed = QColor::fromRgba(tessarin::defaultAccentColor);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tessarin::ColorScheme::fromSeed(seed, tessarin::Brightness::light, variant));
        benchmark::DoNotOptimize(tessarin::ColorScheme::fromSeed(seed, tessarin::Brightness::dark, variant));
    }
    state.SetLabel(std::string(tessarin::enumName(variant)));
}
BENCHMARK(BM_ColorSchemeFromSeed)
    ->DenseRange(0, static_cast<int>(tessarin::allValues<tessarin::DynamicSchemeVariant>().size()) - 1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
