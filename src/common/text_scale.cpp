/*
 * Keeps two process-wide scale factors in atomics and bounds them to the TextScale range on the
 * way into the current factor or out of resolve.
 */
#include "common/text_scale.h"

#include <algorithm>
#include <atomic>

namespace tessarin {
namespace {

std::atomic<double> currentFactor{1.0};
std::atomic<double> platformFactor{1.0};

double clamp(double factor) {
    return std::clamp(factor, TextScale::kMin, TextScale::kMax);
}

}  // namespace

double TextScale::current() {
    return currentFactor.load(std::memory_order_relaxed);
}

void TextScale::setCurrent(double factor) {
    currentFactor.store(clamp(factor), std::memory_order_relaxed);
}

double TextScale::platformDefault() {
    return platformFactor.load(std::memory_order_relaxed);
}

void TextScale::setPlatformDefault(double factor) {
    // Stored unclamped: 2.0 reads back as 2.0 from platformDefault, while resolve turns it into
    // 1.4.
    platformFactor.store(factor, std::memory_order_relaxed);
}

double TextScale::resolve(bool userScaleOn, double userScale) {
    return clamp(userScaleOn ? userScale : platformDefault());
}

}  // namespace tessarin
