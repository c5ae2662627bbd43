// A profile with 50,000 added rules: reading its list (what the standard
// override editor shows, and what configuration generation reads), and
// moving one rule, through the database thread as the UI uses it.

#include "database/database.h"
#include "database/rules_dao.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>
#include <type_traits>
#include <string>

namespace {

using namespace tessarin;

// The fixture's inserts and the queries below must share this id, or the reads come back with the
// wrong rows.
constexpr std::int64_t kProfileId = 1;

// Database futures finish through the event loop of the thread that owns the
// database, so waiting means running that loop, as the UI does.
template <typename T>
T settled(QFuture<T> future) {
    while (!future.isFinished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // QFuture<void> has no result() to return, so this branch waits instead, which also rethrows
    // an exception the task stored.
    if constexpr (std::is_void_v<T>) future.waitForFinished();
    else return future.result();
}

struct LargeProfile {
    QTemporaryDir dir;
    // Declared after dir because its path comes from dir, and so that it is destroyed first: the
    // database goes before its directory is removed.
    std::unique_ptr<Database> db;

    explicit LargeProfile(int rules) : db(std::make_unique<Database>(dir.filePath("database.sqlite"))) {
        RulesDao* dao = &db->rulesDao();
        // Waiting here keeps the fixture whole before a benchmark starts its clock, and keeps
        // rules and dao valid while the lambda runs.
        settled(db->write({}, [rules, dao](Connection& c) {
              c.execute("INSERT INTO profiles (id, label, url, overwrite_type, auto_update_duration_millis, "
                        "auto_update, selected_map, unfold_set) VALUES (?, 'big', '', 'standard', 86400000, 1, "
                        "'{}', '[]')",
                        {kProfileId});
              Batch batch;
              std::vector<Rule> list;
              list.reserve(static_cast<std::size_t>(rules));
              for (int i = 0; i < rules; ++i) {
                  Rule r;
                  // Ids run on without gaps from 2^60, so a rule's id can be worked out from its
                  // index: rule 25,000 has id 2^60 + 25,000.
                  r.id = (std::int64_t(1) << 60) + i;
                  r.ruleAction = RuleAction::DOMAIN_SUFFIX;
                  r.content = "host-" + std::to_string(i) + ".example.com";
                  r.ruleTarget = "DIRECT";
                  list.push_back(std::move(r));
              }
              dao->setCustomRulesWithBatch(batch, list, kProfileId);
              // The batch has to run before the next statement, which copies the 'custom' links it
              // finds in the table.
              batch.run(c);
              // The same rules as the profile's added list.
              c.execute("INSERT INTO profile_rule_mapping (id, profile_id, rule_id, scene, \"order\") SELECT "
                        "profile_id || '_' || rule_id || '_added', profile_id, rule_id, 'added', \"order\" FROM "
                        "profile_rule_mapping WHERE scene = 'custom'");
          }));
    }
};

void BM_ReadProfileAddedRules(benchmark::State& state) {
    LargeProfile profile(static_cast<int>(state.range(0)));
    const auto query = profile.db->rulesDao().queryProfileAddedRules(kProfileId);
    for (auto _ : state) {
        auto rules = settled(profile.db->get(query));
        benchmark::DoNotOptimize(rules.data());
        // Guards against timing a short or empty read as if it were a fast one.
        if (rules.size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Wall time, because the calling thread mostly sleeps while the database thread works, and its own
// CPU time would leave that out.
BENCHMARK(BM_ReadProfileAddedRules)->Arg(50000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ReadAddedRulesForCore(benchmark::State& state) {
    LargeProfile profile(static_cast<int>(state.range(0)));
    const auto query = profile.db->rulesDao().queryAddedRules(kProfileId);
    for (auto _ : state) benchmark::DoNotOptimize(settled(profile.db->get(query)).size());
}
BENCHMARK(BM_ReadAddedRulesForCore)->Arg(50000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ReorderOneAddedRule(benchmark::State& state) {
    LargeProfile profile(static_cast<int>(state.range(0)));
    // Must follow the fixture's id formula: with 50,000 rules this is 2^60 + 25,000.
    const std::int64_t middle = (std::int64_t(1) << 60) + state.range(0) / 2;
    int n = 0;
    for (auto _ : state) {
        auto changed =
            settled(profile.db->rulesDao().orderProfileAddedRule(kProfileId, "Zz" + std::to_string(n++), middle));
        // The rule has a 'custom' link as well as an 'added' one, so a count of 1 shows that just
        // one of them moved. The growing suffix (Zz0, Zz1, Zz2) gives each pass a new order key.
        if (changed != 1) state.SkipWithError("no link changed");
    }
}
BENCHMARK(BM_ReorderOneAddedRule)->Arg(50000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
