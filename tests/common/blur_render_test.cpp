/*
 * Checks the blur against a slow reference and drives the pausing of drawing with a manual clock.
 * The reference runs a Gaussian across the rows and then down the columns, and the largest channel
 * difference to the blur under test must stay small. The render fixture wires one scheduler into
 * the throttler and the frame clock, hands both to the render object, registers a surface tied to
 * an owner, and records the calls it receives. Advancing the scheduler is what makes a requested
 * pause fall due.
 */
#include "common/blur.h"
#include "common/frame_clock.h"
#include "common/render.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <vector>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// Straightforward Gaussian with clamped edges, as the reference.
QImage exactGaussian(const QImage& in, double sigma) {
    // Four sigmas to each side, so sigma 1.5 gives radius 6 and 13 weights. Sigma must be above
    // zero, since at 0 the centre weight becomes exp(0/0), which is not a number.
    const int radius = static_cast<int>(std::ceil(sigma * 4));
    std::vector<double> kernel(2 * radius + 1);
    double total = 0;
    for (int i = -radius; i <= radius; ++i) total += kernel[i + radius] = std::exp(-i * i / (2 * sigma * sigma));
    for (auto& k : kernel) k /= total;
    const int w = in.width(), h = in.height();
    std::vector<double> a(w * h * 4), b(w * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb p = in.pixel(x, y);
            double* d = &a[(y * w + x) * 4];
            d[0] = qAlpha(p), d[1] = qRed(p), d[2] = qGreen(p), d[3] = qBlue(p);
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                double s = 0;
                // The column index is clamped, so beyond an edge the edge pixel is counted again
                // and the weights still sum to 1.
                for (int i = -radius; i <= radius; ++i) s += kernel[i + radius] * a[(y * w + std::clamp(x + i, 0, w - 1)) * 4 + c];
                b[(y * w + x) * 4 + c] = s;
            }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v[4];
            for (int c = 0; c < 4; ++c) {
                double s = 0;
                for (int i = -radius; i <= radius; ++i) s += kernel[i + radius] * b[(std::clamp(y + i, 0, h - 1) * w + x) * 4 + c];
                v[c] = std::lround(s);
            }
            out.setPixel(x, y, qRgba(int(v[1]), int(v[2]), int(v[3]), int(v[0])));
        }
    return out;
}

// Returns the largest gap in any one channel, alpha included. It walks the size of a, so b must be
// at least as large; an empty a gives 0.
int maxDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                              std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

TEST(Blur, UniformImageStaysUniformAtEveryEdge) {
    for (const QColor colour : {QColor(12, 200, 99), QColor(0, 0, 0, 0), QColor(255, 255, 255)}) {
        QImage image(37, 23, QImage::Format_ARGB32_Premultiplied);
        image.fill(colour);
        const QImage blurred = gaussianBlur(image, 5.0);
        EXPECT_EQ(blurred.size(), image.size());
        EXPECT_EQ(maxDifference(blurred, image), 0) << colour.name(QColor::HexArgb).toStdString();
    }
}

TEST(Blur, CloseToAnExactGaussian) {
    // Hard edges, a thin line, a translucent patch and a single dot.
    QImage image(64, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(20, 40, 60));
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            if (x > 30) image.setPixel(x, y, qRgb(250, 240, 10));
            if (y == 10) image.setPixel(x, y, qRgb(255, 255, 255));
            // Premultiplied channels must not exceed alpha, so green 60 goes with alpha 80.
            if (x < 12 && y > 30) image.setPixel(x, y, qRgba(0, 60, 0, 80));
        }
    image.setPixel(20, 40, qRgb(255, 0, 255));
    for (double sigma : {1.5, 5.0, 12.0}) {
        EXPECT_LE(maxDifference(gaussianBlur(image, sigma), exactGaussian(image, sigma)), 4) << sigma;
    }
    // Nothing to blur.
    EXPECT_EQ(maxDifference(gaussianBlur(image, 0.0), image), 0);
    EXPECT_TRUE(gaussianBlur(QImage(), 5.0).isNull());
}

class RenderTest : public ::testing::Test {
protected:
    // The scheduler is declared first because the throttler and clock are built from it, and
    // render from those two.
    RenderTest() : throttler(scheduler), clock(scheduler), render(throttler, clock) {
        owner = std::make_unique<QObject>();
        render.addSurface(owner.get(), [this](bool enabled) { surfaceCalls.push_back(enabled); });
    }
    // Counts lines that contain the text; "pause" and "resume" do not contain each other, so the
    // two counts stay apart.
    int count(const std::string& line) const {
        int n = 0;
        for (const auto& l : logs.lines()) n += l.find(line) != std::string::npos;
        return n;
    }

    ManualScheduler scheduler;
    Throttler throttler;
    FrameClock clock;
    Render render;
    std::unique_ptr<QObject> owner;
    std::vector<bool> surfaceCalls;
    test::LogCapture logs;
};

TEST_F(RenderTest, RestoreWithinFiveSecondsNeverPauses) {
    render.pause();
    // 100 ms short of the limit; the long advance after resume() would expose a pause still
    // pending.
    scheduler.advance(4900ms);
    render.resume();
    scheduler.advance(10s);
    EXPECT_FALSE(render.isPaused());
    EXPECT_EQ(count("pause"), 0);
    EXPECT_EQ(count("resume"), 0);  // resume while running writes nothing
    EXPECT_TRUE(surfaceCalls.empty());
}

TEST_F(RenderTest, PauseComesFiveSecondsAfterTheFirstRequestAndResumeDrawsAtOnce) {
    render.pause();
    scheduler.advance(3s);
    render.pause();  // does not push the pause later
    // 3 s + 2 s = 5 s after the first request. Had the second one restarted the wait, the pause
    // would come at 8 s.
    scheduler.advance(2s);
    EXPECT_TRUE(render.isPaused());
    EXPECT_TRUE(clock.paused());
    EXPECT_EQ(count("pause"), 1);
    EXPECT_EQ(surfaceCalls, std::vector<bool>{false});
    render.pause();
    scheduler.advance(6s);
    EXPECT_EQ(count("pause"), 1);  // a request while paused changes nothing
    render.resume();
    EXPECT_FALSE(clock.paused());
    EXPECT_EQ(count("resume"), 1);
    EXPECT_EQ(surfaceCalls, (std::vector<bool>{false, true}));
}

TEST_F(RenderTest, ActiveWhileHiddenDrawsThenPausesAgain) {
    render.pause();
    scheduler.advance(5s);
    render.active();
    EXPECT_FALSE(render.isPaused());
    // active() started a new five-second wait, which ends after 4999 + 1 ms.
    scheduler.advance(4999ms);
    EXPECT_FALSE(render.isPaused());
    scheduler.advance(1ms);
    EXPECT_TRUE(render.isPaused());
    EXPECT_EQ(count("pause"), 2);
    EXPECT_EQ(surfaceCalls, (std::vector<bool>{false, true, false}));
    // A surface whose owner is gone is dropped, never called.
    owner.reset();
    render.resume();
    EXPECT_EQ(surfaceCalls.size(), 3u);
}

}  // namespace
}  // namespace tessarin
