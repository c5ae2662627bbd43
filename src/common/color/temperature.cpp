/*
 * Ranks colours by warmth and uses that ranking to find complements and analogous colours. The
 * constructor lays out a wheel of colours sharing the input's chroma and tone, measures each and
 * records the coldest and warmest ends. The other members only read these tables, mostly as
 * temperatures rescaled to 0..1 between the two ends. The wheel has one entry per whole degree, so
 * an input hue is rounded before lookup. The free functions at the end need no cache.
 */
#include "common/color/temperature.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessarin::color {

namespace {

// Rounds half up, as the published values were computed.
double roundToNearest(double x) { return std::floor(x + 0.5); }

// The arc runs upward from a to b, ends included. When a is not below b it passes through 0: for
// 350 to 20, an angle of 10 fails the first test but passes the second. Equal ends accept every
// angle.
bool isBetween(double angle, double a, double b) {
    if (a < b) return a <= angle && angle <= b;
    return a <= angle || angle <= b;
}

// A hue of 359.6 rounds to 360, which is why the tables hold 361 entries and not 360.
std::size_t hueIndex(double hue) { return static_cast<std::size_t>(roundToNearest(hue)); }

}  // namespace

TemperatureCache::TemperatureCache(const Hct& input) : input_(input) {
    byHue_.reserve(361);
    tempByHue_.reserve(361);
    for (int hue = 0; hue <= 360; ++hue) {
        byHue_.push_back(Hct::from(hue, input.chroma(), input.tone()));
        tempByHue_.push_back(rawTemperature(byHue_.back()));
    }
    inputTemp_ = rawTemperature(input);

    // Coldest and warmest among the hue wheel and the input; the first of
    // equals wins, the input counting after the wheel.
    struct Entry {
        double temp;
        double hue;
    };
    std::vector<Entry> byTemp;
    byTemp.reserve(362);
    for (std::size_t i = 0; i < byHue_.size(); ++i) byTemp.push_back({tempByHue_[i], byHue_[i].hue()});
    byTemp.push_back({inputTemp_, input.hue()});
    std::stable_sort(byTemp.begin(), byTemp.end(), [](const Entry& a, const Entry& b) { return a.temp < b.temp; });
    coldestHue_ = byTemp.front().hue;
    coldestTemp_ = byTemp.front().temp;
    warmestHue_ = byTemp.back().hue;
    warmestTemp_ = byTemp.back().temp;
}

// Works on Lab hue and chroma, not on those of Hct. The cosine peaks at Lab hue 50 and is lowest
// at 230. A chroma of 0 gives -0.5, and chroma 50 at hue 50 gives about 0.8.
double TemperatureCache::rawTemperature(const Hct& color) {
    const Vec3 lab = labFromArgb(color.toArgb());
    const double hue = sanitizeDegrees(std::atan2(lab[2], lab[1]) * 180.0 / std::numbers::pi);
    const double chroma = std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]);
    return -0.5 + 0.02 * std::pow(chroma, 1.07) * std::cos(sanitizeDegrees(hue - 50.0) * std::numbers::pi / 180.0);
}

double TemperatureCache::relativeTemperature(std::size_t index) const {
    const double range = warmestTemp_ - coldestTemp_;
    // One colour only (white or black): no warmer or colder.
    if (range == 0.0) return 0.5;
    return (tempByHue_[index] - coldestTemp_) / range;
}

double TemperatureCache::inputRelativeTemperature() const {
    const double range = warmestTemp_ - coldestTemp_;
    if (range == 0.0) return 0.5;
    return (inputTemp_ - coldestTemp_) / range;
}

Hct TemperatureCache::complement() const {
    Hct answer = byHue_[hueIndex(input_.hue())];
    const double range = warmestTemp_ - coldestTemp_;
    // With no spread there is nothing to mirror, and the search below would divide by zero.
    if (range == 0.0) return answer;
    // Picks the arc that does not hold the input. With coldest 250, warmest 50 and input 300, the
    // input lies on the way up from 250 through 0 to 50, so the search runs from 50 to 250. An
    // input at relative temperature 0.3 then looks for 0.7 there.
    const bool startHueIsColdestToWarmest = isBetween(input_.hue(), coldestHue_, warmestHue_);
    const double startHue = startHueIsColdestToWarmest ? warmestHue_ : coldestHue_;
    const double endHue = startHueIsColdestToWarmest ? coldestHue_ : warmestHue_;
    double smallestError = 1000.0;
    const double complementRelativeTemp = 1.0 - inputRelativeTemperature();
    // The colour of the other half of the wheel nearest the mirrored temperature.
    for (double hueAddend = 0.0; hueAddend <= 360.0; hueAddend += 1.0) {
        const double hue = sanitizeDegrees(startHue + hueAddend);
        if (!isBetween(hue, startHue, endHue)) continue;
        const std::size_t index = hueIndex(hue);
        const double relativeTemp = (tempByHue_[index] - coldestTemp_) / range;
        const double error = std::abs(complementRelativeTemp - relativeTemp);
        // The strict comparison keeps the first of equally good hues; the starting error of 1000
        // lets the first candidate in.
        if (error < smallestError) {
            smallestError = error;
            answer = byHue_[index];
        }
    }
    return answer;
}

