/*
 * Pairs holders with fields of the start-up record, so that they begin with its values instead of
 * what their own build() returns.
 */
#include "providers/runtime/app_state_overrides.h"

#include "providers/runtime/core_lists.h"
#include "providers/runtime/network_state.h"
#include "providers/runtime/run_state.h"
#include "providers/runtime/view_holders.h"

namespace tessarin {

// The pairing is written by hand, so a new AppState field reaches no holder until it gets an entry
// here. Some names differ between the two sides, such as delayDataSourceProvider, which takes
// delayMap. Logs and requests depend on their entries for more than content: their build() makes a
// FixedList of 0, and later adds keep the capacity of the list they find.
std::vector<Override> buildAppStateOverrides(const AppState& state) {
    return {
        initProvider.overrideWithValue(state.isInit),
        backBlockProvider.overrideWithValue(state.backBlock),
        currentPageLabelProvider.overrideWithValue(state.pageLabel),
        packagesProvider.overrideWithValue(state.packages),
        sortNumProvider.overrideWithValue(state.sortNum),
        viewSizeProvider.overrideWithValue(state.viewSize),
        sideWidthProvider.overrideWithValue(state.sideWidth),
        delayDataSourceProvider.overrideWithValue(state.delayMap),
        groupsProvider.overrideWithValue(state.groups),
        checkIpNumProvider.overrideWithValue(state.checkIpNum),
        systemBrightnessProvider.overrideWithValue(state.brightness),
        runTimeProvider.overrideWithValue(state.runTime),
        providersProvider.overrideWithValue(state.providers),
        localIpProvider.overrideWithValue(state.localIp),
        requestsProvider.overrideWithValue(state.requests),
        versionProvider.overrideWithValue(state.version),
        logsProvider.overrideWithValue(state.logs),
        trafficsProvider.overrideWithValue(state.traffics),
        totalTrafficProvider.overrideWithValue(state.totalTraffic),
        realTunEnableProvider.overrideWithValue(state.realTunEnable),
        systemUiOverlayStyleStateProvider.overrideWithValue(state.systemUiOverlayStyle),
        coreStatusProvider.overrideWithValue(state.coreStatus),
    };
}

}  // namespace tessarin
