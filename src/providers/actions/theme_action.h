#pragma once

// Brightness and window size, applied after the next frame.

#include "models/config.h"
#include "providers/container/state_container.h"

#include <variant>

namespace tessarin {

class ThemeAction final : public Notifier<std::monostate> {
public:
    std::monostate build() override { return {}; }

    // Sets the system brightness holder to the platform's current one.
    void updateBrightness();
    // Sets the view size holder to `size`.
    void updateViewSize(const Size& size);
};

inline constexpr Provider<ThemeAction> themeActionProvider{"themeActionProvider", Lifetime::keepAlive};

}  // namespace tessarin
