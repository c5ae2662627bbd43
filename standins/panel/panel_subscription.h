#pragma once

#include <nlohmann/json.hpp>

#include <QTcpServer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessarin::panel {

// TCP listeners on 127.0.0.1 that the served proxies point at, so delay
// tests time real connections; one more port is bound once and released,
// so nothing listens there.
class ProxyListeners final {
public:
    explicit ProxyListeners(int count = 3);
    const std::vector<quint16>& openPorts() const { return open_; }
    quint16 closedPort() const { return closed_; }

private:
    std::vector<std::unique_ptr<QTcpServer>> servers_;
    std::vector<quint16> open_;
    quint16 closed_ = 0;
};

// A profile the core accepts: proxies on the listeners (the last one on the
// closed port), groups and rules. extra adds that many more proxies, cycling
// over the listeners, for large profiles.
std::string subscriptionYaml(const ProxyListeners& listeners, int extra);

// The "subscription-userinfo" value of usage {upload, download, total, expire}.
std::string subscriptionUserInfo(const nlohmann::ordered_json& usage);

}  // namespace tessarin::panel
