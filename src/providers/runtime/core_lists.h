#pragma once

// What the core reports as lists: its log lines, requests, proxy groups,
// providers and measured delays.

#include "common/fixed_list.h"
#include "models/core_payloads.h"
#include "models/group_list.h"
#include "models/view_state.h"
#include "providers/container/state_container.h"

#include <QFuture>

#include <functional>
#include <map>
#include <tuple>
#include <string>
#include <optional>
#include <vector>

namespace tessarin {

class Logs final : public AutoDisposeNotifierMixin<FixedList<Log>> {
public:
    FixedList<Log> build() override { return FixedList<Log>(0); }

    // Appends to a new list of the same capacity, only while mounted.
    void add(const Log& log);
    // A function the log writer can keep: adds through this holder while it
    // is mounted and drops the line afterwards (never touches a gone holder).
    [[nodiscard]] std::function<void(const Log&)> adder();
    // Joins the list on a worker, writes it to a temporary file and offers
    // to save it under the log file name; true when saved, false when the
    // dialog was cancelled. The temporary file is gone afterwards either way.
    // Failures reach the caller through the future.
    QFuture<bool> exportLogs();
};

class Requests final : public AutoDisposeNotifierMixin<FixedList<TrackerInfo>> {
public:
    FixedList<TrackerInfo> build() override { return FixedList<TrackerInfo>(0); }
    void addRequest(const TrackerInfo& info);
};

// As the group refresh last stored them: the finished result is swapped in
// whole, never copied (it can hold every proxy of a big subscription).
class Groups final : public AutoDisposeNotifierMixin<GroupList> {
public:
    GroupList build() override { return {}; }
};

class Providers final : public AutoDisposeNotifierMixin<std::vector<ExternalProvider>> {
public:
    std::vector<ExternalProvider> build() override { return {}; }
    // Replaces the first provider of that name in a new list; a none
    // provider or an unknown name leaves the stored list as it is.
    void setProvider(const std::optional<ExternalProvider>& provider);
    // Stores the core's list as it comes (empty without an answer).
    QFuture<void> syncProviders();
};

// One entry of the delay table: a test URL and a proxy name.
struct DelayCellKey {
    std::string url;
    std::string name;
    TESSARIN_RECORD(DelayCellKey, TS_F(url), TS_F(name))
    bool operator<(const DelayCellKey& other) const { return std::tie(url, name) < std::tie(other.url, other.name); }
};

class DelayCell;

// Test URL to proxy name to delay.
class DelayDataSource final : public AutoDisposeNotifierMixin<DelayMap> {
public:
    DelayMap build() override { return {}; }
    // Stores a new map only when the proxy's delay for that URL changes.
    void setDelay(const Delay& delay);

    // The live cells, told of their own entry only: a delay result reaches
    // one card instead of every card testing the whole table.
    void attach(const DelayCellKey& key, DelayCell* cell);
    void detach(const DelayCellKey& key, DelayCell* cell);
    [[nodiscard]] static std::optional<std::int64_t> valueAt(const DelayMap& map, const DelayCellKey& key);

private:
    void route(const DelayMap& next);

    std::map<DelayCellKey, std::vector<DelayCell*>> cells_;
    Subscription routing_;
    // The one entry the store in progress changes, when setDelay makes it.
    std::optional<DelayCellKey> changing_;
};

// One entry of the delay table; kept in step by DelayDataSource.
class DelayCell final : public AutoDisposeNotifierMixin<std::optional<std::int64_t>> {
public:
    std::optional<std::int64_t> build() override;
};

inline constexpr Provider<Logs> logsProvider{"logsProvider", Lifetime::keepAlive};
inline constexpr Provider<Requests> requestsProvider{"requestsProvider", Lifetime::keepAlive};
inline constexpr Provider<Groups> groupsProvider{"groupsProvider", Lifetime::keepAlive};
inline constexpr Provider<Providers> providersProvider{"providersProvider", Lifetime::keepAlive};
inline constexpr Provider<DelayDataSource> delayDataSourceProvider{"delayDataSourceProvider", Lifetime::keepAlive};
inline constexpr ProviderFamily<DelayCell, DelayCellKey> delayCellProvider{"delayCellProvider", Lifetime::autoDispose};

// Plugs the container's in-app log list into the log writer: from now on
// every "[APP]" line is added there too, with the level its caller gave.
// The list is looked up through its holder on each line, so a full set-up
// that replaces it keeps receiving; a disposed holder drops the line.
void attachAppLog(StateContainer& container);

}  // namespace tessarin
