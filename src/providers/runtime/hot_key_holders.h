#pragma once

// Whether a hot-key recorder has the keyboard. The system-wide grabs are
// let go meanwhile, so the combination being recorded reaches the window
// and sets nothing else off.

#include "providers/container/state_container.h"

namespace tessarin {

// A count, so that a recorder closing while another opens leaves the other's
// hold in force; readers see only whether any is held.
class HotKeyRecording final : public AutoDisposeNotifierMixin<bool> {
public:
    bool build() override { return held_ > 0; }
    void hold() { this->setState(++held_ > 0); }
    void release() {
        if (held_ > 0) --held_;
        this->setState(held_ > 0);
    }

private:
    int held_ = 0;
};

inline constexpr Provider<HotKeyRecording> hotKeyRecordingProvider{"hotKeyRecordingProvider", Lifetime::keepAlive};

}  // namespace tessarin
