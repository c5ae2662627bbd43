#pragma once

// Layout and application facts: the window's content size, the page shown,
// the brightness, the start-up flag and the counters views watch.

#include "enum/enums.h"
#include "models/config.h"
#include "models/view_state.h"
#include "providers/container/state_container.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace tessarin {

class ViewSize final : public AutoDisposeNotifierMixin<Size> {
public:
    Size build() override { return {}; }
};

// Width taken beside the page content.
class SideWidth final : public AutoDisposeNotifierMixin<double> {
public:
    double build() override { return 0.0; }
};

class CurrentPageLabel final : public AutoDisposeNotifierMixin<PageLabel> {
public:
    PageLabel build() override { return PageLabel::dashboard; }
    void toProfiles() { this->setState(PageLabel::profiles); }
};

// Back and close handling suppressed while any block is held. A count, so
// that one of two blocks going away leaves the other in force; readers see
// only whether any is held.
class BackBlock final : public AutoDisposeNotifierMixin<bool> {
public:
    bool build() override { return held_ > 0; }
    void backBlock() { this->setState(++held_ > 0); }
    void unBackBlock() {
        if (held_ > 0) --held_;
        this->setState(held_ > 0);
    }

private:
    int held_ = 0;
};

// Each change makes the proxy groups refresh and sort again.
class SortNum final : public AutoDisposeNotifierMixin<std::int64_t> {
public:
    std::int64_t build() override { return 0; }
    void add() { this->setState(this->state() + 1); }
};

class SystemBrightness final : public AutoDisposeNotifierMixin<Brightness> {
public:
    Brightness build() override { return Brightness::dark; }
};

class SystemUiOverlayStyleState final : public AutoDisposeNotifierMixin<SystemUiOverlayStyle> {
public:
    SystemUiOverlayStyle build() override { return {}; }
};

// The operating system's major version.
class Version final : public AutoDisposeNotifierMixin<std::int64_t> {
public:
    std::int64_t build() override { return 0; }
};

// Start-up has finished.
class Init final : public AutoDisposeNotifierMixin<bool> {
public:
    bool build() override { return false; }
};

class Packages final : public AutoDisposeNotifierMixin<std::vector<Package>> {
public:
    std::vector<Package> build() override { return {}; }
};

inline constexpr Provider<ViewSize> viewSizeProvider{"viewSizeProvider", Lifetime::keepAlive};
inline constexpr Provider<SideWidth> sideWidthProvider{"sideWidthProvider", Lifetime::keepAlive};
inline constexpr Provider<CurrentPageLabel> currentPageLabelProvider{"currentPageLabelProvider", Lifetime::keepAlive};
inline constexpr Provider<BackBlock> backBlockProvider{"backBlockProvider", Lifetime::keepAlive};
inline constexpr Provider<SortNum> sortNumProvider{"sortNumProvider", Lifetime::keepAlive};
inline constexpr Provider<SystemBrightness> systemBrightnessProvider{"systemBrightnessProvider", Lifetime::keepAlive};
inline constexpr Provider<SystemUiOverlayStyleState> systemUiOverlayStyleStateProvider{
    "systemUiOverlayStyleStateProvider", Lifetime::keepAlive};
inline constexpr Provider<Version> versionProvider{"versionProvider", Lifetime::keepAlive};
inline constexpr Provider<Init> initProvider{"initProvider", Lifetime::keepAlive};
inline constexpr Provider<Packages> packagesProvider{"packagesProvider", Lifetime::keepAlive};

// Widths up to and including 600 are mobile, up to and including 840 laptop,
// wider ones (and a width that is not a number) desktop.
[[nodiscard]] inline ViewMode viewModeForWidth(double width) {
    if (std::isnan(width)) return ViewMode::desktop;
    if (width <= 600) return ViewMode::mobile;
    if (width <= 840) return ViewMode::laptop;
    return ViewMode::desktop;
}

inline constexpr Derived<double> viewWidthProvider{
    "viewWidthProvider", Lifetime::keepAlive, [](Ref& ref) { return ref.watch(viewSizeProvider).width; }};
inline constexpr Derived<ViewMode> viewModeProvider{
    "viewModeProvider", Lifetime::keepAlive, [](Ref& ref) { return viewModeForWidth(ref.watch(viewWidthProvider)); }};
inline constexpr Derived<bool> isMobileViewProvider{
    "isMobileViewProvider", Lifetime::keepAlive,
    [](Ref& ref) { return ref.watch(viewModeProvider) == ViewMode::mobile; }};

}  // namespace tessarin
