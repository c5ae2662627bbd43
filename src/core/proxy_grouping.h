#pragma once

// The core's flat proxy map turned into the groups the proxies page shows,
// with members ordered by name or by the delay of the proxy each member
// really stands for (a member may be a group that selects another group).

#include "enum/enums.h"
#include "models/core_payloads.h"
#include "models/view_state.h"

#include <QFuture>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessarin {

// Group name → the member the user selected.
using SelectedMap = std::map<std::string, std::string>;

struct AnswerGroups {
    std::vector<Group> groups;
    std::string globalLine;  // the developer line on GLOBAL, when asked for
    bool globalFound = false;
};

// The groups of the core's "getProxies" answer read from its JSON text in one
// pass, with no index or value tree between: each proxy decoded once into
// one table that the groups' members point into, members sorted. Throws
// JsonDecodeError on a text that is not JSON or a record that does not
// decode.
[[nodiscard]] AnswerGroups groupsOfAnswer(std::string_view text, const ComputeGroupsState& settings,
                                          bool withGlobalLine);

// The groups of the core's answer, members sorted; runs on the calling thread.
[[nodiscard]] std::vector<Group> computeGroups(const ComputeGroupsState& state);
// The same on a worker thread, with a copy of the input.
[[nodiscard]] QFuture<std::vector<Group>> toGroupsTask(ComputeGroupsState state);

[[nodiscard]] std::vector<Group> computeSort(const std::string& defaultTestUrl, const DelayMap& delayMap,
                                             std::vector<Group> groups, const SelectedMap& selectedMap,
                                             ProxiesSortType sortType);

[[nodiscard]] DelayState computeProxyDelayState(const DelayMap& delayMap, const std::vector<Group>& groups,
                                                const std::string& proxyName, const SelectedMap& selectedMap,
                                                const std::string& testUrl);

// Groups by name, for many lookups over one list (which must outlive it);
// the first group of a name wins, as in a scan.
class GroupIndex {
public:
    explicit GroupIndex(const std::vector<Group>& groups);
    [[nodiscard]] const Group* find(const std::string& name) const;

private:
    std::unordered_map<std::string, const Group*> index_;
};

// The same walk through an index.
[[nodiscard]] SelectedProxyState computeRealSelectedProxyState(const std::string& proxyName, const GroupIndex& groups,
                                                               const SelectedMap& selectedMap);

[[nodiscard]] SelectedProxyState computeRealSelectedProxyState(const std::string& proxyName,
                                                               const std::vector<Group>& groups,
                                                               const SelectedMap& selectedMap);

// Follows selections until a plain proxy, an empty selection or a group
// already passed on this walk (so groups that select each other end).
[[nodiscard]] SelectedProxyState getRealSelectedProxyState(const SelectedProxyState& state,
                                                           const std::vector<Group>& groups,
                                                           const SelectedMap& selectedMap);

}  // namespace tessarin
