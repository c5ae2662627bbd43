#pragma once

// What the core reports as lists: its log lines, requests, proxy groups,
// providers and measured delays.

#include "common/fixed_list.h"
#include "models/core_payloads.h"
#include "models/view_state.h"
#include "providers/container/state_container.h"

#include <QFuture>

#include <functional>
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

// As the group refresh last stored them.
class Groups final : public AutoDisposeNotifierMixin<std::vector<Group>> {
public:
    std::vector<Group> build() override { return {}; }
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

// Test URL to proxy name to delay.
class DelayDataSource final : public AutoDisposeNotifierMixin<DelayMap> {
public:
    DelayMap build() override { return {}; }
    // Stores a new map only when the proxy's delay for that URL changes.
    void setDelay(const Delay& delay);
};

inline constexpr Provider<Logs> logsProvider{"logsProvider", Lifetime::keepAlive};
inline constexpr Provider<Requests> requestsProvider{"requestsProvider", Lifetime::keepAlive};
inline constexpr Provider<Groups> groupsProvider{"groupsProvider", Lifetime::keepAlive};
inline constexpr Provider<Providers> providersProvider{"providersProvider", Lifetime::keepAlive};
inline constexpr Provider<DelayDataSource> delayDataSourceProvider{"delayDataSourceProvider", Lifetime::keepAlive};

}  // namespace tessarin
