/*
 * Gathers what the override editors may refer to and checks names against it. The core's parsed
 * profile and the stored groups are reduced to the parts in use and combined into one
 * CustomOverwriteDate per profile. The checks each select a single bool from that value, so a
 * change in either source travels through it to them. The parsed profile arrives asynchronously;
 * until then the names are built from an empty config and whatever groups have loaded.
 */
#include "providers/derived/overwrite_state.h"

#include "providers/app_services.h"
#include "providers/database/proxy_groups.h"
#include "providers/derived/run_derived.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <unordered_set>

namespace tessarin {

AsyncValue<ClashConfig> ClashConfigHolder::build() {
    const auto profileId = ref().key<std::int64_t>();
    const auto services = ref().read(servicesProvider);
    QFuture<ConfigTree> answer;
    // Covers a core that is not there and a call that throws before returning a future; later
    // failures come through the future itself.
    try {
        answer = AppServices::need(services->core, "core").getConfig(profileId);
    } catch (...) {
        return AsyncValue<ClashConfig>::error(std::current_exception());
    }
    // Taken while the holder is alive, so the delayed step can tell whether it still exists.
    const MountToken token = ref().mountToken();
    answer.then(QCoreApplication::instance(), [this, token](QFuture<ConfigTree> done) {
        AsyncValue<ClashConfig> result;
        try {
            // result() rethrows a failed request, so that and a parsing error both end as the
            // error value below.
            result = AsyncValue<ClashConfig>::data(ClashConfig::fromJson(*done.result()).withProxyTypeMap());
        } catch (...) {
            result = AsyncValue<ClashConfig>::error(std::current_exception());
        }
        // An answer that was in before the continuation was attached would
        // otherwise land inside build(); a later turn keeps it out.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, token, result = std::move(result)] {
                // Checked in the queued step itself, because the holder may go away after the
                // answer has come in but before this runs.
                if (token.mounted()) setState(result);
            },
            Qt::QueuedConnection);
    });
    return AsyncValue<ClashConfig>::loading();
}

// No profile counts as standard, and edits to a profile's other fields do not reach the watchers.
OverwriteType computeOverwriteType(Ref& ref, const std::optional<std::int64_t>& profileId) {
    return ref.watch(select(profileProvider(profileId), [](const std::optional<Profile>& profile) {
        return profile ? profile->overwriteType : OverwriteType::standard;
    }));
}

CustomOverwriteDate computeCustomOverwriteDate(Ref& ref, const std::int64_t& profileId) {
    // Only what the editors use of the parsed profile; its current or last value.
    const auto parsed = ref.watch(select(clashConfigProvider(profileId), [](const AsyncValue<ClashConfig>& value) {
        // Fields not copied keep their defaults, so a difference in them alone does not count as a
        // change. Without a parsed value all of it stays empty.
        ClashConfig used;
        if (const auto& config = value.value()) {
            used.proxies = config->proxies;
            used.subRules = config->subRules;
            used.proxyProviders = config->proxyProviders;
        }
        return used;
    }));
    using Groups = std::vector<ProxyGroup>;
    // Groups that are still loading or failed to load, with no list to show, count as none.
    auto groups = ref.watch(select(proxyGroupsProvider(profileId),
                                   [](const AsyncValue<Groups>& v) { return Equal<Groups>{v.valueOr({})}; }));
    return CustomOverwriteDate::build(parsed, std::move(groups.value));
}

bool allAmong(const std::vector<std::string>& names, const std::vector<std::string>& allowed) {
    if (names.empty()) return true;
    // Built once so that each name needs a single hash lookup instead of a pass over the allowed
    // list.
    const std::unordered_set<std::string> lookup(allowed.begin(), allowed.end());
    return std::all_of(names.begin(), names.end(), [&](const std::string& n) { return lookup.contains(n); });
}

namespace {
// A missing name is not valid here, whereas allAmong() accepts an empty list.
bool holds(const std::vector<std::string>& allowed, const std::optional<std::string>& name) {
    return name && std::find(allowed.begin(), allowed.end(), *name) != allowed.end();
}
// A check watches only its own result, so the rows hear only a flip.
template <typename F>
bool watchCheck(Ref& ref, std::int64_t profileId, F check) {
    return ref.watch(select(customOverwriteDateProvider(profileId), std::move(check)));
}
}  // namespace

bool computeTargetIsValid(Ref& ref, const OverwriteNameKey& key) {
    return watchCheck(ref, key.profileId,
                      [name = key.name](const CustomOverwriteDate& d) { return holds(d.ruleTargets, name); });
}

bool computeProxyProviderIsValid(Ref& ref, const OverwriteNameKey& key) {
    return watchCheck(ref, key.profileId,
                      [name = key.name](const CustomOverwriteDate& d) { return holds(d.proxyProviders, name); });
}

bool computeUseIsValid(Ref& ref, const OverwriteNamesKey& key) {
    return watchCheck(ref, key.profileId,
                      [names = key.names](const CustomOverwriteDate& d) { return allAmong(names, d.proxyProviders); });
}

// Group members are checked against the rule targets, the same names computeTargetIsValid() uses,
// not against the proxies alone.
bool computeProxiesIsValid(Ref& ref, const OverwriteNamesKey& key) {
    return watchCheck(ref, key.profileId,
                      [names = key.names](const CustomOverwriteDate& d) { return allAmong(names, d.ruleTargets); });
}

bool computeGroupIsValid(Ref& ref, const OverwriteGroupKey& key) {
    // A missing list counts as empty.
    return watchCheck(ref, key.profileId, [group = key.group](const CustomOverwriteDate& d) {
        // Both lists must pass. Proxies A and B with only A among the targets fail before use is
        // looked at; a group with neither list passes.
        return allAmong(group.proxies.value_or(std::vector<std::string>{}), d.ruleTargets) &&
               allAmong(group.use.value_or(std::vector<std::string>{}), d.proxyProviders);
    });
}

}  // namespace tessarin
