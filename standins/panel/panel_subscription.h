#pragma once

#include <nlohmann/json.hpp>

#include <QTcpServer>

#include <cstdint>
#include <memory>
#include <optional>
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

// External providers a subscription may carry: an HTTP proxy provider and an
// HTTP rule provider served by the panel at `baseUrl`, and a file proxy
// provider whose file the user supplies ("local-nodes.yaml").
struct SubscriptionProviders {
    std::string baseUrl;
    // The rule provider's address answers 500.
    bool failingRules = false;
};

// A profile the core accepts: proxies on the listeners (the last one on the
// closed port), groups and rules. extra adds that many more proxies, cycling
// over the listeners, for large profiles; with providers, a group "外部节点"
// uses the two proxy providers and a rule uses the rule provider.
std::string subscriptionYaml(const ProxyListeners& listeners, int extra,
                             const std::optional<SubscriptionProviders>& providers = std::nullopt);

// What the provider addresses serve: proxies on the listeners, and rules.
std::string providerProxiesYaml(const ProxyListeners& listeners);
std::string providerRulesText();

// The "subscription-userinfo" value of usage {upload, download, total, expire}.
std::string subscriptionUserInfo(const nlohmann::ordered_json& usage);

}  // namespace tessarin::panel
