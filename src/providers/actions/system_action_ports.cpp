/*
 * Binds the system actions to the state container: each port reads or writes its holder when
 * called, so it sees the state of that moment. The container and peers are captured as plain
 * pointers and must outlive the ports. Without a tray or proxy the matching ports stay empty,
 * which the actions take as nothing to do. The tray listener and the exit adapter lead back from
 * the state layer into those actions.
 */
#include "providers/actions/system_action_ports.h"

#include "common/preferences.h"
#include "common/print.h"
#include "providers/actions/store_action.h"
#include "providers/derived/run_derived.h"
#include "providers/runtime/network_state.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"

#include <stdexcept>

namespace tessarin {

namespace {

// The member pointer selects the boolean and fixes Props. The update receives the props by value
// and returns them with that one field changed.
template <typename Entry, typename Props>
SettingSwitch settingSwitch(StateContainer* c, const Entry& entry, bool Props::*field) {
    return {[c, entry, field] { return c->read(entry).*field; },
            [c, entry, field](bool value) {
                c->holder(entry).update([field, value](Props props) {
                    props.*field = value;
                    return props;
                });
            }};
}

}  // namespace

SystemActionPorts systemActionPorts(StateContainer& container, const SystemActionPeers& peers) {
    StateContainer* c = &container;
    SystemActionPorts ports;
    // Written out by hand because `enable` sits inside the nested `tun` part, which a single
    // member pointer cannot reach.
    ports.tun = {[c] { return c->read(patchClashConfigProvider).tun.enable; },
                 [c](bool value) {
                     c->holder(patchClashConfigProvider).update([value](PatchClashConfig patch) {
                         patch.tun.enable = value;
                         return patch;
                     });
                 }};
    ports.systemProxy = settingSwitch(c, networkSettingProvider, &NetworkProps::systemProxy);
    ports.autoLaunch = settingSwitch(c, appSettingProvider, &AppSettingProps::autoLaunch);
    ports.setLocalIp = [c](std::optional<QString> address) {
        // The holder keeps a std::string, so the address is converted; none is passed on as none.
        c->holder(localIpProvider).setState(address ? std::optional(address->toStdString()) : std::nullopt);
    };
    if (TrayPort* tray = peers.tray) {
        ports.updateTray = [c, tray] { return tray->update(c->read(trayStateProvider)); };
        ports.destroyTray = [tray] { return tray->destroy(); };
    }
    ports.window = peers.window;

    if (ProxyPlatform* proxy = peers.proxy) {
        ports.stopSystemProxy = [proxy] {
            // A refusal is only logged and the step counts as done, while a failed future skips
            // this and passes its error on.
            return proxy->stopProxy().then(QtFuture::Launch::Sync, [](ProxyAnswer answer) {
                if (answer == ProxyAnswer(false)) CommonPrint::log("stop system proxy failed", LogLevel::warning);
            });
        };
    }
    ports.destroyCore = [c] {
        // Looked up at shut-down; without a core the step is complete at once.
        CoreOperations* core = c->read(servicesProvider)->core;
        return core ? QFuture<void>(core->destroy()) : QtFuture::makeReadyFuture();
    };
    // After a clear the debounce has been cancelled, so this writes nothing back.
    ports.flushSettings = [c] { return c->holder(storeActionProvider).flushPendingSave(); };
    ports.endProcess = peers.endProcess;

    ports.backBlocked = [c] { return c->read(backBlockProvider); };
    ports.minimizeOnExit = [c] { return c->read(appSettingProvider).minimizeOnExit; };
    ports.saveSettings = [c] {
        // A save answered with false still completes normally, so the window is hidden anyway.
        return preferences().saveConfig(c->read(configProvider)).then(QtFuture::Launch::Sync, [](bool saved) {
            if (!saved) CommonPrint::log("save settings before hiding failed", LogLevel::warning);
        });
    };
    return ports;
}

void followTrayState(StateContainer& container, SystemAction& action, QObject* owner) {
    container.listen(owner, trayStateProvider,
                     [&action](const std::optional<TrayState>&, const TrayState&) { (void)action.updateTray(); });
}

void SystemActionExit::handleExit() {
    // When the exit is requested by StoreAction::handleClear, this error is caught there and
    // logged as the failed "exit" step.
    if (!action_) throw std::logic_error("the exit was asked for before the system actions were attached");
    (void)action_->handleExit();
}

}  // namespace tessarin
