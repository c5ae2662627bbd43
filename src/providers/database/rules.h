#pragma once

// The rule lists of the database as state: the global rules, a profile's
// added and custom rules, the global rules a profile switched off, and the
// number of a profile's custom rules.

#include "models/profile_config.h"
#include "providers/database/database_list.h"

#include <cstdint>
#include <set>
#include <vector>

namespace tessarin {

// What the three rule lists share; they differ only in the store calls.
class RuleList : public OrderedDatabaseList<Rule> {
public:
    // A rule without a key gets one before the first rule's; it then replaces
    // the rule with its id, or goes first.
    void put(Rule rule);
    void delAll(const std::set<std::int64_t>& ids);

protected:
    virtual QFuture<std::int64_t> writePut(const Rule& rule) = 0;
};

class GlobalRules final : public RuleList {
public:
    AsyncValue<std::vector<Rule>> build() override;

protected:
    QFuture<std::int64_t> writePut(const Rule& rule) override;
    QFuture<void> writeOrder(const std::string& key, const Rule& rule) override;
};

class ProfileAddedRules final : public RuleList {
public:
    AsyncValue<std::vector<Rule>> build() override;

protected:
    QFuture<std::int64_t> writePut(const Rule& rule) override;
    QFuture<void> writeOrder(const std::string& key, const Rule& rule) override;
};

class ProfileCustomRules final : public RuleList {
public:
    AsyncValue<std::vector<Rule>> build() override;

protected:
    QFuture<std::int64_t> writePut(const Rule& rule) override;
    QFuture<void> writeOrder(const std::string& key, const Rule& rule) override;
};

class ProfileDisabledRuleIds final : public DatabaseList<std::int64_t> {
public:
    AsyncValue<std::vector<std::int64_t>> build() override;
    // Goes first unless already there; the link is written either way.
    void put(std::int64_t ruleId);
    void del(std::int64_t ruleId);
};

class CustomRulesCount final : public DatabaseValue<std::int64_t> {
public:
    AsyncValue<std::int64_t> build() override;
};

inline constexpr Provider<GlobalRules> globalRulesProvider{"globalRulesProvider", Lifetime::autoDispose};
inline constexpr ProviderFamily<ProfileAddedRules, std::int64_t> profileAddedRulesProvider{
    "profileAddedRulesProvider", Lifetime::autoDispose};
inline constexpr ProviderFamily<ProfileCustomRules, std::int64_t> profileCustomRulesProvider{
    "profileCustomRulesProvider", Lifetime::autoDispose};
inline constexpr ProviderFamily<ProfileDisabledRuleIds, std::int64_t> profileDisabledRuleIdsProvider{
    "profileDisabledRuleIdsProvider", Lifetime::autoDispose};
inline constexpr ProviderFamily<CustomRulesCount, std::int64_t> customRulesCountProvider{
    "customRulesCountProvider", Lifetime::autoDispose};

}  // namespace tessarin
