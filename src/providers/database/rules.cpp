/*
 * Connects each rule list to its own queries and writes. RuleList does the list work of an edit
 * once and reaches the right store call through the virtual writePut(); the subclasses supply that
 * call, the one for a changed position and the query to feed. The lists that belong to a profile
 * take its id from the provider key. Switched-off rules are held as bare ids, and adding or
 * removing one writes only a link between profile and rule.
 */
#include "providers/database/rules.h"

#include "database/rules_dao.h"

#include <algorithm>

namespace tessarin {

namespace {
RulesDao& rules() {
    return database().rulesDao();
}
}  // namespace

void RuleList::put(Rule rule) {
    auto current = list();
    std::optional<std::string> firstKey;
    // An empty list, or a first rule with a missing or empty key, leaves firstKey unset, so
    // autoOrder() gets no key to place the rule before.
    if (!current.empty() && current.front().order && !current.front().order->empty()) firstKey = current.front().order;
    // Done before the rule enters the list, so the state and the store receive the same key.
    rule = rule.autoOrder(firstKey);
    auto next = current;
    auto same = std::find_if(next.begin(), next.end(), [&](const Rule& r) { return r.id == rule.id; });
    if (same != next.end()) *same = rule;
    else next.insert(next.begin(), rule);
    // writePut() is virtual, so the write goes to the table calls of the concrete list.
    writeOptimistic<std::int64_t>(std::move(next), [this, rule] { return writePut(rule); });
}

// Ids that no rule in the list has change nothing here, but the whole set still goes to the store.
void RuleList::delAll(const std::set<std::int64_t>& ids) {
    auto next = list();
    std::erase_if(next, [&](const Rule& r) { return ids.contains(r.id); });
    writeOptimistic<void>(std::move(next), [ids] { return rules().delRules(ids); });
}

AsyncValue<std::vector<Rule>> GlobalRules::build() {
    feed(rules().queryGlobalAddedRules());
    return {};
}

QFuture<std::int64_t> GlobalRules::writePut(const Rule& rule) {
    return rules().putGlobalRule(rule);
}

QFuture<void> GlobalRules::writeOrder(const std::string& key, const Rule& rule) {
    // A move sends just the new key and the rule's id, not the rule's content.
    return discardResult(rules().orderGlobalRule(key, rule.id));
}

AsyncValue<std::vector<Rule>> ProfileAddedRules::build() {
    feed(rules().queryProfileAddedRules(ref().key<std::int64_t>()));
    return {};
}

QFuture<std::int64_t> ProfileAddedRules::writePut(const Rule& rule) {
    return rules().putProfileAddedRule(ref().key<std::int64_t>(), rule);
}

QFuture<void> ProfileAddedRules::writeOrder(const std::string& key, const Rule& rule) {
    return discardResult(rules().orderProfileAddedRule(ref().key<std::int64_t>(), key, rule.id));
}

AsyncValue<std::vector<Rule>> ProfileCustomRules::build() {
    feed(rules().queryProfileCustomRules(ref().key<std::int64_t>()));
    return {};
}

QFuture<std::int64_t> ProfileCustomRules::writePut(const Rule& rule) {
    return rules().putProfileCustomRule(ref().key<std::int64_t>(), rule);
}

QFuture<void> ProfileCustomRules::writeOrder(const std::string& key, const Rule& rule) {
    return discardResult(rules().orderProfileCustomRule(ref().key<std::int64_t>(), key, rule.id));
}

AsyncValue<std::vector<std::int64_t>> ProfileDisabledRuleIds::build() {
    auto query = rules().queryProfileDisabledRules(ref().key<std::int64_t>());
    // Keeps what the rule query reads and wraps its run function, so the same rows arrive as ids
    // in the same order.
    feed({query.reads, [run = std::move(query.run)](Connection& c) {
              std::vector<std::int64_t> ids;
              for (const auto& rule : run(c)) ids.push_back(rule.id);
              return ids;
          }});
    return {};
}

void ProfileDisabledRuleIds::put(std::int64_t ruleId) {
    auto next = list();
    // With 7, 3 in the list, putting 5 gives 5, 7, 3, while putting 3 leaves the order alone.
    if (std::find(next.begin(), next.end(), ruleId) == next.end()) next.insert(next.begin(), ruleId);
    const auto profileId = ref().key<std::int64_t>();
    writeOptimistic<std::int64_t>(std::move(next),
                                  [profileId, ruleId] { return rules().putDisabledLink(profileId, ruleId); });
}

void ProfileDisabledRuleIds::del(std::int64_t ruleId) {
    auto next = list();
    std::erase(next, ruleId);
    const auto profileId = ref().key<std::int64_t>();
    writeOptimistic<bool>(std::move(next), [profileId, ruleId] { return rules().delDisabledLink(profileId, ruleId); });
}

AsyncValue<std::int64_t> CustomRulesCount::build() {
    feed(rules().profileCustomRulesCount(ref().key<std::int64_t>()));
    return {};
}

}  // namespace tessarin
