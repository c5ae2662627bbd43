#pragma once

#include "models/app_records.h"
#include "platform/hot_key_platform.h"

#include <QFuture>
#include <QObject>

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

    // Follows the bindings holder, starting with the present list.
    void start(StateContainer& container);
    // Re-registers every binding when the list differs from the last one by
    // value; the first list always does. Fails with the first refusal; the
    // other bindings are registered all the same.
    QFuture<void> apply(const std::vector<HotKeyAction>& bindings);

private:
    void run(HotAction action) const;

    HotKeyPlatform& platform_;
    HotKeyCommands commands_;
    std::optional<std::vector<HotKeyAction>> last_;
};

}  // namespace tessarin
