// The groups and proxies of the loaded configuration: members, the member a
// group uses now, the user's choice and delay tests.
#include "core_session.h"
#include "session_arguments.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

namespace tessarin::core {
namespace {

// Names a choice can lead to without an entry in the configuration. testDelay uses this to answer
// them with a failed delay instead of reporting an unknown name.
bool isBuiltinReject(const std::string& name) {
    return name == "REJECT" || name == "REJECT-DROP" || name == "PASS" || name == "COMPATIBLE";
}

}  // namespace

const GroupInfo* CoreSession::findGroup(const std::string& name) const { return config_.findGroup(name); }

const ProxyInfo* CoreSession::findProxy(const std::string& name) const { return config_.findProxy(name); }

ProviderInfo* CoreSession::findProvider(const std::string& name) { return config_.findProvider(name); }

// The views point into strings held by config_, so the list must not be kept past a setupConfig,
// which replaces config_.
std::vector<std::string_view> CoreSession::membersOf(const GroupInfo& group) const {
    NameIndex seen;
    return membersOf(group, seen);
}

// Order matters, because currentOf falls back on the first member: the group's own list, then the
// configuration's proxies, then the providers'. A name met again keeps its first place. Own
// members B, A with all proxies A, C included give B, A, C.
std::vector<std::string_view> CoreSession::membersOf(const GroupInfo& group, NameIndex& seen) const {
    const bool allProxies = group.includeAll || group.includeAllProxies;
    // Rule providers are left out even when the group names them or includes everything.
    auto uses = [&](const ProviderInfo& provider) {
        return !provider.rule && (group.includeAll || group.includeAllProviders ||
                                  std::find(group.use.begin(), group.use.end(), provider.name) != group.use.end());
    };
    // An upper bound, counted before repeats are dropped (4 in the example above), so the vector
    // does not grow while it is filled.
    std::size_t most = group.proxies.size() + (allProxies ? config_.proxies.size() : 0);
    for (const auto& provider : config_.providers)
        if (uses(provider)) most += provider.proxies.size();
    seen.restart(most);
    std::vector<std::string_view> members;
    members.reserve(most);
    auto add = [&](std::string_view name) {
        if (seen.emplace(name, 0).second) members.push_back(name);
    };
    for (const auto& name : group.proxies) add(name);
    if (allProxies)
        for (const auto& proxy : config_.proxies) add(proxy.name);
    for (const auto& provider : config_.providers)
        if (uses(provider))
            for (const auto& proxy : provider.proxies) add(proxy.name);
    return members;
}

// The front is what GLOBAL uses until a choice is made: the first group, without groups the first
// proxy, and without either DIRECT.
std::vector<std::string_view> CoreSession::globalMembers() const {
    std::vector<std::string_view> members;
    for (const auto& group : config_.groups) members.push_back(group.name);
    for (const auto& proxy : config_.proxies) members.push_back(proxy.name);
    members.push_back("DIRECT");
    members.push_back("REJECT");
    return members;
}

// Each step goes in at the front, so the last hop comes first. If group A uses group B and B uses
// proxy P, the chain for A is P, B, A.
std::vector<std::string> CoreSession::chainOf(const std::string& target) const {
    std::vector<std::string> chain{target};
    std::set<std::string> visited;
    std::string at = target;
    // A group seen before ends the walk; otherwise two groups that use each other would loop
    // forever.
    while ((findGroup(at) || at == "GLOBAL") && visited.insert(at).second) {
        at = currentOf(at);
        if (at.empty()) break;
        chain.insert(chain.begin(), at);
    }
    return chain;
}

std::string CoreSession::currentOf(const std::string& name) const {
    const GroupInfo* group = findGroup(name);
    return currentOf(name, group, group ? membersOf(*group) : globalMembers());
}

// Takes the member list from the caller, so one already built can be used again. A stored choice
// wins over measured delays in automatic groups too, but only while it is still a member. No
// members gives an empty name.
std::string CoreSession::currentOf(const std::string& name, const GroupInfo* group,
                                   const std::vector<std::string_view>& members) const {
    if (members.empty()) return {};
    auto chosen = selected_.find(name);
    if (chosen != selected_.end() &&
        std::find(members.begin(), members.end(), chosen->second) != members.end())
        return chosen->second;
    if (group && group->type == "url-test") {
        // The fastest member measured so far; the first one until something is measured.
        std::string_view best = members.front();
        std::int64_t bestDelay = 0;
        // Unmeasured and failed members are skipped, and a tie keeps the earlier one. With A at
        // 120, B at -1 and C at 80, the result is C.
        for (const auto& member : members) {
            auto it = lastDelay_.find(member);
            if (it == lastDelay_.end() || it->second <= 0) continue;
            if (bestDelay == 0 || it->second < bestDelay) {
                best = member;
                bestDelay = it->second;
            }
        }
        return std::string(best);
    }
    if (group && group->type == "fallback") {
        // An unmeasured member counts as usable; only a negative delay passes it over. With A at
        // -1 and B unmeasured, B is used. If all have failed, the first member is returned below.
        for (const auto& member : members) {
            auto it = lastDelay_.find(member);
            if (it == lastDelay_.end() || it->second >= 0) return std::string(member);
        }
    }
    return std::string(members.front());
}

// An empty answer means success and a text says why the choice was refused; malformed arguments
// throw instead.
std::string CoreSession::changeProxy(const Json& data) {
    const Json params = objectArgument(data, "changeProxy");
    const std::string groupName = textField(params, "group-name", "changeProxy");
    const std::string proxyName = textField(params, "proxy-name", "changeProxy");
    const GroupInfo* group = findGroup(groupName);
    if (!group && groupName != "GLOBAL") return "changeProxy: group " + inQuotes(groupName) + " does not exist";
    // GLOBAL has no GroupInfo, so it is handled as a select group over globalMembers.
    const std::string type = group ? group->type : "select";
    if (type != "select" && type != "url-test" && type != "fallback")
        return "changeProxy: the member of " + type + " group " + inQuotes(groupName) + " cannot be chosen";
    if (proxyName.empty()) {
        // For an automatic group the empty choice hands the choice back to the core.
        if (type == "select") return "changeProxy: no proxy named for group " + inQuotes(groupName);
        selected_.erase(groupName);
        choiceChanged(groupName);
        log("info", "group " + groupName + " chooses its member automatically again");
        return {};
    }
    const auto members = group ? membersOf(*group) : globalMembers();
    if (std::find(members.begin(), members.end(), proxyName) == members.end())
        return "changeProxy: " + inQuotes(proxyName) + " is not a member of group " + inQuotes(groupName);
    selected_[groupName] = proxyName;
    choiceChanged(groupName);
    log("info", "group " + groupName + " now uses " + proxyName);
    return {};
}

// Responds at once when the arguments are bad or there is nothing to connect to, otherwise when
// the socket connects, fails or times out. Code -1 means the request itself was no use; code 0
// with value -1 is a test that failed.
void CoreSession::testDelay(const Json& data, const Respond& respond) {
    std::string name;
    std::string url;
    auto answer = [this, respond](const std::string& proxyName, const std::string& testUrl, std::int64_t value,
                                  int code) {
        const Json delay = {{"name", proxyName}, {"url", testUrl}, {"value", value}};
        if (code == 0) {
            // Stored under the name that was asked for, not the proxy it led to, because currentOf
            // looks up a member group by its own name. This precedes the event and the answer, so
            // both find the new delay in place.
            lastDelay_[proxyName] = value;
            delaysChanged();
            sendEvent("delay", delay);
        }
        respond(dumpText(delay), code);
    };
    std::int64_t timeout = 5000;
    try {
        const Json params = objectArgument(data, "asyncTestDelay");
        name = textField(params, "proxy-name", "asyncTestDelay");
        url = textField(params, "test-url", "asyncTestDelay", false);
        if (url.empty()) url = testUrl_;
        auto limit = params.find("timeout");
        if (limit != params.end() && !limit->is_null()) {
            if (!limit->is_number()) badArgument("asyncTestDelay: \"timeout\" must be a number of milliseconds");
            // A limit of 0 becomes 1 ms and 90000 becomes 60000.
            timeout = std::clamp<std::int64_t>(std::int64_t(limit->get<double>()), 1, 60000);
        }
        if (url.empty()) badArgument("asyncTestDelay: no test URL was given");
    } catch (const std::exception& e) {
        log("error", e.what());
        return answer(name, url, -1, -1);
    }

    // Follow groups to the proxy they use now.
    std::string target = name;
    std::set<std::string> visited;
    while (findGroup(target) || target == "GLOBAL") {
        // Groups that lead back to each other stop here with target still a group. No host is then
        // set, and the test ends as -1 with code 0.
        if (!visited.insert(target).second) break;
        target = currentOf(target);
        if (target.empty()) break;
    }
    const ProxyInfo* proxy = findProxy(target);
    QString host;
    int port = 0;
    // These have no server to time, so the test URL's own host is used. Without a port in the URL,
    // https gives 443 and other schemes 80.
    if (target == "DIRECT" || (proxy && (proxy->type == "direct" || proxy->type == "dns"))) {
        const QUrl parsed(QString::fromStdString(url));
        host = parsed.host();
        port = parsed.port(parsed.scheme() == QStringLiteral("https") ? 443 : 80);
    } else if (proxy && proxy->type != "reject") {
        host = QString::fromStdString(proxy->server);
        port = proxy->port;
    } else if (!proxy && !isBuiltinReject(target) && !findGroup(target) && target != "GLOBAL") {
        log("error", "delay test: " + inQuotes(name) + " is neither a proxy nor a group");
        return answer(name, url, -1, -1);
    }
    if (host.isEmpty() || port <= 0) {
        log("debug", "delay test of " + name + ": nothing to connect to");
        return answer(name, url, -1, 0);
    }

    // The delay is the time to open a TCP connection to the proxy's server.
    auto* socket = new QTcpSocket(this);
    socket->setProxy(QNetworkProxy::NoProxy);  // the server itself, never a proxy from the environment
    auto* timer = new QTimer(socket);
    auto clock = std::make_shared<QElapsedTimer>();
    // Shared, because each handler below holds its own copy of finishTest and all of them must see
    // one flag.
    auto done = std::make_shared<bool>(false);
    auto finishTest = [=, this](std::int64_t value) {
        if (*done) return;
        *done = true;
        // The flag is already set, so a signal raised by the abort cannot answer a second time.
        socket->abort();
        // Deletion waits for the event loop, since this runs inside a signal of the socket or its
        // timer. The timer is the socket's child and goes with it.
        socket->deleteLater();
        log("debug", "delay test of " + name + " via " + target + ": " + std::to_string(value));
        answer(name, url, value, 0);
    };
    connect(socket, &QTcpSocket::connected, socket, [=] {
        // Round up so a fast loopback connection never reads as "untested" (0).
        finishTest(std::max<std::int64_t>(1, std::int64_t(std::ceil(clock->nsecsElapsed() / 1e6))));
    });
    connect(socket, &QTcpSocket::errorOccurred, socket, [=](QAbstractSocket::SocketError) { finishTest(-1); });
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [=] { finishTest(-1); });
    timer->start(int(timeout));
    clock->start();
    // Comes last, when the handlers, the limit and the clock are ready, so no early failure is
    // missed. The delay includes looking up the host name.
    socket->connectToHost(host, quint16(port));
}

}  // namespace tessarin::core
