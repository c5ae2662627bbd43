#pragma once

#include "platform/connectivity_platform.h"
#include "providers/container/state_container.h"

#include <QFuture>
#include <QObject>

#include <functional>

namespace tessarin {

// Follows the machine's network connections for the whole run: keeps
// CurrentSSID (none at once when Wi-Fi is gone, the platform's answer when
// it arrives otherwise) and hands every list to the change callback without
// waiting for the SSID.
class ConnectivityManager final : public QObject {
    Q_OBJECT
public:
    using ChangeCallback = std::function<void(const ConnectionKinds& kinds)>;

    ConnectivityManager(ConnectivityPlatform& platform, StateContainer& container, ChangeCallback onChange,
                        QObject* parent = nullptr);
    ~ConnectivityManager() override;
    ConnectivityManager(const ConnectivityManager&) = delete;
    ConnectivityManager& operator=(const ConnectivityManager&) = delete;

    void start();
    // Cancels the subscription; also done on destruction.
    void dispose();

private:
    void onKinds(const ConnectionKinds& kinds);

    ConnectivityPlatform& platform_;
    StateContainer& container_;
    ChangeCallback onChange_;
    bool started_ = false;
};

// The application's answer to a connectivity change: log it, refresh the
// local address, and ask for a public-IP check unless the presence of a VPN
// changed (the system's own TUN adapter coming or going moves the public
// address by design, so it is not worth a check).
class ConnectivityChangeHandler final {
public:
    // `updateLocalIp` is SystemAction::updateLocalIp; it is not awaited.
    ConnectivityChangeHandler(StateContainer& container, std::function<QFuture<void>()> updateLocalIp);

    void operator()(const ConnectionKinds& kinds);
    [[nodiscard]] bool previousVpn() const { return previousVpn_; }

private:
    StateContainer& container_;
    std::function<QFuture<void>()> updateLocalIp_;
    bool previousVpn_ = false;
};

}  // namespace tessarin
