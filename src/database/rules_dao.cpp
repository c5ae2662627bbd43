/*
 * Stores and lists rules over two joined tables: a rule's content sits in rules, its place in a
 * list in a profile_rule_mapping row. Reads are packed into Query objects whose functions run
 * later on a Connection, and list reads end in readList; writes go through db_.write or a caller's
 * Batch. Thin public wrappers fix the profile and scene, then hand over to query, put or order.
 * Writers store a rule before its link, because the link's foreign key needs the rule to exist.
 * The static functions work on the caller's Connection and open no transaction themselves.
 */
#include "database/rules_dao.h"

#include "common/indexing.h"
#include "database/table_ops.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace tessarin {

namespace {

// Both tables are named where a join reads them or a write can touch them, including links removed
// by a cascade.
constexpr TableSet kRuleTables{Table::rules, Table::profileRuleLinks};

// The first eight columns must stay in the sequence RawRule::read takes them, starting at index 0.
// The link's key follows at index 8, which is kOrderColumn, so adding a rule column means moving
// that constant too.
constexpr const char* kRuleColumns =
    "rules.id, rules.rule_action, rules.content, rules.rule_target, rules.rule_provider, rules.sub_rule, "
    "rules.no_resolve, rules.src, profile_rule_mapping.\"order\"";
constexpr int kOrderColumn = 8;

// The inner join gives one row per link, not per rule: a rule linked into two lists can be read
// from both, and a rule without a link shows in none.
constexpr const char* kJoin = " FROM rules INNER JOIN profile_rule_mapping ON profile_rule_mapping.rule_id = rules.id";

// Ties on the key fall back to the order the links were written in, so the
// list shown and the rules handed to the core never disagree.
constexpr const char* kListOrder = " ORDER BY profile_rule_mapping.\"order\" ASC, profile_rule_mapping.rowid ASC";

// The text compared with the scene column. The literals 'custom' and 'disabled' written into SQL
// below have to stay equal to these names.
std::string sceneName(RuleScene scene) { return std::string(enumName(scene)); }

// Expects a bound statement that selects kRuleColumns. The order comes from the joined link, so
// the same rule can carry a different key in each list.
std::vector<Rule> readRules(Statement& st) {
    std::vector<Rule> out;
    while (st.step()) out.push_back(RawRule::read(st).toRule(st.optText(kOrderColumn)));
    st.reset();
    return out;
}

// Shared body of the put methods, run inside one write so that rule and link are stored together.
// The profile and scene decide which list the link belongs to.
std::int64_t putOn(Connection& c, const Rule& rule, std::optional<std::int64_t> profileId,
                   std::optional<RuleScene> scene) {
    // The rule's own id, not whatever row SQLite inserted last.
    const std::int64_t rowId = upsertRow(c, toCompanion(rule));
    // A zero from the rule's upsert ends the write before a link is made, and the caller receives
    // that zero.
    if (rowId == 0) return 0;
    ProfileRuleLink link;
    link.profileId = profileId;
    link.ruleId = rule.id;
    link.scene = scene;
    link.order = rule.order;
    return upsertRow(c, toCompanion(link));
}

// Looks at links of every profile and of the global list, so a rule dropped from one list survives
// while another still uses it. NOT IN works here because rule_id is NOT NULL; a single NULL in the
// subquery would keep any row from matching.
void deleteUnreferencedRules(Connection& c) {
    c.execute("DELETE FROM rules WHERE id NOT IN (SELECT rule_id FROM profile_rule_mapping)");
}

}  // namespace

// Without a profile the scene argument is ignored and the rows with a NULL profile_id are read.
std::vector<Rule> RulesDao::readList(Connection& c, std::optional<std::int64_t> profileId,
                                     std::optional<RuleScene> scene) {
    std::string sql = std::string("SELECT ") + kRuleColumns + kJoin;
    std::vector<SqlValue> values;
    if (!profileId) {
        sql += " WHERE profile_rule_mapping.profile_id IS NULL";
    } else {
        sql += " WHERE profile_rule_mapping.profile_id = ? AND profile_rule_mapping.scene IS NOT NULL AND "
               "profile_rule_mapping.scene = ?";
        // A profile without a scene binds NULL, and since "scene = NULL" is not true for any row,
        // the result is an empty list.
        values = {*profileId, scene ? SqlValue(sceneName(*scene)) : SqlValue(nullptr)};
    }
    sql += kListOrder;
    Statement& st = c.prepare(sql);
    st.bindAll(values);
    return readRules(st);
}

