#pragma once

#include "models/app_records.h"
#include "platform/hot_key_platform.h"

#include <QFuture>
#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tessarin {

class StateContainer;

// What a bound combination sets off; each is started, not awaited.
struct HotKeyCommands {
    std::function<void()> start;  // CommonAction.updateStart
    std::function<void()> view;   // SystemAction.updateVisible
    std::function<void()> mode;   // CommonAction.updateMode
    std::function<void()> proxy;  // SystemAction.updateSystemProxy
    std::function<void()> tun;    // SystemAction.updateTun
};

// Keeps the desktop's hot-key registrations in step with the bindings.
class HotKeyManager final : public QObject {
    Q_OBJECT
public:
    HotKeyManager(HotKeyPlatform& platform, HotKeyCommands commands, QObject* parent = nullptr);

    // Follows the bindings holder, starting with the present list, and lets
    // every grab go while a hot-key recorder has the keyboard.
    void start(StateContainer& container);
    // Re-registers every binding when the list differs from the last one by
    // value; the first list always does. Fails with the first refusal; the
    // other bindings are registered all the same.
    QFuture<void> apply(const std::vector<HotKeyAction>& bindings);
    // While suspended nothing is registered; the bindings applied meanwhile
    // are registered when it ends.
    QFuture<void> setSuspended(bool suspended);
    [[nodiscard]] bool suspended() const { return suspended_; }

private:
    QFuture<void> registerAll();
    void run(HotAction action) const;

    HotKeyPlatform& platform_;
    HotKeyCommands commands_;
    std::optional<std::vector<HotKeyAction>> last_;
    bool suspended_ = false;
    // Each re-registration supersedes the ones still waiting for their unregistration.
    std::uint64_t generation_ = 0;
};

}  // namespace tessarin
