#pragma once

// The delay a proxy card shows when the remote configuration asks for a
// reduced figure: large measurements are scaled down, small results are
// lifted to the threshold with a small offset that stays the same for one
// proxy, test URL and measured value.

#include <cstdint>
#include <optional>
#include <string>

namespace tessarin {

// The stable offset from -5 to +5 for the text "name|url|delay".
[[nodiscard]] int delayOffset(const std::string& proxyName, const std::string& testUrl, int delay);

// With both settings given; none when there is no measured delay.
[[nodiscard]] std::optional<int> displayedDelay(std::optional<int> delay, const std::string& proxyName,
                                                const std::string& testUrl, std::optional<std::int64_t> percent,
                                                std::optional<std::int64_t> threshold);

// The same with the settings of the held remote configuration.
[[nodiscard]] std::optional<int> getDisplayedDelay(std::optional<int> delay, const std::string& proxyName,
                                                   const std::string& testUrl);

}  // namespace tessarin
