/*
 * Gathers the setup inputs of one profile id, either at once or after database reads. build()
 * fills a SetupState from the watched profile, DNS settings and override switch, then starts the
 * read that the overwrite type calls for and returns loading. The continuations carry their own
 * copy of that state, add what was read and publish it through setState, as data or as an error.
 */
#include "providers/derived/setup_state.h"

#include "database/database.h"
#include "database/proxy_groups_dao.h"
#include "database/rules_dao.h"
#include "database/scripts_dao.h"
#include "providers/derived/run_derived.h"
#include "providers/settings/settings_holders.h"

#include <QCoreApplication>

namespace tessarin {

namespace {
// Delivers a read to onDone as a value with a null error, or as a default T with the exception, so
// T must be default constructible. The application object as context makes the continuation run on
// its thread. Taking the future itself, not its value, is what lets a failed read reach the catch;
// a continuation taking a plain T would be skipped.
template <typename T, typename F>
void whenRead(QFuture<T> read, F onDone) {
    read.then(QCoreApplication::instance(), [onDone = std::move(onDone)](QFuture<T> done) mutable {
        try {
            onDone(done.result(), nullptr);
        } catch (...) {
            onDone(T{}, std::current_exception());
        }
    });
}
}  // namespace

AsyncValue<SetupState> SetupStateHolder::build() {
    const auto id = ref().key<std::optional<std::int64_t>>();
    const auto profile = ref().watch(profileProvider(id));
    const Dns dns = ref().watch(select(patchClashConfigProvider, [](const PatchClashConfig& p) { return p.dns; }));
    const bool overrideDns = ref().watch(overrideDnsProvider);

    SetupState state;
    state.profileId = id;
    if (profile && profile->lastUpdateDate) state.profileLastUpdateDate = profile->lastUpdateDate->millisecondsSinceEpoch();
    // An id whose profile is not in the list counts as standard, so its added rules are still
    // read.
    state.overwriteType = profile ? profile->overwriteType : OverwriteType::standard;
    state.overrideDns = overrideDns;
    state.dns = dns;
    // Without an id there is nothing to query, so the state is complete already.
    if (!id) return AsyncValue<SetupState>::data(state);

    const MountToken token = ref().mountToken();
    // Every continuation checks the token before it touches this holder: a
    // rebuild or disposal since the read started makes its result stale.
    auto fail = [this](std::exception_ptr error) { setState(AsyncValue<SetupState>::error(error)); };
    switch (state.overwriteType) {
        case OverwriteType::standard:
            whenRead(database().get(database().rulesDao().queryAddedRules(*id)),
                     [this, token, state, fail](std::vector<Rule> rules, std::exception_ptr error) mutable {
                         if (!token.mounted()) return;
                         if (error) return fail(error);
                         state.addedRules = std::move(rules);
                         setState(AsyncValue<SetupState>::data(state));
                     });
            break;
        case OverwriteType::script:
            // A script profile with no script chosen finishes at once, with `script` unset.
            if (!profile || !profile->scriptId) return AsyncValue<SetupState>::data(state);
            whenRead(database().get(database().scriptsDao().get(*profile->scriptId)),
                     [this, token, state, fail](std::optional<Script> script, std::exception_ptr error) mutable {
                         if (!token.mounted()) return;
                         if (error) return fail(error);
                         // An empty optional is published as data as well, not as an error.
                         state.script = std::move(script);
                         setState(AsyncValue<SetupState>::data(state));
                     });
            break;
        case OverwriteType::custom: {
            const std::int64_t profileId = *id;
            whenRead(database().get(database().rulesDao().queryProfileCustomRules(profileId)),
                     [this, token, state, fail, profileId](std::vector<Rule> rules, std::exception_ptr error) mutable {
                         if (!token.mounted()) return;
                         if (error) return fail(error);
                         state.rules = std::move(rules);
                         // The second read starts only once the rules are in, so the state is
                         // published a single time with both lists, and a failed rules read ends
                         // the chain here. The token is checked again afterwards because the
                         // holder may be rebuilt during this read too.
                         whenRead(database().get(database().proxyGroupsDao().query(profileId)),
                                  [this, token, state, fail](std::vector<ProxyGroup> groups,
                                                             std::exception_ptr error) mutable {
                                      if (!token.mounted()) return;
                                      if (error) return fail(error);
                                      state.proxyGroups = std::move(groups);
                                      setState(AsyncValue<SetupState>::data(state));
                                  });
                     });
            break;
        }
    }
    return AsyncValue<SetupState>::loading();
}

}  // namespace tessarin
