#pragma once

// Rows and write records of the rules and profile_rule_mapping tables, and
// their conversions to and from Rule and ProfileRuleLink.

#include "database/sql.h"
#include "database/table_ops.h"
#include "enum/enums.h"
#include "models/profile.h"
#include "models/profile_config.h"
#include "models/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

struct RawRule {
    std::int64_t id = 0;
    RuleAction ruleAction = RuleAction::DOMAIN;
    std::optional<std::string> content;
    std::optional<std::string> ruleTarget;
    std::optional<std::string> ruleProvider;
    std::optional<std::string> subRule;
    bool noResolve = false;
    bool src = false;
    TESSARIN_RECORD(RawRule, TS_F(id), TS_F(ruleAction), TS_F(content), TS_F(ruleTarget), TS_F(ruleProvider),
                    TS_F(subRule), TS_F(noResolve), TS_F(src))

    // The eight columns, in table order, read from a result row starting at `first`.
    static RawRule read(const Statement& st, int first = 0);
    [[nodiscard]] Rule toRule(std::optional<std::string> order) const;
};

struct RawProfileRuleLink {
    std::string id;
    std::optional<std::int64_t> profileId;
    std::int64_t ruleId = 0;
    std::optional<RuleScene> scene;
    std::optional<std::string> order;
    TESSARIN_RECORD(RawProfileRuleLink, TS_F(id), TS_F(profileId), TS_F(ruleId), TS_F(scene), TS_F(order))

    static RawProfileRuleLink read(const Statement& st, int first = 0);
    // The stored id is dropped: a link written back is stored under its key.
    [[nodiscard]] ProfileRuleLink toLink() const;
};

// A column that is absent is neither inserted nor updated; for a nullable
// column, a present std::nullopt writes NULL.
struct RulesCompanion {
    std::optional<std::int64_t> id;
    std::optional<RuleAction> ruleAction;
    std::optional<std::optional<std::string>> content;
    std::optional<std::optional<std::string>> ruleTarget;
    std::optional<std::optional<std::string>> ruleProvider;
    std::optional<std::optional<std::string>> subRule;
    std::optional<bool> noResolve;
    std::optional<bool> src;
    TESSARIN_RECORD(RulesCompanion, TS_F(id), TS_F(ruleAction), TS_F(content), TS_F(ruleTarget),
                    TS_F(ruleProvider), TS_F(subRule), TS_F(noResolve), TS_F(src))

    static constexpr const char* tableName = "rules";
    static constexpr const char* keyColumn = "id";
    static constexpr Table table = Table::rules;
    std::vector<Column> columns() const;
};

struct ProfileRuleLinksCompanion {
    std::optional<std::string> id;
    std::optional<std::optional<std::int64_t>> profileId;
    std::optional<std::int64_t> ruleId;
    std::optional<std::optional<RuleScene>> scene;
    std::optional<std::optional<std::string>> order;
    std::optional<std::int64_t> rowid;  // never set by the stores
    TESSARIN_RECORD(ProfileRuleLinksCompanion, TS_F(id), TS_F(profileId), TS_F(ruleId), TS_F(scene), TS_F(order),
                    TS_F(rowid))

    static constexpr const char* tableName = "profile_rule_mapping";
    static constexpr const char* keyColumn = "id";
    static constexpr Table table = Table::profileRuleLinks;
    std::vector<Column> columns() const;
};

// All eight columns; the rule's order belongs to its link and is not written.
[[nodiscard]] RulesCompanion toCompanion(const Rule& rule);
// Stored under the link's key; `order` replaces the link's own when given.
[[nodiscard]] ProfileRuleLinksCompanion toCompanion(const ProfileRuleLink& link,
                                                    const std::optional<std::string>& order = std::nullopt);

}  // namespace tessarin
