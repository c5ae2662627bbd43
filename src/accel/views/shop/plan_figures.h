#pragma once

// The shop's figures: a plan's billing periods and their prices, the plan
// kinds the filter tells apart, and the page's texts.

#include "accel/api/api_response.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace tessarin {

namespace plans {

// One billing period of one plan.
struct PeriodEntry {
    std::string key;  // the price key ("month_price", ...)
    QString period;   // "月付"
    ApiJson price;    // the plan's value under the key, as sent
    QString unit;     // "/月"; empty for "永久"
    bool operator==(const PeriodEntry&) const = default;
    // {"period", "key", "price", "unit"}, as the benefit sheet reads it.
    [[nodiscard]] ApiJson toJson() const;
};

// The plan's periods in table order; a key with null (or absent) is none, 0 is a price.
[[nodiscard]] std::vector<PeriodEntry> planPrices(const ApiJson& plan);
// Whether planPrices(plan) has any period, read without making them.
[[nodiscard]] bool hasAnyPrice(const ApiJson& plan);
// A one-time price and none of the month, quarter, half-year and year ones
// (two- and three-year prices are not looked at).
[[nodiscard]] bool isOneTimePlan(const ApiJson& plan);

enum class Filter { all = 0, periodic = 1, oneTime = 2 };
[[nodiscard]] std::vector<ApiJson> filteredPlans(const std::vector<ApiJson>& plans, Filter filter);
// "¥" and the cents with two decimals; a fraction truncated, none "¥0.00".
[[nodiscard]] QString formatPriceWithDecimal(const ApiJson& value);
// The plan's "id"; 0 when it has none.
[[nodiscard]] std::int64_t planId(const ApiJson& plan);

inline constexpr const char* kLoading = "加载套餐中...";
inline constexpr const char* kLoadFailed = "加载失败";
inline constexpr const char* kEmpty = "暂无套餐";

}  // namespace plans

}  // namespace tessarin
