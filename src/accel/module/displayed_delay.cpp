/*
 * Turns a measured delay into the figure to show, using a percentage and a threshold read as text
 * from the remote configuration. Text that is not a whole number counts as a missing setting, and
 * a missing setting leaves the measurement as it is.
 */
#include "accel/module/displayed_delay.h"

#include "accel/config/app_config_service.h"

#include <QString>

#include <charconv>
#include <cmath>

namespace tessarin {
namespace {

// A whole number that fits; none for anything else.
std::optional<std::int64_t> wholeNumber(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::int64_t value = 0;
    const char* end = text->data() + text->size();
    const auto [ptr, ec] = std::from_chars(text->data(), end, value);
    // The whole text must be consumed: "80" gives 80, while "80%", " 80", an empty text and a
    // number beyond 64 bits give none.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

int delayOffset(const std::string& proxyName, const std::string& testUrl, int delay) {
    const QString text = QString::fromStdString(proxyName + "|" + testUrl + "|" + std::to_string(delay));
    std::uint64_t h = 0;
    // The remainder keeps h below 2^31, so the next product cannot overflow 64 bits. The loop runs
    // over UTF-16 units, so a character outside the basic plane counts as two.
    for (const QChar c : text) h = (h * 31 + c.unicode()) % (std::uint64_t(1) << 31);
    return int(h % 11) - 5;
}

std::optional<int> displayedDelay(std::optional<int> delay, const std::string& proxyName, const std::string& testUrl,
                                  std::optional<std::int64_t> percent, std::optional<std::int64_t> threshold) {
    if (!delay) return std::nullopt;
    if (*delay <= 0 || !percent || !threshold || *delay <= *threshold) return delay;
    // The percentage is the share that stays. With 40 percent and a threshold of 50, a delay of
    // 200 shows 80; a delay of 100 would give 40, which is under the threshold, so 50 plus the
    // offset is shown, between 45 and 55. A delay of 50 or less never gets here.
    const std::int64_t reduced = std::llround(double(*delay) * double(*percent) / 100.0);
    if (reduced >= *threshold) return int(reduced);
    return int(*threshold + delayOffset(proxyName, testUrl, *delay));
}

std::optional<int> getDisplayedDelay(std::optional<int> delay, const std::string& proxyName,
                                     const std::string& testUrl) {
    return displayedDelay(delay, proxyName, testUrl, wholeNumber(AppConfigService::latencyReductionPct()),
                          wholeNumber(AppConfigService::minLatencyThresholdMs()));
}

}  // namespace tessarin
