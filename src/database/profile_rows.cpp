/*
 * Carries a profile between its table row and the model. Reading goes from a result row through
 * read() into a RawProfile with decoded values, then through toProfile() into the model. Writing
 * goes from the model through toCompanion() into SQL-ready values, which columns() pairs with
 * their column names.
 */
#include "database/profile_rows.h"

namespace tessarin {

// Cells are taken by position, so the indexes 0 to 12 must follow the order of
// RawProfile::selectColumns. A column inserted in the middle of that list shifts the indexes after
// it.
RawProfile RawProfile::read(const Statement& st) {
    RawProfile row;
    row.id = requiredInt(st, 0);
    row.label = requiredText(st, 1);
    row.currentGroupName = st.optText(2);
    row.url = requiredText(st, 3);
    // The column counts seconds. A NULL leaves the date empty instead of turning it into the
    // epoch.
    if (auto seconds = st.optInt64(4)) row.lastUpdateDate = fromEpochSeconds(*seconds);
    row.overwriteType = enumColumn<OverwriteType>(st, 5);
    row.scriptId = st.optInt64(6);
    row.autoUpdateDurationMillis = requiredInt(st, 7);
    if (auto info = st.optText(8)) row.subscriptionInfo = SubscriptionInfoConverter::fromSql(*info);
    row.autoUpdate = boolColumn(st, 9);
    row.selectedMap = StringMapConverter::fromSql(requiredText(st, 10));
    row.unfoldSet = StringSetConverter::fromSql(requiredText(st, 11));
    row.order = st.optInt64(12);
    return row;
}

Profile RawProfile::toProfile() const {
    Profile p;
    p.id = id;
    p.label = label;
    p.currentGroupName = currentGroupName;
    p.url = url;
    p.lastUpdateDate = lastUpdateDate;
    p.autoUpdateDuration = std::chrono::milliseconds(autoUpdateDurationMillis);
    p.subscriptionInfo = subscriptionInfo;
    p.autoUpdate = autoUpdate;
    p.selectedMap = selectedMap;
    p.unfoldSet = unfoldSet;
    p.overwriteType = overwriteType;
    p.scriptId = scriptId;
    p.order = order;
    return p;
}

std::vector<Column> ProfilesCompanion::columns() const {
    std::vector<Column> out;
    out.reserve(13);
    addColumn(out, "id", id);
    addColumn(out, "label", label);
    addColumn(out, "current_group_name", currentGroupName);
    addColumn(out, "url", url);
    addColumn(out, "last_update_date", lastUpdateDate);
    addColumn(out, "overwrite_type", overwriteType);
    addColumn(out, "script_id", scriptId);
    addColumn(out, "auto_update_duration_millis", autoUpdateDurationMillis);
    addColumn(out, "subscription_info", subscriptionInfo);
    addColumn(out, "auto_update", autoUpdate);
    addColumn(out, "selected_map", selectedMap);
    addColumn(out, "unfold_set", unfoldSet);
    addColumn(out, "order", this->order);
    return out;
}

ProfilesCompanion toCompanion(const Profile& profile, std::optional<std::int64_t> order) {
    ProfilesCompanion c;
    c.id = profile.id;
    c.label = profile.label;
    c.currentGroupName = profile.currentGroupName;
    c.url = profile.url;
    // Both branches have the type optional<int64>, so a missing date fills the outer optional with
    // an empty inner one, which stands for NULL. Assigning a bare nullopt to the field would
    // instead mark the column as not given.
    c.lastUpdateDate = profile.lastUpdateDate ? std::optional<std::int64_t>(toEpochSeconds(*profile.lastUpdateDate))
                                              : std::nullopt;
    c.overwriteType = profile.overwriteType;
    c.scriptId = profile.scriptId;
    c.autoUpdateDurationMillis =
        std::chrono::duration_cast<std::chrono::milliseconds>(profile.autoUpdateDuration).count();
    c.subscriptionInfo = profile.subscriptionInfo
                             ? std::optional<std::string>(SubscriptionInfoConverter::toSql(*profile.subscriptionInfo))
                             : std::nullopt;
    c.autoUpdate = profile.autoUpdate;
    c.selectedMap = StringMapConverter::toSql(profile.selectedMap);
    c.unfoldSet = StringSetConverter::toSql(profile.unfoldSet);
    // The test is on presence, not on value, so a given 0, the first position in a list, still
    // replaces the profile's own order.
    c.order = order ? order : profile.order;
    return c;
}

}  // namespace tessarin