std::vector<Rule> RulesDao::readAddedRules(Connection& c, std::int64_t profileId) {
    // Built from the very statements of the two lists, so the core matches
    // the rules in the order the user sees them: the global list first, then
    // the profile's added list, without the global rules it switched off.
    std::unordered_set<std::int64_t> disabled;
    {
        Statement& st = c.prepare("SELECT rule_id FROM profile_rule_mapping WHERE profile_id = ? AND scene = 'disabled'");
        st.bind(1, profileId);
        while (st.step()) disabled.insert(st.int64(0));
        st.reset();
    }
    // With global rules 1, 2, 3, rule 2 disabled and rule 7 added, the joined list is 1, 2, 3, 7
    // and the filter leaves 1, 3, 7.
    std::vector<Rule> out = readList(c, std::nullopt, std::nullopt);
    std::vector<Rule> added = readList(c, profileId, RuleScene::added);
    out.reserve(out.size() + added.size());
    std::move(added.begin(), added.end(), std::back_inserter(out));
    // The filter runs over the joined list, so a disabled id is also removed from the added part.
    // The remaining rules keep their relative order.
    if (!disabled.empty()) std::erase_if(out, [&](const Rule& r) { return disabled.contains(r.id); });
    return out;
}

Query<std::vector<Rule>> RulesDao::query(std::optional<std::int64_t> profileId,
                                         std::optional<RuleScene> scene) const {
    // The arguments are captured by value because the function is called after this method has
    // returned.
    return {kRuleTables, [profileId, scene](Connection& c) { return readList(c, profileId, scene); }};
}

Query<std::vector<Rule>> RulesDao::queryGlobalAddedRules() const { return query(std::nullopt, std::nullopt); }

Query<std::vector<Rule>> RulesDao::queryProfileAddedRules(std::int64_t profileId) const {
    return query(profileId, RuleScene::added);
}

Query<std::vector<Rule>> RulesDao::queryProfileCustomRules(std::int64_t profileId) const {
    return query(profileId, RuleScene::custom);
}

Query<std::vector<Rule>> RulesDao::queryProfileDisabledRules(std::int64_t profileId) const {
    return query(profileId, RuleScene::disabled);
}

Query<std::vector<Rule>> RulesDao::queryAddedRules(std::int64_t profileId) const {
    return {kRuleTables, [profileId](Connection& c) { return readAddedRules(c, profileId); }};
}

Query<std::int64_t> RulesDao::profileCustomRulesCount(std::int64_t profileId) const {
    return {kRuleTables, [profileId](Connection& c) {
                // Uses the same join and conditions as the custom list, so the number equals the
                // length of that list.
                auto v = c.scalar(std::string("SELECT COUNT(*)") + kJoin +
                                      " WHERE profile_rule_mapping.profile_id = ? AND profile_rule_mapping.scene IS "
                                      "NOT NULL AND profile_rule_mapping.scene = 'custom'",
                                  {profileId});
                return v ? std::get<std::int64_t>(*v) : std::int64_t(0);
            }};
}

QFuture<std::int64_t> RulesDao::put(Rule rule, std::optional<std::int64_t> profileId,
                                    std::optional<RuleScene> scene) {
    return db_.write(kRuleTables,
                     [rule = std::move(rule), profileId, scene](Connection& c) { return putOn(c, rule, profileId, scene); });
}

QFuture<std::int64_t> RulesDao::putGlobalRule(Rule rule) { return put(std::move(rule), std::nullopt, std::nullopt); }

QFuture<std::int64_t> RulesDao::putProfileAddedRule(std::int64_t profileId, Rule rule) {
    return put(std::move(rule), profileId, RuleScene::added);
}

QFuture<std::int64_t> RulesDao::putProfileCustomRule(std::int64_t profileId, Rule rule) {
    return put(std::move(rule), profileId, RuleScene::custom);
}

