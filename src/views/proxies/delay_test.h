#pragma once

// The delay tests and the choice of a proxy behind the proxy cards: one
// proxy (followed through nested groups to the proxy it stands for), a list
// of proxies with a bounded number of core calls open, and a press on a card.

#include "enum/enums.h"
#include "models/core_payloads.h"

#include <QFuture>

#include <optional>
#include <string>
#include <vector>

namespace tessarin {

class StateContainer;

// At most this many delay calls of one group test are open at a time.
inline constexpr int kDelayTestWindow = 100;

// The core's groups as held, unfiltered.
[[nodiscard]] std::vector<Group> getGroups(StateContainer& container);

// Tests the proxy the given one resolves to: its delay turns to "testing" at
// once, then to the core's answer (-1 when it gave none). Nothing happens
// when it resolves to an empty name. Never fails.
QFuture<void> proxyDelayTest(StateContainer& container, const Proxy& proxy, const std::optional<std::string>& testUrl);

// Every proxy of the list turns to "testing" at once; the core calls run with
// at most kDelayTestWindow open, each finished call starting the next, and
// the re-sort counter goes up once after the last answer (also for an empty
// list). Never fails.
QFuture<void> delayTest(StateContainer& container, const ProxyMembers& proxies,
                        const std::optional<std::string>& testUrl);

// A press on the card of `proxyName` in the group: groups that cannot be
// chosen in only give a notice; in an automatic group pressing the user's
// fixed choice again clears it; else the choice is stored at once and sent to
// the core debounced.
void changeProxyOfCard(StateContainer& container, const std::string& groupName, const std::string& proxyName,
                       GroupType groupType);

}  // namespace tessarin
