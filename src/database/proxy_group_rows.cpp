/*
 * Carries a proxy group between its table row and the model, with the member lists kept as JSON
 * text and the group type as plain text. read() decodes a row, toProxyGroup() interprets the type,
 * and toCompanion() with columns() prepares the way back. The type is checked in toProxyGroup()
 * and not in read(), so a raw row can hold a type text that the model doesn't know.
 */
#include "database/proxy_group_rows.h"

namespace tessarin {

namespace {
// Keeps a NULL column apart from a stored empty list: the first gives no list, the second a list
// without members.
std::optional<std::vector<std::string>> optList(const Statement& st, int i) {
    if (auto text = st.optText(i)) return StringListConverter::fromSql(*text);
    return std::nullopt;
}

// The inverse of optList: no list becomes NULL, while an empty list is still written as text.
std::optional<std::string> listText(const std::optional<std::vector<std::string>>& list) {
    if (!list) return std::nullopt;
    return StringListConverter::toSql(*list);
}
}  // namespace

// The indexes 0 to 21 follow the order of RawProxyGroup::selectColumns; change the two together.
RawProxyGroup RawProxyGroup::read(const Statement& st) {
    RawProxyGroup row;
    row.id = requiredInt(st, 0);
    row.profileId = st.optInt64(1);
    row.name = requiredText(st, 2);
    row.type = requiredText(st, 3);
    row.proxies = optList(st, 4);
    row.use = optList(st, 5);
    row.url = st.optText(6);
    row.interval = st.optInt64(7);
    row.timeout = st.optInt64(8);
    row.maxFailedTimes = st.optInt64(9);
    // The optional reader keeps three states, so a flag that was not set stays distinct from one
    // set to false.
    row.lazy = optBoolColumn(st, 10);
    row.disableUDP = optBoolColumn(st, 11);
    row.filter = st.optText(12);
    row.excludeFilter = st.optText(13);
    row.excludeType = st.optText(14);
    row.expectedStatus = st.optText(15);
    row.includeAll = optBoolColumn(st, 16);
    row.includeAllProxies = optBoolColumn(st, 17);
    row.includeAllProviders = optBoolColumn(st, 18);
    row.hidden = optBoolColumn(st, 19);
    row.icon = st.optText(20);
    row.order = st.optText(21);
    return row;
}

ProxyGroup RawProxyGroup::toProxyGroup() const {
    ProxyGroup g;
    g.profileId = profileId;
    g.id = id;
    g.name = name;
    try {
        g.type = parseGroupType(type);
    } catch (const UnimplementedError&) {
        // The parser's error is replaced by one that names the group and the type text, so the
        // offending row can be found. Other exceptions pass through unchanged.
        throw DatabaseError("proxy group \"" + name + "\" has the unknown type \"" + type + "\"");
    }
    g.proxies = proxies;
    g.use = use;
    g.interval = interval;
    g.lazy = lazy;
    g.disableUDP = disableUDP;
    g.url = url;
    g.timeout = timeout;
    g.maxFailedTimes = maxFailedTimes;
    g.filter = filter;
    g.excludeFilter = excludeFilter;
    g.excludeType = excludeType;
    g.expectedStatus = expectedStatus;
    g.includeAll = includeAll;
    g.includeAllProxies = includeAllProxies;
    g.includeAllProviders = includeAllProviders;
    g.hidden = hidden;
    g.icon = icon;
    g.order = order;
    return g;
}

std::vector<Column> ProxyGroupsCompanion::columns() const {
    std::vector<Column> out;
    out.reserve(22);
    addColumn(out, "id", id);
    addColumn(out, "profile_id", profileId);
    addColumn(out, "name", name);
    addColumn(out, "type", type);
    addColumn(out, "proxies", proxies);
    addColumn(out, "use", use);
    addColumn(out, "url", url);
    addColumn(out, "interval", interval);
    addColumn(out, "timeout", timeout);
    addColumn(out, "max_failed_times", maxFailedTimes);
    addColumn(out, "lazy", lazy);
    addColumn(out, "disable_u_d_p", disableUDP);
    addColumn(out, "filter", filter);
    addColumn(out, "exclude_filter", excludeFilter);
    addColumn(out, "exclude_type", excludeType);
    addColumn(out, "expected_status", expectedStatus);
    addColumn(out, "include_all", includeAll);
    addColumn(out, "include_all_proxies", includeAllProxies);
    addColumn(out, "include_all_providers", includeAllProviders);
    addColumn(out, "hidden", hidden);
    addColumn(out, "icon", icon);
    addColumn(out, "order", this->order);
    return out;
}

ProxyGroupsCompanion toCompanion(const ProxyGroup& group, std::optional<std::int64_t> profileId,
                                 const std::optional<std::string>& order) {
    ProxyGroupsCompanion c;
    c.id = group.id;
    // The group's own profile wins: a group of profile 3 stored with profileId 5 stays with 3. If
    // neither is given, the column becomes NULL.
    c.profileId = group.profileId ? group.profileId : profileId;
    c.name = group.name;
    // Writes the enumeration's own text, so a type that was read in a lenient spelling is stored
    // in the standard one from then on.
    c.type = std::string(enumText(group.type));
    c.proxies = listText(group.proxies);
    c.use = listText(group.use);
    c.url = group.url;
    c.interval = group.interval;
    c.timeout = group.timeout;
    c.maxFailedTimes = group.maxFailedTimes;
    c.lazy = group.lazy;
    c.disableUDP = group.disableUDP;
    c.filter = group.filter;
    c.excludeFilter = group.excludeFilter;
    c.excludeType = group.excludeType;
    c.expectedStatus = group.expectedStatus;
    c.includeAll = group.includeAll;
    c.includeAllProxies = group.includeAllProxies;
    c.includeAllProviders = group.includeAllProviders;
    c.hidden = group.hidden;
    c.icon = group.icon;
    // Tests whether a key is given. When neither the argument nor the group has one, the column is
    // set to NULL and the group sorts last.
    c.order = order ? order : group.order;
    return c;
}

}  // namespace tessarin