// Builds the UPDATE piece by piece, so each value must be appended in the same sequence as its
// placeholder. A global rule binds two values (key, rule id); a profile rule with a scene binds
// four (key, profile id, rule id, scene). NULL columns need IS NULL, as "= ?" would not match
// them. The result is 0 when the rule has no such link.
QFuture<int> RulesDao::order(std::string order, std::int64_t ruleId, std::optional<std::int64_t> profileId,
                             std::optional<RuleScene> scene) {
    return db_.write(Table::profileRuleLinks, [order = std::move(order), ruleId, profileId, scene](Connection& c) {
        std::string sql = "UPDATE profile_rule_mapping SET \"order\" = ? WHERE ";
        std::vector<SqlValue> values{order};
        if (profileId) {
            sql += "profile_id = ?";
            values.emplace_back(*profileId);
        } else {
            sql += "profile_id IS NULL";
        }
        sql += " AND rule_id = ?";
        values.emplace_back(ruleId);
        if (scene) {
            sql += " AND scene IS NOT NULL AND scene = ?";
            values.emplace_back(sceneName(*scene));
        } else {
            sql += " AND scene IS NULL";
        }
        c.execute(sql, values);
        return c.changes();
    });
}

QFuture<int> RulesDao::orderGlobalRule(std::string order, std::int64_t ruleId) {
    // The parameter hides the method of the same name, hence the explicit this->.
    return this->order(std::move(order), ruleId, std::nullopt, std::nullopt);
}

QFuture<int> RulesDao::orderProfileAddedRule(std::int64_t profileId, std::string order, std::int64_t ruleId) {
    return this->order(std::move(order), ruleId, profileId, RuleScene::added);
}

QFuture<int> RulesDao::orderProfileCustomRule(std::int64_t profileId, std::string order, std::int64_t ruleId) {
    return this->order(std::move(order), ruleId, profileId, RuleScene::custom);
}

QFuture<void> RulesDao::delRules(std::set<std::int64_t> ids) {
    return db_.write(kRuleTables, [ids = std::vector<std::int64_t>(ids.begin(), ids.end())](Connection& c) {
        deleteWhere(c, "rules", inList("id", ids));
    });
}

// The link is stored under a key made from profile, rule and scene, so switching a rule off twice
// still leaves one row. The rule itself is not touched and must already exist.
QFuture<std::int64_t> RulesDao::putDisabledLink(std::int64_t profileId, std::int64_t ruleId) {
    ProfileRuleLink link;
    link.profileId = profileId;
    link.ruleId = ruleId;
    link.scene = RuleScene::disabled;
    return db_.write(Table::profileRuleLinks, [link](Connection& c) { return upsertRow(c, toCompanion(link)); });
}

QFuture<bool> RulesDao::delDisabledLink(std::int64_t profileId, std::int64_t ruleId) {
    ProfileRuleLink link;
    link.profileId = profileId;
    link.ruleId = ruleId;
    link.scene = RuleScene::disabled;
    // The key must be built from the same three fields as in putDisabledLink, or the row is not
    // found. The result is false when the rule was not switched off.
    return db_.write(Table::profileRuleLinks, [key = link.key()](Connection& c) {
        return deleteWhere(c, "profile_rule_mapping", Where{"id = ?", {key}}) > 0;
    });
}

// Changes the rule row itself, so a custom rule that is also linked elsewhere shows the new target
// there too. The result counts matching rules, not links.
int RulesDao::renameCustomRuleTarget(Connection& c, std::int64_t profileId, const std::string& newName,
                                     const std::string& oldName) {
    c.execute("UPDATE rules SET rule_target = ? WHERE rule_target = ? AND id IN (SELECT rule_id FROM "
              "profile_rule_mapping WHERE profile_id = ? AND scene = 'custom')",
              {newName, oldName, profileId});
    return c.changes();
}

QFuture<int> RulesDao::renameCustomRuleTarget(std::int64_t profileId, std::string newName, std::string oldName) {
    return db_.write(Table::rules, [profileId, newName = std::move(newName), oldName = std::move(oldName)](Connection& c) {
        return renameCustomRuleTarget(c, profileId, newName, oldName);
    });
}

