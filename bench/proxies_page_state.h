#pragma once

#include "providers/database/profiles.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"

#include <memory>
#include <string>
#include <vector>

namespace tessarin {

// The window the proxies benchmarks show their pages in. The state is told
// its size as the window tells it, since the card columns follow that width
// (left at 0 the list lays out 2 columns, a third of what 1280 shows).
inline constexpr int kPageWidth = 1280;
inline constexpr int kPageHeight = 800;

// The state a proxies page reads: one current profile with `unfolded` groups
// open, shown as `type` with expanded cards, in outbound `mode`, in a window
// of kPageWidth by kPageHeight.
inline std::unique_ptr<StateContainer> proxiesPageState(const std::vector<std::string>& unfolded, Mode mode,
                                                        ProxiesType type) {
    PatchClashConfig patch;
    patch.mode = mode;
    Profile profile;
    profile.id = 1;
    profile.label = "big";
    for (const auto& name : unfolded) profile.unfoldSet.insert(name);
    ProxiesStyleProps style;
    style.type = type;
    style.cardType = ProxyCardType::expand;
    Config config;
    config.currentProfileId = 1;
    config.proxiesStyleProps = style;
    config.patchClashConfig = patch;
    std::vector<Override> overrides{profilesProvider.overrideWithValue({profile}),
                                    viewSizeProvider.overrideWithValue(Size{kPageWidth, kPageHeight})};
    for (auto& o : buildConfigOverrides(config)) overrides.push_back(std::move(o));
    return std::make_unique<StateContainer>(std::move(overrides));
}

}  // namespace tessarin
