#pragma once

// The store of override rules and of the links that place a rule in a list:
// the global list (no profile, no scene), a profile's added and custom lists,
// and the global rules a profile switched off ("disabled", no order). A rule
// read from a list carries the order key of the link it was reached through.

#include "database/database.h"
#include "database/rule_rows.h"

#include <QFuture>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessarin {

class RulesDao final {
public:
    explicit RulesDao(Database& db) : db_(db) {}

    // Lists in ascending order of their link keys (keyless links first), as shown.
    [[nodiscard]] Query<std::vector<Rule>> queryGlobalAddedRules() const;
    [[nodiscard]] Query<std::vector<Rule>> queryProfileAddedRules(std::int64_t profileId) const;
    [[nodiscard]] Query<std::vector<Rule>> queryProfileCustomRules(std::int64_t profileId) const;
    [[nodiscard]] Query<std::vector<Rule>> queryProfileDisabledRules(std::int64_t profileId) const;
    // The rules configuration generation puts ahead of a profile's own: the
    // global rules not switched off for it, then its added rules, each group
    // in the order the lists show them (first shown is first matched).
    [[nodiscard]] Query<std::vector<Rule>> queryAddedRules(std::int64_t profileId) const;
    [[nodiscard]] Query<std::int64_t> profileCustomRulesCount(std::int64_t profileId) const;

    // Upsert the rule row and its link (under the link's key) in one
    // transaction; the result is the link's row id.
    QFuture<std::int64_t> putGlobalRule(Rule rule);
    QFuture<std::int64_t> putProfileAddedRule(std::int64_t profileId, Rule rule);
    QFuture<std::int64_t> putProfileCustomRule(std::int64_t profileId, Rule rule);

    // Writes a new order key on the rule's link; the result is the number of links changed.
    QFuture<int> orderGlobalRule(std::string order, std::int64_t ruleId);
    QFuture<int> orderProfileAddedRule(std::int64_t profileId, std::string order, std::int64_t ruleId);
    QFuture<int> orderProfileCustomRule(std::int64_t profileId, std::string order, std::int64_t ruleId);

    // Deletes the rule rows; their links go with them (foreign keys cascade).
    QFuture<void> delRules(std::set<std::int64_t> ids);

    QFuture<std::int64_t> putDisabledLink(std::int64_t profileId, std::int64_t ruleId);
    QFuture<bool> delDisabledLink(std::int64_t profileId, std::int64_t ruleId);

    // Re-targets the profile's custom rules from oldName to newName.
    QFuture<int> renameCustomRuleTarget(std::int64_t profileId, std::string newName, std::string oldName);

    // Adds the replacement of the profile's custom rules to the caller's batch.
    void setCustomRulesWithBatch(Batch& batch, std::vector<Rule> rules, std::int64_t profileId) const;
    // Adds to the batch what makes both tables equal to the given lists; the
    // links get fresh keys in list order.
    void restoreWithBatch(Batch& batch, std::vector<Rule> rules, std::vector<ProfileRuleLink> links) const;
    // Gives every link a fresh key, keeping each list's order (highest old key first).
    QFuture<void> resetOrders();

    // The same operations on an open connection, for callers that already run
    // on the database thread inside a transaction (schema upgrade, group rename).
    static int renameCustomRuleTarget(Connection& c, std::int64_t profileId, const std::string& newName,
                                      const std::string& oldName);
    static void resetOrders(Connection& c);
    static std::vector<Rule> readList(Connection& c, std::optional<std::int64_t> profileId,
                                      std::optional<RuleScene> scene);
    static std::vector<Rule> readAddedRules(Connection& c, std::int64_t profileId);

private:
    Query<std::vector<Rule>> query(std::optional<std::int64_t> profileId, std::optional<RuleScene> scene) const;
    QFuture<std::int64_t> put(Rule rule, std::optional<std::int64_t> profileId, std::optional<RuleScene> scene);
    QFuture<int> order(std::string order, std::int64_t ruleId, std::optional<std::int64_t> profileId,
                       std::optional<RuleScene> scene);

    Database& db_;
};

}  // namespace tessarin
