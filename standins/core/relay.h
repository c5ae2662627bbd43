#pragma once

// The core's mixed port as this machine can have it: HTTP CONNECT and
// absolute-form requests to loopback destinations only (anything else gets
// 403 and nothing leaves), relayed byte for byte and tracked as connections.

#include "yaml_json.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace tessarin::core {

// The rule a destination matched: its kind as the core reports it, the
// payload, and the proxy chain, last hop first.
struct RouteMatch {
    std::string rule;
    std::string payload;
    std::vector<std::string> chains;
};

// The first of the DOMAIN, DOMAIN-SUFFIX, IP-CIDR and MATCH lines that the
// destination matches (other kinds are passed over); none: MATCH to DIRECT.
// Gives the rule's kind, payload and target.
struct RuleHit {
    std::string rule;
    std::string payload;
    std::string target;
};
RuleHit matchRule(const std::vector<std::string>& rules, const std::string& host, const std::string& ip);

class RelayServer final : public QObject {
public:
    static constexpr int kMaxRelays = 256;
    static constexpr int kMaxHeader = 16 * 1024;

    using Router = std::function<RouteMatch(const std::string& host, const std::string& ip)>;
    // `opened` is told each connection as it opens (the "request" event).
    RelayServer(Router router, std::function<void(const Json&)> opened, QObject* parent = nullptr);
    ~RelayServer() override;

    // On 127.0.0.1; false when the port cannot be had.
    bool listen(quint16 port);
    void stop();
    [[nodiscard]] bool isListening() const;

    // {"downloadTotal", "uploadTotal", "connections": [...], "memory"}
    [[nodiscard]] Json connectionsJson() const;
    bool closeConnection(const std::string& id);
    void closeAll();
    // Bytes relayed since the previous call, and since the start.
    [[nodiscard]] std::pair<std::int64_t, std::int64_t> takeTraffic();
    [[nodiscard]] std::pair<std::int64_t, std::int64_t> totalTraffic() const { return {totalUp_, totalDown_}; }

private:
    struct Relay;
    void accept();
    void onHeader(Relay& relay);
    void refuse(Relay& relay, const char* status);
    void end(const std::string& id);
    [[nodiscard]] Json trackerJson(const Relay& relay) const;

    Router router_;
    std::function<void(const Json&)> opened_;
    QTcpServer* server_ = nullptr;
    std::map<std::string, std::unique_ptr<Relay>> relays_;
    std::int64_t totalUp_ = 0;
    std::int64_t totalDown_ = 0;
    std::int64_t takenUp_ = 0;
    std::int64_t takenDown_ = 0;
    std::uint64_t next_ = 0;
};

}  // namespace tessarin::core