// The new links take their keys from the position in the given vector; the order held by each rule
// is not used. An empty vector simply clears the profile's custom list.
void RulesDao::setCustomRulesWithBatch(Batch& batch, std::vector<Rule> rules, std::int64_t profileId) const {
    batch.add(kRuleTables, [rules = std::move(rules), profileId](Connection& c) {
        for (const auto& rule : rules) upsertRow(c, toCompanion(rule));
        c.execute("DELETE FROM profile_rule_mapping WHERE profile_id = ? AND scene = 'custom'", {profileId});
        const auto keys = Indexing::generateNKeysBetween(static_cast<int>(rules.size()));
        for (std::size_t i = 0; i < rules.size(); ++i) {
            ProfileRuleLink link;
            link.profileId = profileId;
            link.ruleId = rules[i].id;
            link.scene = RuleScene::custom;
            // A rule id that occurs twice yields the same link key, so the later position wins:
            // ids 5, 8, 5 end up as 8, 5.
            upsertRow(c, toCompanion(link, keys[i]));
        }
        // Must come last: before the new links exist, rules just stored for this list alone would
        // count as unreferenced and be deleted.
        deleteUnreferencedRules(c);
    });
}

void RulesDao::restoreWithBatch(Batch& batch, std::vector<Rule> rules, std::vector<ProfileRuleLink> links) const {
    batch.add(kRuleTables, [rules = std::move(rules), links = std::move(links)](Connection& c) {
        std::vector<std::int64_t> ruleIds;
        ruleIds.reserve(rules.size());
        for (const auto& rule : rules) {
            upsertRow(c, toCompanion(rule));
            ruleIds.push_back(rule.id);
        }
        deleteWhere(c, "rules", inList("id", ruleIds, true));
        // With foreign keys on, a link to a rule or profile that is not
        // stored would fail the whole restore; such a link shows in no list,
        // so it is left out instead.
        const std::set<std::int64_t> known(ruleIds.begin(), ruleIds.end());
        std::vector<const ProfileRuleLink*> kept;
        kept.reserve(links.size());
        for (const auto& link : links) {
            if (!known.contains(link.ruleId)) continue;
            // Global links have no profile to check. Profiles that belong to the same restore must
            // be stored before this step runs, or their links are skipped.
            if (link.profileId && !c.scalar("SELECT 1 FROM profiles WHERE id = ?", {*link.profileId})) continue;
            kept.push_back(&link);
        }
        // Keys are generated for the kept links only: with rules 1 and 2 and links to 1, 9, 2, the
        // link to 9 drops out and the others get the first and second key.
        const auto keys = Indexing::generateNKeysBetween(static_cast<int>(kept.size()));
        std::vector<std::string> linkKeys;
        linkKeys.reserve(kept.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            upsertRow(c, toCompanion(*kept[i], keys[i]));
            linkKeys.push_back(kept[i]->key());
        }
        // Removes links that were stored before and are not among those just written, including
        // old links of rules that stay.
        deleteWhere(c, "profile_rule_mapping", inTextList("id", linkKeys, true));
    });
}

// Numbers all links in one run, which is enough because keys are compared only within a list. Rows
// are read by descending old key while lists are shown ascending, so the link with the highest old
// key moves to the front and keyless ones go last. Writing goes by link key, so each row must
// already be stored under its key, or a second row would appear.
void RulesDao::resetOrders(Connection& c) {
    std::vector<ProfileRuleLink> links;
    Statement& st = c.prepare(
        "SELECT id, profile_id, rule_id, scene, \"order\" FROM profile_rule_mapping ORDER BY scene ASC, \"order\" "
        "DESC, id DESC");
    while (st.step()) links.push_back(RawProfileRuleLink::read(st).toLink());
    // The rows are collected completely before the first upsert, so the writes cannot disturb the
    // running SELECT.
    st.reset();
    const auto keys = Indexing::generateNKeysBetween(static_cast<int>(links.size()));
    for (std::size_t i = 0; i < links.size(); ++i) upsertRow(c, toCompanion(links[i], keys[i]));
}

QFuture<void> RulesDao::resetOrders() {
    return db_.write(Table::profileRuleLinks, [](Connection& c) { resetOrders(c); });
}

}  // namespace tessarin
