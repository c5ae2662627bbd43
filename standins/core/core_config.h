#pragma once

#include "yaml_json.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessarin::core {

// A configuration or provider file that a core cannot run; the message says why.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ProxyInfo {
    std::string name;
    std::string type;  // as written in the file ("ss", "trojan", ...)
    std::string server;
    int port = 0;
    bool udp = false;
    std::string provider;  // empty for the configuration's own proxies
};

struct GroupInfo {
    std::string name;
    std::string type;  // as written: "select", "url-test", "fallback", "load-balance", "relay"
    std::vector<std::string> proxies;
    std::vector<std::string> use;
    bool includeAll = false;
    bool includeAllProxies = false;
    bool includeAllProviders = false;
    std::string url;
    bool hidden = false;
    std::string icon;
};

struct ProviderInfo {
    std::string name;
    bool rule = false;    // a rule provider; else a proxy provider
    std::string vehicle;  // "http", "file" or "inline"
    std::string url;
    std::string path;  // as written
    std::string behavior;
    std::string format;
    Json payload;  // inline providers
    // Filled when the provider is loaded.
    QString file;
    std::vector<ProxyInfo> proxies;
    std::int64_t count = 0;
    QDateTime updatedAt;
    Json subscription;  // {"Upload", "Download", "Total", "Expire"} from the last download
};

struct CoreConfig {
    // Only the parts of the file the core reads again later, not the whole tree.
    std::string globalUa;
    Json geoxUrl;
    std::vector<ProxyInfo> proxies;
    std::vector<GroupInfo> groups;
    std::vector<ProviderInfo> providers;  // proxy providers, then rule providers
    std::vector<std::string> rules;
    std::string logLevel;  // empty when the file does not say
    std::string mode;

    // Look-ups by name; reindex() after the lists or a provider's proxies change.
    const GroupInfo* findGroup(const std::string& name) const;
    const ProxyInfo* findProxy(const std::string& name) const;  // own proxies first, then providers in order
    ProviderInfo* findProvider(const std::string& name);
    void reindex();
    // Changes with every reindex(): what was derived from an older one is stale.
    std::uint64_t generation() const { return generation_; }

private:
    std::uint64_t generation_ = 0;
    std::unordered_map<std::string, std::size_t> groupIndex_;
    std::unordered_map<std::string, std::size_t> providerIndex_;
    // Provider position (-1 for the configuration's own proxies) and place.
    std::unordered_map<std::string, std::pair<std::ptrdiff_t, std::size_t>> proxyIndex_;
};

// Names every configuration can point at besides its own proxies and groups.
const std::set<std::string>& builtinTargets();

// A name as error messages quote it.
inline std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// The type name the core reports for a proxy or group type of a file.
std::string coreTypeName(const std::string& writtenType);

// The bytes of a regular file of at most maxBytes; anything else (a missing
// file, a folder, a device, a FIFO, a larger file) throws ConfigError. A
// larger file's error ends with `whatToDo`, the way out the user has.
QByteArray readRegularFile(const QString& path, qint64 maxBytes,
                           std::string_view whatToDo = "Use a smaller file.");

// Reads a YAML file as JSON; a missing or unreadable file or broken YAML
// throws ConfigError. An empty file gives null.
Json readYamlFile(const QString& path);

// Checks a parsed configuration as the core runs it and gives its model,
// indexed.
CoreConfig checkConfig(const Json& root);

// The proxies of a proxy-provider file ({"proxies": [...]}) or inline payload.
std::vector<ProxyInfo> parseProviderProxies(const Json& root, const std::string& provider);

// The entries of a rule-provider file in its format ("yaml" or "text").
std::int64_t countRuleEntries(const QByteArray& content, const std::string& format);

// The core's log level names, lowest first; -1 for an unknown one.
int logLevelRank(const std::string& level);

}  // namespace tessarin::core
