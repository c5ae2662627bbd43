/*
 * Turns the core's JSON answer into rules and name lists, converts rules to and from their
 * comma-separated lines, and gathers what the override editor shows. The JSON codecs hand over to
 * genRules and genList; genRules sends each line through Rule::parse and adds the line's index to
 * any parse error. Rule::rawValue is the counterpart of parse, and both must agree on which field
 * holds the payload and which the target for RULE-SET and SUB-RULE. The remaining functions derive
 * a type map and duplicate-free name lists from a parsed configuration.
 */
#include "models/profile_config.h"

#include "common/indexing.h"
#include "common/snowflake.h"
#include "common/text_ops.h"

#include <unordered_set>

namespace tessarin {
namespace {


// Logic rules and sub-rules carry a parenthesised condition with commas inside.
bool hasNestedPayload(std::string_view firstToken) {
    return firstToken == "AND" || firstToken == "OR" || firstToken == "NOT" || firstToken == "SUB-RULE";
}

// Splits at commas; with `nested`, commas inside parentheses do not split.
template <typename F>
void forEachToken(std::string_view line, bool nested, F&& onToken) {
    // Depth stays 0 unless nested is set, so a plain line splits at every comma. Nested,
    // "AND,((DOMAIN,a),(DOMAIN,b)),PROXY" gives three tokens, with the whole condition as the
    // second.
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (nested && c == '(') ++depth;
        else if (nested && c == ')' && depth > 0) --depth;
        else if (c == ',' && depth == 0) {
            onToken(line.substr(start, i - start));
            start = i + 1;
        }
    }
    // The rest after the last comma is passed on even when empty, so callers must expect empty
    // tokens.
    onToken(line.substr(start));
}

// Whether every "(" has its ")" and none closes before it opens.
bool bracketsBalanced(std::string_view line) {
    int depth = 0;
    for (const char c : line) {
        // Counting alone would accept ")("; stopping as soon as the depth falls below 0 refuses
        // it.
        if (c == '(') ++depth;
        else if (c == ')' && --depth < 0) return false;
    }
    return depth == 0;
}

[[noreturn]] void invalidLine(std::string_view line) {
    throw std::invalid_argument("invalid rule line \"" + std::string(line) + "\": it needs an action and a value");
}

}  // namespace

void ProxyGroup::afterJsonRead(ProxyGroup& group, const Json& json) {
    const auto it = json.find("id");
    // The JSON is checked rather than the field, so an explicit id of 0 is kept and only a missing
    // or null one is replaced.
    if (it == json.end() || it->is_null()) group.id = snowflake().id();
}

Rule Rule::parse(std::string_view line, std::optional<std::int64_t> id) {
    Rule rule;
    rule.id = id ? *id : snowflake().id();
    if (line.empty()) {
        rule.ruleTarget = "DIRECT";
        return rule;
    }

    const auto comma = line.find(',');
    // The action has to be known before splitting, since it decides whether commas in parentheses
    // separate values.
    const bool nested = hasNestedPayload(trimAscii(line.substr(0, comma)));
    // Unbalanced, the condition would swallow the target and be written back
    // twice over.
    if (nested && !bracketsBalanced(line)) {
        throw std::invalid_argument("invalid rule line \"" + std::string(line) +
                                    "\": the brackets of its condition do not match");
    }

    // At most three values matter: the first, the second and the last.
    std::string_view first, second, last;
    // Counts values only, not flags or empty tokens, so "DOMAIN,,a,PROXY" has three values and
    // "DOMAIN,a,src" has two.
    std::size_t count = 0;
    forEachToken(line, nested, [&](std::string_view raw) {
        if (raw.empty()) return;
        const auto token = trimAscii(raw);
        // Flags are whole tokens; a word that merely contains them is a value.
        if (token == "src") {
            rule.src = true;
            return;
        }
        // A "no-resolve" inside a nested condition never arrives here as a token of its own; it
        // stays part of the condition text.
        if (token == "no-resolve") {
            rule.noResolve = true;
            return;
        }
        if (count == 0) first = token;
        else if (count == 1) second = token;
        // Overwritten by each value, so the target is the final one wherever the flags stand:
        // "DOMAIN,a,src,PROXY" still targets PROXY.
        last = token;
        ++count;
    });
    if (count < 2) invalidLine(line);

    // An unrecognised keyword is not an error: the rule becomes a DOMAIN rule, and the original
    // word is not kept.
    rule.ruleAction = ruleActionFromKeyword(first).value_or(RuleAction::DOMAIN);
    if (rule.ruleAction == RuleAction::SUB_RULE) rule.subRule = std::string(last);
    else rule.ruleTarget = std::string(last);
    if (rule.ruleAction == RuleAction::RULE_SET) rule.ruleProvider = std::string(second);
    else rule.content = std::string(second);
    return rule;
}

