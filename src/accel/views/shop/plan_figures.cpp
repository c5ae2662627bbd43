/*
 * Reads a plan's prices out of its JSON through one fixed table of periods, whose order is the
 * order of the result and so decides which period counts as a plan's first. One price test stands
 * behind the listing, the yes-or-no check and the one-time test, so the three agree on what can be
 * bought. Nothing here keeps state; a plan that is not an object has no prices and the id 0.
 */
#include "accel/views/shop/plan_figures.h"

#include "accel/api/panel_endpoints.h"
#include "accel/api/service_format.h"

#include <algorithm>
#include <array>

namespace tessarin {

namespace plans {
namespace {

struct PeriodRow {
    const char* key;
    const char* period;
    const char* unit;
};
constexpr std::array<PeriodRow, 7> kPeriods{{
    {"month_price", "月付", "/月"},
    {"quarter_price", "季付", "/季"},
    {"half_year_price", "半年付", "/半年"},
    {"year_price", "年付", "/年"},
    {"two_year_price", "两年付", "/2年"},
    {"three_year_price", "三年付", "/3年"},
    {"onetime_price", "永久", ""},
}};

// Only a price that reads as cents in range counts: "NaN", 1e300 or a
// negative amount is no price, so that period cannot be bought.
bool hasPrice(const ApiJson& plan, const char* key) {
    const ApiJson* value = plan.is_object() ? panelread::field(plan, key) : nullptr;
    return value && panelread::priceCentsOf(*value).has_value();
}

}  // namespace

ApiJson PeriodEntry::toJson() const {
    return ApiJson{{"period", period.toStdString()}, {"key", key}, {"price", price}, {"unit", unit.toStdString()}};
}

std::vector<PeriodEntry> planPrices(const ApiJson& plan) {
    std::vector<PeriodEntry> out;
    for (const PeriodRow& row : kPeriods) {
        if (!hasPrice(plan, row.key)) continue;
        // at() throws for a missing key; the hasPrice check above rules that out.
        out.push_back({row.key, QString::fromUtf8(row.period), plan.at(row.key), QString::fromUtf8(row.unit)});
    }
    return out;
}

bool hasAnyPrice(const ApiJson& plan) {
    return std::any_of(kPeriods.begin(), kPeriods.end(), [&](const PeriodRow& row) { return hasPrice(plan, row.key); });
}

bool isOneTimePlan(const ApiJson& plan) {
    // A plan with onetime_price and two_year_price counts as one-time; add a valid month_price and
    // it no longer does.
    if (!hasPrice(plan, "onetime_price")) return false;
    for (const char* key : {"month_price", "quarter_price", "half_year_price", "year_price"})
        if (hasPrice(plan, key)) return false;
    return true;
}

std::vector<ApiJson> filteredPlans(const std::vector<ApiJson>& plans, Filter filter) {
    if (filter == Filter::all) return plans;
    std::vector<ApiJson> out;
    // The two kinds split the list without a gap: a plan with no price at all is not one-time, so
    // it shows under periodic.
    for (const ApiJson& plan : plans)
        if (isOneTimePlan(plan) == (filter == Filter::oneTime)) out.push_back(plan);
    return out;
}

QString formatPriceWithDecimal(const ApiJson& value) { return formatMoney(value); }

std::int64_t planId(const ApiJson& plan) {
    return plan.is_object() ? panelread::intField(plan, "id").value_or(0) : 0;
}

}  // namespace plans

}  // namespace tessarin
