/*
 * Provides the proxy subscription that a client under test downloads, along with local ports for
 * its nodes to point at. ProxyListeners comes first: it opens the ports, and the YAML builders
 * only read the port numbers from it. It must outlive the use of those documents, since a port
 * accepts connections only while its server object exists. The listeners speak no proxy protocol,
 * so the nodes can be reached but carry no traffic.
 */
#include "panel_subscription.h"

#include "common/yaml.h"

#include <QTcpSocket>

namespace tessarin::panel {

using Json = nlohmann::ordered_json;

ProxyListeners::ProxyListeners(int count) {
    for (int i = 0; i < count; ++i) {
        auto server = std::make_unique<QTcpServer>();
        // Port 0 lets the system pick a free port. A failed listen is skipped, so there may be
        // fewer open ports than count.
        if (!server->listen(QHostAddress::LocalHost, 0)) continue;
        // A connection is all a delay test needs; it is closed at once.
        QObject::connect(server.get(), &QTcpServer::newConnection, server.get(), [s = server.get()] {
            while (QTcpSocket* socket = s->nextPendingConnection()) {
                socket->disconnectFromHost();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        open_.push_back(server->serverPort());
        // Moving the unique_ptr does not move the server itself, so the raw pointer held by the
        // lambda above stays valid.
        servers_.push_back(std::move(server));
    }
    // Finds a port where nothing listens: the probe gets one while the other servers hold theirs,
    // so it differs from each of them, and frees it when the constructor ends. Another program
    // could take it later.
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHost, 0)) closed_ = probe.serverPort();
}

std::string providerProxiesYaml(const ProxyListeners& listeners) {
    Json proxies = Json::array();
    const auto& open = listeners.openPorts();
    for (std::size_t i = 0; i < open.size(); ++i)
        proxies.push_back({{"name", "外部 " + std::to_string(i + 1)}, {"type", "ss"}, {"server", "127.0.0.1"},
                           {"port", open[i]}, {"cipher", "aes-128-gcm"}, {"password", "tessarin-demo"}});
    return yaml().encode(Json{{"proxies", proxies}});
}

// These lines name no action; the RULE-SET line in subscriptionYaml supplies REJECT for all of
// them.
std::string providerRulesText() {
    return "DOMAIN-SUFFIX,ads.example.com\nDOMAIN-KEYWORD,tracker\nIP-CIDR,10.10.0.0/16\n";
}

std::string subscriptionYaml(const ProxyListeners& listeners, int extra,
                             const std::optional<SubscriptionProviders>& providers) {
    static const char* regions[] = {"香港", "日本", "新加坡", "美国"};
    Json proxies = Json::array();
    std::vector<std::string> names;
    const auto& open = listeners.openPorts();
    const int base = int(open.size());
    for (int i = 0; i < base + extra; ++i) {
        // Nodes beyond the open ports reuse them in turn: with 3 ports, i = 4 gets the second.
        // Extra nodes therefore need at least one open port.
        const quint16 port = open[std::size_t(i) % open.size()];
        const std::string name = std::string(regions[i % 4]) + " " + (i < 9 ? "0" : "") + std::to_string(i + 1);
        Json proxy;
        if (i % 2 == 0) {
            proxy = {{"name", name}, {"type", "ss"}, {"server", "127.0.0.1"}, {"port", port},
                     {"cipher", "aes-128-gcm"}, {"password", "tessarin-demo"}, {"udp", true}};
        } else {
            proxy = {{"name", name}, {"type", "trojan"}, {"server", "127.0.0.1"}, {"port", port},
                     {"password", "tessarin-demo"}, {"sni", "example.com"}, {"skip-cert-verify", false}};
        }
        proxies.push_back(std::move(proxy));
        names.push_back(name);
    }
    // This node points at the closed port and joins the same groups as the others, so delay tests
    // and the fallback group meet a failing member.
    const std::string dead = "美国 维护中";
    proxies.push_back({{"name", dead}, {"type", "ss"}, {"server", "127.0.0.1"}, {"port", listeners.closedPort()},
                       {"cipher", "aes-128-gcm"}, {"password", "tessarin-demo"}});
    names.push_back(dead);

    Json select = Json::array({"自动选择", "故障转移"});
    for (const auto& n : names) select.push_back(n);
    Json document;
    document["mixed-port"] = 7890;
    document["allow-lan"] = false;
    document["mode"] = "rule";
    document["log-level"] = "info";
    document["proxies"] = std::move(proxies);
    document["proxy-groups"] = Json::array(
        {Json{{"name", "节点选择"}, {"type", "select"}, {"proxies", select}},
         Json{{"name", "自动选择"}, {"type", "url-test"}, {"proxies", names},
              {"url", "http://www.gstatic.com/generate_204"}, {"interval", 300}},
         Json{{"name", "故障转移"}, {"type", "fallback"}, {"proxies", names},
              {"url", "http://www.gstatic.com/generate_204"}, {"interval", 300}}});
    document["rules"] = Json::array({"DOMAIN-SUFFIX,local,DIRECT", "IP-CIDR,127.0.0.0/8,DIRECT,no-resolve",
                                     "IP-CIDR,192.168.0.0/16,DIRECT,no-resolve", "GEOIP,CN,DIRECT",
                                     "MATCH,节点选择"});
    if (providers) {
        // Hides the integer base above; within this block the name means the URL prefix.
        const std::string base = providers->baseUrl;
        document["proxy-providers"] = Json{
            {"panel-nodes", {{"type", "http"}, {"url", base + "/providers/proxies.yaml"}, {"path", "./panel-nodes.yaml"},
                             {"interval", 3600}}},
            {"local-nodes", {{"type", "file"}, {"path", "./local-nodes.yaml"}}}};
        document["rule-providers"] = Json{
            {"panel-rules", {{"type", "http"}, {"behavior", "classical"}, {"format", "text"},
                             {"url", base + "/providers/rules.txt" + (providers->failingRules ? "?fail=1" : "")},
                             {"path", "./panel-rules.txt"}, {"interval", 86400}}}};
        document["proxy-groups"].push_back(
            Json{{"name", "外部节点"}, {"type", "select"}, {"use", Json::array({"panel-nodes", "local-nodes"})}});
        // Rules are tried from the top and MATCH accepts everything, so the new rule goes just
        // before it; after it, it would have no effect. The reference is taken once all keys are
        // in, because ordered_json keeps members in a vector and adding one can move the rest.
        auto& rules = document["rules"];
        rules.insert(rules.end() - 1, "RULE-SET,panel-rules,REJECT");
    }
    return yaml().encode(document);
}

// A missing key counts as 0, so an empty object gives "upload=0; download=0; total=0; expire=0". A
// key that is present must hold a number, as null is not replaced by the default.
std::string subscriptionUserInfo(const Json& usage) {
    const auto figure = [&](const char* key) { return std::to_string(usage.value(key, std::int64_t(0))); };
    return "upload=" + figure("upload") + "; download=" + figure("download") + "; total=" + figure("total") +
           "; expire=" + figure("expire");
}

}  // namespace tessarin::panel