// The id stays at -1 here, whereas parsing an empty line gives the same DIRECT rule with an id.
Rule Rule::init() {
    Rule rule;
    rule.ruleTarget = "DIRECT";
    return rule;
}

std::string Rule::rawValue() const {
    std::string out(ruleKeyword(ruleAction));
    const auto add = [&out](const std::optional<std::string>& field) {
        if (!field) return;
        out += ',';
        out += *field;
    };
    add(ruleAction == RuleAction::RULE_SET ? ruleProvider : content);
    add(ruleAction == RuleAction::SUB_RULE ? subRule : ruleTarget);
    // Flags set on an action that takes no parameters stay in the rule but are left out of its
    // line.
    if (hasParams(ruleAction)) {
        if (src) out += ",src";
        if (noResolve) out += ",no-resolve";
    }
    return out;
}

Rule Rule::autoOrder(const std::optional<std::string>& next) const {
    // An empty order key counts as none and is replaced.
    if (order && !order->empty()) return *this;
    return copyWith(*this, [&](Rule& r) { r.order = Indexing::generateKeyBetween(std::nullopt, next); });
}

// Accepts text lines only: the Rule objects that write produces end in a JsonDecodeError here.
RuleLines JsonCodec<RuleLines>::read(const Json& j) { return genRules(j); }

NameKeys JsonCodec<NameKeys>::read(const Json& j) { return genList(j); }

RuleLines genRules(const Json& lines) {
    if (!lines.is_array()) detail::wrongType("a list of rule lines", lines);
    RuleLines out;
    out.reserve(lines.size());
    std::size_t index = 0;
    for (const auto& line : lines) {
        if (!line.is_string()) {
            throw JsonDecodeError("[" + std::to_string(index) + "]: expected a text, got " + line.type_name());
        }
        // The first bad line ends the whole read. The error is rethrown with its zero-based index,
        // so a fault in the third line starts with "[2]: ".
        try {
            out.push_back(Rule::parse(line.get_ref<const std::string&>()));
        } catch (const std::invalid_argument& e) {
            throw JsonDecodeError("[" + std::to_string(index) + "]: " + e.what());
        }
        ++index;
    }
    return out;
}

NameKeys genList(const Json& object) {
    if (!object.is_object()) detail::wrongType("an object", object);
    NameKeys out;
    out.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
    return out;
}

ClashConfig ClashConfig::withProxyTypeMap() const {
    return copyWith(*this, [](ClashConfig& c) {
        // Clearing first drops names that are no longer in either list. The groups must come
        // second, because later assignments overwrite earlier ones.
        c.proxyTypeMap.clear();
        for (const auto& proxy : c.proxies) c.proxyTypeMap[proxy.name] = proxy.type;
        for (const auto& group : c.proxyGroups) c.proxyTypeMap[group.name] = std::string(enumText(group.type));
    });
}

CustomOverwriteDate CustomOverwriteDate::build(const ClashConfig& config, std::vector<ProxyGroup> customGroups) {
    const auto unique = [](auto&& names) {
        std::vector<std::string> out;
        std::unordered_set<std::string> seen;
        for (const auto& name : names) {
            // insert reports false for a name already seen, so the first occurrence keeps its
            // position; a proxy named "DIRECT" adds no second target.
            if (seen.insert(name).second) out.push_back(name);
        }
        return out;
    };
    CustomOverwriteDate out;
    out.proxies = config.proxies;
    out.proxyProviders = unique(config.proxyProviders);
    out.subRules = unique(config.subRules);
    std::vector<std::string> targets{"DIRECT", "REJECT"};
    for (const auto& proxy : config.proxies) targets.push_back(proxy.name);
    for (const auto& group : customGroups) targets.push_back(group.name);
    out.ruleTargets = unique(targets);
    // Moved only after the loop above has read the group names, as the moved-from vector can't be
    // relied on to hold them.
    out.proxyGroups = std::move(customGroups);
    return out;
}

}  // namespace tessarin
