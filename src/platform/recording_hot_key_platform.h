/*
 * Keeps registered bindings with their handlers in a list, so a test can press a usage and run its
 * handler directly. The futures it returns are already finished, and the public fields let the
 * test choose refusals beforehand and look at the list and call counts afterwards.
 */
#pragma once

// A hot-key platform that records what it is asked and fires on demand.

#include "platform/hot_key_platform.h"

#include <QFuture>

#include <map>
#include <set>
#include <string>

namespace tessarin {

class RecordingHotKeyPlatform final : public HotKeyPlatform {
public:
    QFuture<void> unregisterAll() override {
        ++unregisterCalls;
        // The list is emptied even when the call is set to fail, so a refused unregister still
        // leaves nothing to press.
        registered.clear();
        if (failUnregister) return QtFuture::makeExceptionalFuture(std::make_exception_ptr(HotKeyError("refused")));
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> registerHotKey(const HotKeyBinding& binding, std::function<void()> onKeyDown) override {
        ++registerCalls;
        if (refusedUsages.count(binding.usage)) {
            return QtFuture::makeExceptionalFuture(std::make_exception_ptr(HotKeyError("held by another program")));
        }
        registered.push_back({binding, std::move(onKeyDown)});
        return QtFuture::makeReadyFuture();
    }

    // Presses the combination of the usage; false when nothing holds it.
    bool press(std::uint32_t usage) {
        // With two bindings on one usage, only the one registered first fires.
        for (auto& r : registered) {
            if (r.binding.usage == usage) {
                r.onKeyDown();
                return true;
            }
        }
        return false;
    }

    struct Registered {
        HotKeyBinding binding;
        std::function<void()> onKeyDown;
    };
    std::vector<Registered> registered;
    std::set<std::uint32_t> refusedUsages;
    bool failUnregister = false;
    int unregisterCalls = 0;
    int registerCalls = 0;
};

}  // namespace tessarin
