/*
 * Times a Gaussian blur of one 1920x1080 image, taking the benchmark's argument as sigma. The
 * image is painted before the timed loop, so painting stays out of the result.
 */
#include "common/blur.h"

#include <benchmark/benchmark.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QThreadPool>

namespace {

// A window-sized snapshot with edges and gradients, as a backdrop would be.
QImage snapshot() {
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1920, 1080);
    gradient.setColorAt(0, QColor(0x6750A4));
    gradient.setColorAt(1, QColor(0xFEF7FF));
    painter.fillRect(image.rect(), gradient);
    // The last bar, i = 39, spans x 1872 to 1912, inside the image, and its hue 351 stays below
    // 360.
    for (int i = 0; i < 40; ++i) painter.fillRect(i * 48, (i * 97) % 1000, 40, 80, QColor::fromHsv(i * 9, 200, 220));
    return image;
}

void BM_Blur(benchmark::State& state) {
    const QImage image = snapshot();
    const double sigma = static_cast<double>(state.range(0));
    for (auto _ : state) {
        QImage blurred = tessarin::gaussianBlur(image, sigma);
        benchmark::DoNotOptimize(blurred.constBits());
    }
}
BENCHMARK(BM_Blur)->Arg(5)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on one thread: the whole cost, independent of other load.
void BM_BlurOneThread(benchmark::State& state) {
    auto* pool = QThreadPool::globalInstance();
    // The pool is process-wide, so its limit must be put back or later benchmarks would keep
    // running on one thread.
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    BM_Blur(state);
    pool->setMaxThreadCount(threads);
}
BENCHMARK(BM_BlurOneThread)->Arg(5)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
