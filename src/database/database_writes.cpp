// Writes that act on the database as a whole, each as one batch: all of it
// is stored or, when a statement fails, none of it.

#include "database/database.h"

#include "database/profile_rows.h"
#include "database/profiles_dao.h"
#include "database/proxy_groups_dao.h"
#include "database/rules_dao.h"
#include "database/scripts_dao.h"
#include "models/app_records.h"
#include "models/profile.h"
#include "models/profile_config.h"

#include <QPromise>

namespace tessarin {

QFuture<void> Database::restore(std::vector<Profile> profiles, std::vector<Script> scripts, std::vector<Rule> rules,
                                std::vector<ProfileRuleLink> links, std::vector<ProxyGroup> proxyGroups) {
    if (profiles.empty() && scripts.empty() && rules.empty() && links.empty()) {
        QPromise<void> done;
        done.start();
        done.finish();
        return done.future();
    }
    Batch batch;
    // Profiles first: the links and groups below refer to them.
    std::vector<ProfilesCompanion> rows;
    rows.reserve(profiles.size());
    for (const auto& profile : profiles) rows.push_back(toCompanion(profile));
    profilesDao().putAllWithBatch(batch, std::move(rows));
    scriptsDao().setAllWithBatch(batch, std::move(scripts));
    rulesDao().restoreWithBatch(batch, std::move(rules), std::move(links));
    proxyGroupsDao().setAllWithBatch(std::nullopt, batch, std::move(proxyGroups));
    return runBatch(std::move(batch));
}

QFuture<void> Database::setProfileCustomData(std::int64_t profileId, std::vector<ProxyGroup> proxyGroups,
                                             std::vector<Rule> rules) {
    Batch batch;
    proxyGroupsDao().setAllWithBatch(profileId, batch, std::move(proxyGroups));
    rulesDao().setCustomRulesWithBatch(batch, std::move(rules), profileId);
    return runBatch(std::move(batch));
}

}  // namespace tessarin