std::vector<Hct> TemperatureCache::analogous(int count, int divisions) const {
    const auto divisionCount = static_cast<std::size_t>(std::max(divisions, 1));
    const int startHue = static_cast<int>(roundToNearest(input_.hue()));
    const auto start = static_cast<std::size_t>(startHue);

    double lastTemp = relativeTemperature(start);
    // The first pass adds up every rise and fall around the wheel, so that the second can cut the
    // total into equal steps.
    double absoluteTotalTempDelta = 0.0;
    for (int i = 0; i < 360; ++i) {
        const double temp = relativeTemperature(static_cast<std::size_t>(sanitizeDegrees(startHue + i)));
        absoluteTotalTempDelta += std::abs(temp - lastTemp);
        lastTemp = temp;
    }

    // Walk the wheel, taking a colour each time the accumulated temperature
    // change passes another equal step. Where the wheel has fewer distinct
    // steps (white, black), one colour is taken several times.
    std::vector<Hct> all{byHue_[start]};
    const double tempStep = absoluteTotalTempDelta / static_cast<double>(divisionCount);
    double totalTempDelta = 0.0;
    lastTemp = relativeTemperature(start);
    int hueAddend = 1;
    while (all.size() < divisionCount) {
        const auto index = static_cast<std::size_t>(sanitizeDegrees(startHue + hueAddend));
        // The reference points into byHue_, not into the growing list, so push_back cannot
        // invalidate it.
        const Hct& hct = byHue_[index];
        const double temp = relativeTemperature(index);
        totalTempDelta += std::abs(temp - lastTemp);
        // With a total of 2.4 and 12 divisions a step is 0.2: the second colour is taken once the
        // running sum reaches 0.2, the third at 0.4. On a flat wheel both sides are 0, so the
        // inner loop fills the whole list at once.
        bool indexSatisfied = totalTempDelta >= static_cast<double>(all.size()) * tempStep;
        int indexAddend = 1;
        while (indexSatisfied && all.size() < divisionCount) {
            all.push_back(hct);
            indexSatisfied = totalTempDelta >= static_cast<double>(all.size() + static_cast<std::size_t>(indexAddend)) * tempStep;
            ++indexAddend;
        }
        lastTemp = temp;
        ++hueAddend;
        // One full turn is the limit. Padding with the last colour guarantees the list its full
        // length even if rounding keeps the sum just short of the final step.
        if (hueAddend > 360) {
            while (all.size() < divisionCount) all.push_back(hct);
            break;
        }
    }

    const auto wrap = [&](int index) {
        const auto size = static_cast<int>(all.size());
        // The remainder keeps the sign of the index, so with 12 entries -1 stays -1 and becomes 11
        // below.
        index %= size;
        if (index < 0) index += size;
        return all[static_cast<std::size_t>(index)];
    };
    std::vector<Hct> answers{input_};
    // Counter-clockwise neighbours go in front, clockwise ones after.
    const int increaseHueCount = (count - 1) / 2;
    // For a count of 5 the result is entries 10 and 11, the input, then 1 and 2. An even count
    // puts the extra colour after the input, and a count below 1 still returns the input.
    for (int i = 1; i <= increaseHueCount; ++i) answers.insert(answers.begin(), wrap(-i));
    const int decreaseHueCount = count - increaseHueCount - 1;
    for (int i = 1; i <= decreaseHueCount; ++i) answers.push_back(wrap(i));
    return answers;
}

// The limits apply to rounded values: hue 89.5 counts as 90 and passes, while chroma 16.4 counts
// as 16 and does not.
bool isDisliked(const Hct& hct) {
    const double hue = roundToNearest(hct.hue());
    const bool huePasses = hue >= 90.0 && hue <= 111.0;
    const bool chromaPasses = roundToNearest(hct.chroma()) > 16.0;
    const bool tonePasses = roundToNearest(hct.tone()) < 65.0;
    return huePasses && chromaPasses && tonePasses;
}

Hct fixIfDisliked(const Hct& hct) { return isDisliked(hct) ? Hct::from(hct.hue(), hct.chroma(), 70.0) : hct; }

}  // namespace tessarin::color
