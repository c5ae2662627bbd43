#pragma once

#include "platform/proxy_platform.h"

#include <QObject>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

namespace tessarin {

// What the system proxy follows: the proxy running (and the application not
// suspended), the user's switch, the bypass list and the mixed port. The
// state layer's derived proxy state is handed in as this value.
struct ProxyManagerState {
    bool isStart = false;
    bool systemProxy = false;
    QStringList bassDomain;
    int port = 0;
    bool operator==(const ProxyManagerState&) const = default;
};

// Keeps the system proxy in line with the state: one StartProxy or
// StopProxy per distinct state, strictly one after another in the order the
// states came, each traced as "ProxySwitch"/"system_proxy_update".
class ProxyManager final : public QObject {
    Q_OBJECT
public:
    // Told once per run when the proxy should be set but the desktop has no
    // system proxy we can change; given the mixed port to set by hand.
    using Unavailable = std::function<void(int port)>;

    // A null platform (no desktop support) changes nothing: the first state
    // that wants the system proxy logs one warning and calls `unavailable`;
    // the user's setting stays as it is.
    explicit ProxyManager(ProxyPlatform* platform, QObject* parent = nullptr, Unavailable unavailable = {});
    ~ProxyManager() override;
    ProxyManager(const ProxyManager&) = delete;
    ProxyManager& operator=(const ProxyManager&) = delete;

    // Every delivered state; one equal to the previous is ignored.
    void onState(const ProxyManagerState& state);

    [[nodiscard]] bool busy() const { return running_; }

private:
    void runNext();
    void finish();

    // The run's one warning for a desktop without a system proxy.
    void tellUnavailable(const ProxyManagerState& state);

    ProxyPlatform* platform_;
    Unavailable unavailable_;
    bool toldUnavailable_ = false;
    std::optional<ProxyManagerState> last_;
    std::deque<ProxyManagerState> queue_;
    bool running_ = false;
};

}  // namespace tessarin
