/*
 * Turns the platform's connection lists into a stored SSID and a callback, and provides a callable
 * that fits that callback. Once start() has subscribed, each list reaches onKinds(), which clears
 * the SSID or queries it, then calls onChange_ while a query may still be running. The handler
 * keeps the VPN presence of the previous list to decide whether to ask for an IP check.
 */
#include "manager/connectivity_manager.h"

#include "common/diagnostic_log.h"
#include "common/error_sink.h"
#include "common/print.h"
#include "providers/runtime/network_state.h"

#include <QCoreApplication>
#include <QPointer>

namespace tessarin {

ConnectivityManager::ConnectivityManager(ConnectivityPlatform& platform, StateContainer& container,
                                         ChangeCallback onChange, QObject* parent)
    : QObject(parent), platform_(platform), container_(container), onChange_(std::move(onChange)) {}

ConnectivityManager::~ConnectivityManager() {
    // The subscribed callback holds a bare this, so it must be cancelled before the members go.
    dispose();
}

void ConnectivityManager::start() {
    if (started_) return;
    started_ = true;
    platform_.subscribe([this](const ConnectionKinds& kinds) { onKinds(kinds); });
}

void ConnectivityManager::dispose() {
    // Makes a repeated call harmless, such as destruction after an explicit dispose(). With the
    // flag cleared, start() can subscribe again.
    if (!started_) return;
    started_ = false;
    platform_.unsubscribe();
}

void ConnectivityManager::onKinds(const ConnectionKinds& kinds) {
    if (containsKind(kinds, ConnectivityResult::wifi)) {
        // Answers are stored as they come; the last to arrive wins. The guard
        // drops an answer that outlives the manager (the application is the
        // context: in this Qt one that dies first asserts).
        platform_.wifiSsid().then(QCoreApplication::instance(), [self = QPointer<ConnectivityManager>(this)](
                                                                   QFuture<std::optional<std::string>> done) {
            if (!self) return;
            try {
                // result() rethrows a failure stored in the future, so it has to sit inside the
                // try; the stored SSID then stays as it was.
                const auto ssid = done.result();
                self->container_.holder(currentSSIDProvider).setState(ssid);
                commonPrint("Wi-fi SSID: " + ssid.value_or("null") + " ");
            } catch (...) {
                ErrorSink::report(std::current_exception(), "wifi_ssid");
            }
        });
    } else {
        container_.holder(currentSSIDProvider).setState(std::nullopt);
    }
    guarded("ConnectivityManager", [&] {
        if (onChange_) onChange_(kinds);
    });
}

ConnectivityChangeHandler::ConnectivityChangeHandler(StateContainer& container,
                                                     std::function<QFuture<void>()> updateLocalIp)
    : container_(container), updateLocalIp_(std::move(updateLocalIp)) {}

void ConnectivityChangeHandler::operator()(const ConnectionKinds& kinds) {
    const std::string text = connectionKindsText(kinds);
    commonPrint("connectivityChanged " + text);
    diagnosticLog().info("NetworkState", text);
    if (updateLocalIp_) {
        guarded("updateLocalIp", [&] {
            // A throw while making the call is left to guarded(); a future that fails later is
            // reported here.
            updateLocalIp_().onFailed([] { ErrorSink::report(std::current_exception(), "updateLocalIp"); });
        });
    }
    const bool vpn = containsKind(kinds, ConnectivityResult::vpn);
    // The flag starts false, so lists without, with, with and without a VPN give add, skip, add,
    // skip.
    if (vpn == previousVpn_) container_.holder(checkIpNumProvider).add();
    // Must follow the comparison; set earlier, the two values would always match.
    previousVpn_ = vpn;
}

}  // namespace tessarin
