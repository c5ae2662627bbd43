#include "providers/actions/system_action.h"

#include "common/diagnostic_log.h"
#include "common/error_sink.h"
#include "common/network_interface.h"

#include <QPromise>

#include <memory>

namespace tessarin {

namespace {

constexpr std::chrono::milliseconds kLocalIpSettle{300};

std::string word(bool value) { return value ? "true" : "false"; }

QFuture<void> done() { return QtFuture::makeReadyFuture(); }

}  // namespace

SystemAction::SystemAction(SystemActionPorts ports, Scheduler& scheduler)
    : ports_(std::move(ports)), scheduler_(scheduler) {
    if (!ports_.readLocalIp) ports_.readLocalIp = [] { return utils::getLocalIpAddress(); };
}

QFuture<void> SystemAction::updateTray() {
    if (!ports_.updateTray) return done();
    // Not awaited: a tray error ends that update only.
    guarded("SystemAction.updateTray", [&] { ports_.updateTray(); });
    return done();
}

void SystemAction::updateTun() {
    const bool current = ports_.tun.read();
    diagnosticLog().info("TunSwitch", "toggle tun from=" + word(current) + " to=" + word(!current));
    ports_.tun.write(!current);
}

void SystemAction::updateSystemProxy() {
    const bool current = ports_.systemProxy.read();
    diagnosticLog().info("ProxySwitch", "toggle system proxy from=" + word(current) + " to=" + word(!current));
    ports_.systemProxy.write(!current);
}

void SystemAction::updateAutoLaunch() { ports_.autoLaunch.write(!ports_.autoLaunch.read()); }

QFuture<void> SystemAction::updateVisible() {
    WindowPort* window = ports_.window;
    if (!window) return done();
    return window->isVisible().then(QtFuture::Launch::Sync, [window](QFuture<std::optional<bool>> answer) {
        std::optional<bool> visible;
        try {
            visible = answer.result();
        } catch (...) {
            ErrorSink::report(std::current_exception(), "SystemAction.updateVisible");
        }
        // Visible, or no answer: hide.
        if (visible == false) window->show();
        else window->hide();
    });
}

QFuture<void> SystemAction::updateLocalIp() {
    ports_.setLocalIp(std::nullopt);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto read = ports_.readLocalIp;
    auto set = ports_.setLocalIp;
    scheduler_.schedule(kLocalIpSettle, [read, set, promise] {
        QFuture<QString> address;
        try {
            address = read();
        } catch (...) {
            ErrorSink::report(std::current_exception(), "SystemAction.updateLocalIp");
            promise->finish();
            return;
        }
        address.then(QtFuture::Launch::Sync, [set, promise](QFuture<QString> answer) {
            try {
                set(answer.result());
            } catch (...) {
                // The address stays none.
                ErrorSink::report(std::current_exception(), "SystemAction.updateLocalIp");
            }
            promise->finish();
        });
    });
    return promise->future();
}

}  // namespace tessarin
