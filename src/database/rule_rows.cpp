/*
 * Carries rules and their links to profiles between table rows and models. A rule's place is
 * stored in the link and not in the rule, so one rule can stand at different places in several
 * profiles. The readers take a starting column, which lets one result row hold a rule and a link
 * side by side.
 */
#include "database/rule_rows.h"

namespace tessarin {

// Takes eight adjacent columns, from first to first + 7. A link placed right after a rule that
// starts at 0 is therefore read with first = 8 and covers the columns 8 to 12.
RawRule RawRule::read(const Statement& st, int first) {
    RawRule row;
    row.id = requiredInt(st, first);
    row.ruleAction = enumColumn<RuleAction>(st, first + 1);
    row.content = st.optText(first + 2);
    row.ruleTarget = st.optText(first + 3);
    row.ruleProvider = st.optText(first + 4);
    row.subRule = st.optText(first + 5);
    row.noResolve = boolColumn(st, first + 6);
    row.src = boolColumn(st, first + 7);
    return row;
}

// The order comes from the caller because the rule's row has none.
Rule RawRule::toRule(std::optional<std::string> order) const {
    Rule rule;
    rule.id = id;
    rule.ruleAction = ruleAction;
    rule.content = content;
    rule.ruleTarget = ruleTarget;
    rule.ruleProvider = ruleProvider;
    rule.subRule = subRule;
    rule.noResolve = noResolve;
    rule.src = src;
    rule.order = std::move(order);
    return rule;
}

RawProfileRuleLink RawProfileRuleLink::read(const Statement& st, int first) {
    RawProfileRuleLink row;
    row.id = requiredText(st, first);
    row.profileId = st.optInt64(first + 1);
    row.ruleId = requiredInt(st, first + 2);
    // enumColumn is called just for a stored scene; on NULL the field keeps its initial state.
    if (!st.isNull(first + 3)) row.scene = enumColumn<RuleScene>(st, first + 3);
    row.order = st.optText(first + 4);
    return row;
}

// The row's text id is dropped here, as toCompanion() derives it again from the link.
ProfileRuleLink RawProfileRuleLink::toLink() const {
    ProfileRuleLink link;
    link.profileId = profileId;
    link.ruleId = ruleId;
    link.scene = scene;
    link.order = order;
    return link;
}

std::vector<Column> RulesCompanion::columns() const {
    std::vector<Column> out;
    out.reserve(8);
    addColumn(out, "id", id);
    addColumn(out, "rule_action", ruleAction);
    addColumn(out, "content", content);
    addColumn(out, "rule_target", ruleTarget);
    addColumn(out, "rule_provider", ruleProvider);
    addColumn(out, "sub_rule", subRule);
    addColumn(out, "no_resolve", noResolve);
    addColumn(out, "src", src);
    return out;
}

std::vector<Column> ProfileRuleLinksCompanion::columns() const {
    std::vector<Column> out;
    out.reserve(6);
    addColumn(out, "id", id);
    addColumn(out, "profile_id", profileId);
    addColumn(out, "rule_id", ruleId);
    addColumn(out, "scene", scene);
    addColumn(out, "order", order);
    // Not filled by toCompanion(); a caller that wants a certain rowid has to set it.
    addColumn(out, "rowid", rowid);
    return out;
}

// The rule's order is not carried over, since it belongs to the link; storing a changed order
// means writing the link.
RulesCompanion toCompanion(const Rule& rule) {
    RulesCompanion c;
    c.id = rule.id;
    c.ruleAction = rule.ruleAction;
    c.content = rule.content;
    c.ruleTarget = rule.ruleTarget;
    c.ruleProvider = rule.ruleProvider;
    c.subRule = rule.subRule;
    c.noResolve = rule.noResolve;
    c.src = rule.src;
    return c;
}

ProfileRuleLinksCompanion toCompanion(const ProfileRuleLink& link, const std::optional<std::string>& order) {
    ProfileRuleLinksCompanion c;
    // The id is computed from the link itself, so writing a link with the same key again addresses
    // the same row.
    c.id = link.key();
    c.profileId = link.profileId;
    c.ruleId = link.ruleId;
    c.scene = link.scene;
    // A given key replaces the link's own; with neither, the order is written as NULL.
    c.order = order ? order : link.order;
    return c;
}

}  // namespace tessarin
