/*
 * Turns a YAML configuration, held as a JSON tree, into a checked CoreConfig, and reads the files
 * and provider contents such a configuration needs. readYamlFile gives the tree that checkConfig
 * takes; checkConfig gathers the names of proxies, providers, sub-rules and groups first and
 * checks the rules last, because rules refer to those names. A problem found on the way is thrown
 * by fail as a ConfigError, so a caller gets a whole model or none. The look-ups depend on
 * reindex, which checkConfig runs at its end and which must run again after the lists change.
 */
#include "core_config.h"

#include "enum/enums.h"
#include "platform/frame_codec.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace tessarin::core {
namespace {

// A configuration is answered whole in one frame of the pipe, so one larger
// than a frame could never be used; refusing it also keeps one bad file from
// eating the memory.
constexpr qint64 kMaxConfigBytes = qint64(kMaxFrameSize);

// Holds proxy and group types in one table, so finding a type here does not show which of the two
// it is; checkProxy shuts out the group types itself.
const std::map<std::string, std::string>& typeNames() {
    static const std::map<std::string, std::string> names = {
        {"ss", "Shadowsocks"}, {"ssr", "ShadowsocksR"}, {"vmess", "Vmess"}, {"vless", "Vless"},
        {"trojan", "Trojan"}, {"snell", "Snell"}, {"http", "Http"}, {"socks5", "Socks5"},
        {"hysteria", "Hysteria"}, {"hysteria2", "Hysteria2"}, {"tuic", "Tuic"}, {"wireguard", "WireGuard"},
        {"ssh", "Ssh"}, {"mieru", "Mieru"}, {"anytls", "AnyTLS"}, {"direct", "Direct"}, {"dns", "Dns"},
        {"reject", "Reject"}, {"select", "Selector"}, {"url-test", "URLTest"}, {"fallback", "Fallback"},
        {"load-balance", "LoadBalance"}, {"relay", "Relay"}};
    return names;
}

// For a type that gives true here, checkProxy insists on a server and a port; for the other three
// it reads neither.
bool needsServer(const std::string& type) { return type != "direct" && type != "dns" && type != "reject"; }

// The wording carries its article so that it fits straight after "found" in the messages.
std::string kindOf(const Json& value) {
    if (value.is_null()) return "nothing";
    if (value.is_object()) return "a mapping";
    if (value.is_array()) return "a list";
    if (value.is_string()) return "a text";
    if (value.is_boolean()) return "a boolean";
    return "a number";
}

[[noreturn]] void fail(const std::string& message) { throw ConfigError(message); }

std::string inMiB(qint64 bytes) {
    constexpr qint64 kMiB = 1024 * 1024;
    // Rounds up, so a file just over a limit of whole MiB is not shown with the limit's own
    // number: 16777217 bytes, one more than 16 MiB, give 17 MiB.
    return std::to_string((bytes + kMiB - 1) / kMiB) + " MiB";
}

// The size is empty when the limit was only passed while reading, as the file then holds more than
// it claimed and its full length is not known.
[[noreturn]] void tooLarge(const std::string& shown, std::optional<qint64> size, qint64 maxBytes,
                           std::string_view whatToDo) {
    const std::string measured = size ? "it has " + inMiB(*size) : std::string("it has more");
    fail("cannot read " + shown + ": the file is too large, " + measured + " and the core reads at most " +
         inMiB(maxBytes) + ". " + std::string(whatToDo));
}

std::string trim(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    // A text of blanks alone must leave here: substr with npos as its start would throw
    // std::out_of_range.
    if (begin == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// Treats a key without a value (null) like a missing key, so the callers need only one test. The
// pointer leads into the map and is good only as long as the map is.
const Json* member(const Json& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end() || it->is_null()) return nullptr;
    return &*it;
}

// An absent key and an empty text both give an empty string; a caller that requires the value
// tests for empty. Other kinds are refused, not converted.
std::string optionalText(const Json& map, const char* key, const std::string& where) {
    const Json* value = member(map, key);
    if (!value) return {};
    if (!value->is_string()) fail(where + ": " + inQuotes(key) + " must be a text, found " + kindOf(*value));
    return value->get<std::string>();
}

bool optionalBool(const Json& map, const char* key, const std::string& where) {
    const Json* value = member(map, key);
    if (!value) return false;
    if (!value->is_boolean()) fail(where + ": " + inQuotes(key) + " must be true or false, found " + kindOf(*value));
    return value->get<bool>();
}

// An absent key gives an empty list, like a list without entries. A null entry inside the list is
// refused, since it is not a text.
std::vector<std::string> optionalTexts(const Json& map, const char* key, const std::string& where) {
    std::vector<std::string> texts;
    const Json* value = member(map, key);
    if (!value) return texts;
    if (!value->is_array()) fail(where + ": " + inQuotes(key) + " must be a list, found " + kindOf(*value));
    for (const auto& item : *value) {
        if (!item.is_string()) fail(where + ": every entry of " + inQuotes(key) + " must be a text");
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

// Checks one proxy for both checkConfig and parseProviderProxies. Errors name the entry's position
// until its name is known, and the name from then on. The provider field stays empty here;
// parseProviderProxies fills it.
ProxyInfo checkProxy(const Json& entry, const std::string& where) {
    if (!entry.is_object()) fail(where + " must be a mapping, found " + kindOf(entry));
    ProxyInfo proxy;
    const Json* name = member(entry, "name");
    // The order of the tests matters: the pointer may be null, and get<std::string>() throws the
    // JSON library's own error on a value that is not a string.
    if (!name || !name->is_string() || name->get<std::string>().empty()) fail(where + ": a proxy needs a \"name\"");
    proxy.name = name->get<std::string>();
    const std::string at = "proxy " + inQuotes(proxy.name);
    const Json* type = member(entry, "type");
    if (!type || !type->is_string()) fail(at + ": a proxy needs a \"type\"");
    proxy.type = type->get<std::string>();
    // The five group types are in typeNames() too, so they have to be refused by name.
    if (!typeNames().contains(proxy.type) || proxy.type == "select" || proxy.type == "url-test" ||
        proxy.type == "fallback" || proxy.type == "load-balance" || proxy.type == "relay")
        fail(at + ": unsupported proxy type " + inQuotes(proxy.type));
    if (needsServer(proxy.type)) {
        const Json* server = member(entry, "server");
        if (!server || !server->is_string() || server->get<std::string>().empty())
            fail(at + ": a " + proxy.type + " proxy needs a \"server\"");
        proxy.server = server->get<std::string>();
        const Json* port = member(entry, "port");
        // Stays -1 when the port is missing, of another kind or badly written, so the one range
        // check below covers all these cases.
        std::int64_t number = -1;
        if (port && port->is_number_integer()) {
            number = port->get<std::int64_t>();
        } else if (port && port->is_string()) {
            const std::string text = port->get<std::string>();
            // At most five digits are taken, so std::stoll cannot overflow, and signs and blanks
            // are refused: "443" gives 443, "+443" leaves -1, and "99999" is converted but fails
            // the range check.
            if (!text.empty() && text.size() < 6 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
                number = std::stoll(text);
        }
        if (number < 1 || number > 65535) fail(at + ": \"port\" must be a number from 1 to 65535");
        proxy.port = int(number);
    }
    proxy.udp = optionalBool(entry, "udp", at);
    return proxy;
}

// Splits a rule line at the commas outside parentheses; logic rules keep
// their whole condition.
std::vector<std::string> splitRule(const std::string& line, const std::string& where) {
    // "AND,((DOMAIN,a.com),(NETWORK,udp)),DIRECT" gives three tokens: "AND",
    // "((DOMAIN,a.com),(NETWORK,udp))" and "DIRECT".
    std::vector<std::string> tokens;
    std::string current;
    int depth = 0;
    for (char c : line) {
        if (c == '(') ++depth;
        // The depth is lowered only for a closing parenthesis, as the left test comes first.
        // Testing at each one refuses ")(", whose depth would be back at 0 by the end of the line.
        if (c == ')' && --depth < 0) fail(where + ": unbalanced parentheses in " + inQuotes(line));
        if (c == ',' && depth == 0) {
            tokens.push_back(trim(current));
            current.clear();
        } else {
            // Parentheses stay in the token; checkRule looks for them around a logic rule's
            // condition.
            current.push_back(c);
        }
    }
    if (depth != 0) fail(where + ": unbalanced parentheses in " + inQuotes(line));
    // The last token has no comma after it. Adding it here also means the result has at least one
    // token, an empty one for an empty line.
    tokens.push_back(trim(current));
    return tokens;
}

// The names a rule or group member may refer to, filled by checkConfig before the rules are
// checked. Targets holds built-in names, proxies and groups together, so a failed insert shows a
// clash between any of them.
struct Names {
    std::set<std::string> targets;
    std::set<std::string> ruleProviders;
    std::set<std::string> subRules;
};

// DIRECT and REJECT are taken in any letter case, as the application takes
// them; a proxy or group of that exact name still comes first.
std::optional<std::string> basicTarget(const std::string& target, const Names& names) {
    // An empty result means "not a DIRECT or REJECT to be rewritten", not "unknown". With a proxy
    // named "direct", the target "direct" stays that proxy; without one it becomes "DIRECT".
    if (names.targets.contains(target)) return std::nullopt;
    std::string upper = target;
    // Changes ASCII letters only, whatever the locale, so the bytes of a UTF-8 name pass through
    // unharmed.
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    if (upper == "DIRECT" || upper == "REJECT") return upper;
    return std::nullopt;
}

// Checks one rule line and gives it as it runs: a DIRECT or REJECT target in
// another letter case is written in capitals.
std::string checkRule(const std::string& line, const std::string& where, const Names& names) {
    auto tokens = splitRule(line, where);
    if (tokens.empty() || tokens[0].empty()) fail(where + ": empty rule");
    auto action = ruleActionFromKeyword(tokens[0]);
    // Kinds the core knows beyond the ones the rule editor offers.
    static const std::set<std::string> wildcardKinds = {"DOMAIN-WILDCARD", "PROCESS-NAME-WILDCARD",
                                                        "PROCESS-PATH-WILDCARD"};
    // Standing in as DOMAIN sends these kinds through the ordinary payload and target checks. The
    // action is not written back, so the rule keeps its own keyword.
    if (!action && wildcardKinds.contains(tokens[0])) action = RuleAction::DOMAIN;
    if (!action) fail(where + ": unsupported rule type " + inQuotes(tokens[0]) + " in " + inQuotes(line));
    std::string target;
    if (*action == RuleAction::MATCH) {
        // Anything after the target is ignored, so "MATCH,DIRECT,DIRECT" runs too.
        if (tokens.size() < 2) fail(where + ": a MATCH rule needs a target: " + inQuotes(line));
        target = tokens[1];
    } else {
        // Tokens after the target, such as "no-resolve", are not checked; they stay in the rule.
        if (tokens.size() < 3) fail(where + ": a rule needs a payload and a target: " + inQuotes(line));
        const std::string& payload = tokens[1];
        target = tokens[2];
        // Must come before the parenthesis test, because front() and back() need a text that is
        // not empty.
        if (payload.empty()) fail(where + ": the rule's payload is empty: " + inQuotes(line));
        const bool logic = *action == RuleAction::AND || *action == RuleAction::OR || *action == RuleAction::NOT ||
                           *action == RuleAction::SUB_RULE;
        // Only the outer parentheses are tested here; the conditions inside them are not looked
        // at.
        if (logic && (payload.front() != '(' || payload.back() != ')'))
            fail(where + ": the condition of a " + tokens[0] + " rule must be in parentheses: " + inQuotes(line));
        if (*action == RuleAction::RULE_SET && !names.ruleProviders.contains(payload))
            fail(where + ": rule provider " + inQuotes(payload) + " is not defined");
    }
    if (target.empty()) fail(where + ": the rule's target is empty: " + inQuotes(line));
    // The last part of such a rule names a sub-rule, not a proxy or group, so it is looked up in
    // its own set and returns before the target checks.
    if (*action == RuleAction::SUB_RULE) {
        if (!names.subRules.contains(target)) fail(where + ": sub-rule " + inQuotes(target) + " is not defined");
        return line;
    }
    // A target known by its exact name leaves the line as it was written, blanks included.
    if (names.targets.contains(target)) return line;
    const auto basic = basicTarget(target, names);
    if (!basic) fail(where + ": target " + inQuotes(target) + " of " + inQuotes(line) + " is neither a proxy nor a group");
    // The target is the second token of a MATCH rule and the third of the others. "DOMAIN,a.com,
    // direct,no-resolve" comes out as "DOMAIN,a.com,DIRECT,no-resolve", without the blanks
    // splitRule trimmed.
    tokens[*action == RuleAction::MATCH ? 1 : 2] = *basic;
    std::string written = tokens.front();
    for (std::size_t i = 1; i < tokens.size(); ++i) written += "," + tokens[i];
    return written;
}

// Checks only what the configuration declares about a provider; nothing is opened or downloaded
// here. The flag chooses the wording of errors and whether behavior and format are read.
ProviderInfo checkProvider(const std::string& name, const Json& entry, bool rule) {
    const std::string at = std::string(rule ? "rule provider " : "proxy provider ") + inQuotes(name);
    if (!entry.is_object()) fail(at + " must be a mapping, found " + kindOf(entry));
    ProviderInfo provider;
    provider.name = name;
    provider.rule = rule;
    provider.vehicle = optionalText(entry, "type", at);
    // A missing type arrives as an empty text and is refused here as well.
    if (provider.vehicle != "http" && provider.vehicle != "file" && provider.vehicle != "inline")
        fail(at + ": \"type\" must be http, file or inline");
    provider.url = optionalText(entry, "url", at);
    provider.path = optionalText(entry, "path", at);
    if (provider.vehicle == "http" && provider.url.empty()) fail(at + ": an http provider needs a \"url\"");
    if (provider.vehicle == "file" && provider.path.empty()) fail(at + ": a file provider needs a \"path\"");
    if (provider.vehicle == "inline") {
        const Json* payload = member(entry, "payload");
        if (!payload || !payload->is_array()) fail(at + ": an inline provider needs a \"payload\" list");
        provider.payload = *payload;
    }
    if (rule) {
        provider.behavior = optionalText(entry, "behavior", at);
        if (provider.behavior != "domain" && provider.behavior != "ipcidr" && provider.behavior != "classical")
            fail(at + ": \"behavior\" must be domain, ipcidr or classical");
        provider.format = optionalText(entry, "format", at);
        // The default is set before the check, so a provider without a format passes as yaml.
        if (provider.format.empty()) provider.format = "yaml";
        // Accepts "mrs" as a declaration, while countRuleEntries throws for content in that
        // format.
        if (provider.format != "yaml" && provider.format != "text" && provider.format != "mrs")
            fail(at + ": \"format\" must be yaml, text or mrs");
    }
    return provider;
}

// A group that reaches itself through its members can never pick a proxy.
// Depth-first with an explicit stack: a chain of many thousand groups must
// not exhaust the call stack.
void checkGroupLoops(const std::vector<GroupInfo>& groups) {
    // The keys are views of the groups' own names, so the groups must not change while this map is
    // in use.
    std::unordered_map<std::string_view, std::size_t> index;
    index.reserve(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) index.emplace(groups[i].name, i);
    // Visiting marks a group that is on the stack now, Done one whose members were all followed
    // without finding a loop. A Done group is not entered again, so each group is pushed once even
    // if many others list it.
    enum : char { Unvisited, Visiting, Done };
    std::vector<char> state(groups.size(), Unvisited);
    struct Frame {
        std::size_t group;
        std::size_t next;  // the member to look at next
    };
    std::vector<Frame> stack;
    for (std::size_t root = 0; root < groups.size(); ++root) {
        if (state[root] != Unvisited) continue;
        state[root] = Visiting;
        stack.push_back({root, 0});
        while (!stack.empty()) {
            Frame& frame = stack.back();
            const GroupInfo& group = groups[frame.group];
            // A group is Done only after its last member; marking it earlier would hide a loop
            // through the members still to come.
            if (frame.next == group.proxies.size()) {
                state[frame.group] = Done;
                stack.pop_back();
                continue;
            }
            // The position moves on before the member is followed, so the walk resumes at the next
            // member once that one is finished.
            const std::string& member = group.proxies[frame.next++];
            auto it = index.find(member);
            // Plain proxies and built-in targets have no members, so no loop can pass through
            // them.
            if (it == index.end()) continue;
            // With A listing B and B listing A, A is Visiting when B's member is looked at, and
            // the error names B and A. A group that lists itself is caught the same way.
            if (state[it->second] == Visiting)
                fail("proxy group " + inQuotes(group.name) + ": loop through group " + inQuotes(member));
            if (state[it->second] == Unvisited) {
                state[it->second] = Visiting;
                stack.push_back({it->second, 0});  // frame is not used after this
            }
        }
    }
}

}  // namespace

// checkConfig starts its set of targets with these, so a proxy or group cannot take one of these
// names.
const std::set<std::string>& builtinTargets() {
    static const std::set<std::string> names = {"DIRECT", "REJECT", "REJECT-DROP", "PASS", "COMPATIBLE"};
    return names;
}

// A type that is not in the table comes back as it was written instead of raising an error.
std::string coreTypeName(const std::string& writtenType) {
    auto it = typeNames().find(writtenType);
    return it == typeNames().end() ? writtenType : it->second;
}

// The rank is the place in the list, so "warning" gives 2, and CoreSession::log drops messages
// ranked below the configured level. Letter case counts: "Info" gives -1.
int logLevelRank(const std::string& level) {
    static const std::vector<std::string> levels = {"debug", "info", "warning", "error", "silent"};
    auto it = std::find(levels.begin(), levels.end(), level);
    return it == levels.end() ? -1 : int(it - levels.begin());
}

QByteArray readRegularFile(const QString& path, qint64 maxBytes, std::string_view whatToDo) {
    const std::string shown = path.toStdString();
    if (path.isEmpty()) fail("no file was named");
    // Opened without blocking, so a FIFO or a device named here cannot stall
    // the core; only a regular file is read, and never more than maxBytes,
    // whatever size it claims.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Kept at once, because building the message may make calls that change errno.
        const int error = errno;
        if (error == ENOENT) fail("cannot read " + shown + ": the file does not exist");
        fail("cannot read " + shown + ": " + std::strerror(error));
    }
    // Closes the descriptor on every way out, including the exceptions fail and tooLarge throw
    // below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    // Asks about the open descriptor, not the path, so the file checked is the file read even if
    // another takes its name meanwhile.
    if (::fstat(fd, &status) != 0) fail("cannot read " + shown + ": " + std::strerror(errno));
    if (S_ISDIR(status.st_mode)) fail("cannot read " + shown + ": it is a folder, not a file");
    if (!S_ISREG(status.st_mode)) fail("cannot read " + shown + ": it is not a regular file");
    if (status.st_size > maxBytes) tooLarge(shown, status.st_size, maxBytes, whatToDo);
    QByteArray bytes;
    // Only a hint that saves regrowing; the size is known to be within maxBytes here. The loop
    // reads to the real end, so a file that claims fewer bytes is still read whole.
    bytes.reserve(qsizetype(status.st_size));
    char chunk[64 * 1024];
    while (true) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            // A signal interrupted the read before any byte came; that is no failure, so it is
            // tried again.
            if (errno == EINTR) continue;
            fail("cannot read " + shown + ": " + std::strerror(errno));
        }
        if (got == 0) break;
        // Tested before appending, so the buffer never holds more than maxBytes. A file of exactly
        // maxBytes passes.
        if (bytes.size() + got > maxBytes) tooLarge(shown, std::nullopt, maxBytes, whatToDo);
        bytes.append(chunk, qsizetype(got));
    }
    return bytes;
}

Json readYamlFile(const QString& path) {
    if (path.isEmpty()) fail("no configuration file was named");
    const QByteArray bytes =
        readRegularFile(path, kMaxConfigBytes, "Use a smaller profile, such as a subscription with fewer proxies.");
    try {
        // A YAML error leaves as a ConfigError with the path in front, so callers have one kind to
        // catch for a bad file.
        return parseYaml(bytes.toStdString());
    } catch (const YamlError& e) {
        fail(path.toStdString() + ": " + e.what());
    }
}

// Stops at the first problem. The sections are read in an order that lets each find the names it
// needs: groups need the proxy providers, and rules need everything before them.
CoreConfig checkConfig(const Json& root) {
    if (root.is_null()) fail("the configuration is empty");
    if (!root.is_object()) fail("a configuration must be a YAML mapping, found " + kindOf(root));
    CoreConfig config;
    // A value that is not a text is passed over here, whereas a wrong log-level or mode is
    // refused.
    if (const Json* agent = member(root, "global-ua"); agent && agent->is_string()) config.globalUa = agent->get<std::string>();
    if (const Json* urls = member(root, "geox-url")) config.geoxUrl = *urls;

    if (const Json* level = member(root, "log-level")) {
        if (!level->is_string() || logLevelRank(level->get<std::string>()) < 0)
            fail("\"log-level\" must be one of debug, info, warning, error, silent");
        config.logLevel = level->get<std::string>();
    }
    if (const Json* mode = member(root, "mode")) {
        // A mode that is not a text becomes an empty one, which the list below refuses. "Rule" is
        // taken as "rule", and without the key the mode stays empty.
        std::string text = mode->is_string() ? mode->get<std::string>() : std::string();
        for (char& c : text) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        if (text != "rule" && text != "global" && text != "direct")
            fail("\"mode\" must be one of rule, global, direct");
        config.mode = text;
    }

    Names names;
    names.targets = builtinTargets();

    if (const Json* proxies = member(root, "proxies")) {
        if (!proxies->is_array()) fail("\"proxies\" must be a list, found " + kindOf(*proxies));
        for (std::size_t i = 0; i < proxies->size(); ++i) {
            ProxyInfo proxy = checkProxy((*proxies)[i], "proxies[" + std::to_string(i) + "]");
            // The set already holds the built-in names, so a proxy called "DIRECT" is refused here
            // too. The insert comes before the move below, which empties the proxy's name.
            if (!names.targets.insert(proxy.name).second)
                fail("proxy " + inQuotes(proxy.name) + " is defined more than once");
            config.proxies.push_back(std::move(proxy));
        }
    }

    std::set<std::string> proxyProviders;
    // Proxy providers come first, so if a rule provider has the same name, findProvider gives the
    // proxy provider.
    for (const char* key : {"proxy-providers", "rule-providers"}) {
        const Json* providers = member(root, key);
        if (!providers) continue;
        if (!providers->is_object()) fail(inQuotes(key) + " must be a mapping, found " + kindOf(*providers));
        const bool rule = std::string(key) == "rule-providers";
        for (const auto& [name, entry] : providers->items()) {
            config.providers.push_back(checkProvider(name, entry, rule));
            (rule ? names.ruleProviders : proxyProviders).insert(name);
        }
    }

    // Only collected here: their rules may point at groups or at other sub-rules, so they are
    // checked once all of those are known.
    std::map<std::string, std::vector<std::string>> subRules;
    if (const Json* subs = member(root, "sub-rules")) {
        if (!subs->is_object()) fail("\"sub-rules\" must be a mapping, found " + kindOf(*subs));
        for (const auto& [name, lines] : subs->items()) {
            subRules[name] = optionalTexts(*subs, name.c_str(), "sub-rule " + inQuotes(name));
            names.subRules.insert(name);
        }
    }

    if (const Json* groups = member(root, "proxy-groups")) {
        if (!groups->is_array()) fail("\"proxy-groups\" must be a list, found " + kindOf(*groups));
        for (std::size_t i = 0; i < groups->size(); ++i) {
            const Json& entry = (*groups)[i];
            const std::string where = "proxy-groups[" + std::to_string(i) + "]";
            if (!entry.is_object()) fail(where + " must be a mapping, found " + kindOf(entry));
            GroupInfo group;
            const Json* name = member(entry, "name");
            if (!name || !name->is_string() || name->get<std::string>().empty())
                fail(where + ": a proxy group needs a \"name\"");
            group.name = name->get<std::string>();
            const std::string at = "proxy group " + inQuotes(group.name);
            const Json* type = member(entry, "type");
            if (!type || !type->is_string()) fail(at + ": a proxy group needs a \"type\"");
            group.type = type->get<std::string>();
            if (group.type != "select" && group.type != "url-test" && group.type != "fallback" &&
                group.type != "load-balance" && group.type != "relay")
                fail(at + ": unsupported group type " + inQuotes(group.type) +
                     " (select, url-test, fallback, load-balance, relay)");
            group.proxies = optionalTexts(entry, "proxies", at);
            group.use = optionalTexts(entry, "use", at);
            group.includeAll = optionalBool(entry, "include-all", at);
            group.includeAllProxies = optionalBool(entry, "include-all-proxies", at);
            group.includeAllProviders = optionalBool(entry, "include-all-providers", at);
            group.url = optionalText(entry, "url", at);
            group.hidden = optionalBool(entry, "hidden", at);
            group.icon = optionalText(entry, "icon", at);
            // Any include-all switch counts as a source of members, so such a group may leave both
            // lists out.
            if (group.proxies.empty() && group.use.empty() && !group.includeAll && !group.includeAllProxies &&
                !group.includeAllProviders)
                fail(at + ": needs members in \"proxies\" or \"use\"");
            for (const auto& provider : group.use)
                if (!proxyProviders.contains(provider))
                    fail(at + ": proxy provider " + inQuotes(provider) + " is not defined");
            // Proxies and groups share one set of names, because rules and members refer to both
            // by name alone.
            if (!names.targets.insert(group.name).second)
                fail("proxy group " + inQuotes(group.name) + " has the name of another proxy or group");
            config.groups.push_back(std::move(group));
        }
        // Members may name groups defined later, so they are checked once all are known.
        for (const auto& group : config.groups) {
            // A proxy that comes only from a provider is not among the targets, so a group cannot
            // list it here; it reaches such proxies through its providers.
            for (const auto& member : group.proxies)
                if (!names.targets.contains(member))
                    fail("proxy group " + inQuotes(group.name) + ": member " + inQuotes(member) + " does not exist");
        }
        // Runs once the names are known to be unique, as its index keeps one group for each name.
        checkGroupLoops(config.groups);
    }

    // The rewritten line is dropped: CoreConfig has no place for sub-rules, so here they are only
    // checked.
    for (const auto& [name, lines] : subRules)
        for (std::size_t i = 0; i < lines.size(); ++i)
            (void)checkRule(lines[i], "sub-rule " + inQuotes(name) + "[" + std::to_string(i) + "]", names);

    for (const char* key : {"rules"}) {
        config.rules = optionalTexts(root, key, "configuration");
        for (std::size_t i = 0; i < config.rules.size(); ++i)
            config.rules[i] = checkRule(config.rules[i], "rules[" + std::to_string(i) + "]", names);
    }
    // Without this the look-ups would find nothing, since their maps start out empty.
    config.reindex();
    return config;
}

void CoreConfig::reindex() {
    // One counter serves all configurations, so two that are reindexed separately never share a
    // number. The first gets 1, which leaves 0 for one not indexed yet.
    static std::atomic<std::uint64_t> generations{0};
    generation_ = ++generations;
    groupIndex_.clear();
    providerIndex_.clear();
    proxyIndex_.clear();
    groupIndex_.reserve(groups.size());
    // Keeps positions, not pointers, so the index still fits after the whole configuration is
    // copied or moved.
    for (std::size_t i = 0; i < groups.size(); ++i) groupIndex_.emplace(groups[i].name, i);
    providerIndex_.reserve(providers.size());
    std::size_t count = proxies.size();
    for (std::size_t i = 0; i < providers.size(); ++i) {
        providerIndex_.emplace(providers[i].name, i);
        count += providers[i].proxies.size();
    }
    // The first of a name wins, as a scan in this order would find it.
    proxyIndex_.reserve(count);
    // emplace leaves an existing key alone. If the configuration and its first provider both have
    // a proxy "A" at place 0, {-1, 0} stays and {0, 0} is dropped.
    for (std::size_t i = 0; i < proxies.size(); ++i) proxyIndex_.emplace(proxies[i].name, std::pair<std::ptrdiff_t, std::size_t>{-1, i});
    for (std::size_t p = 0; p < providers.size(); ++p)
        for (std::size_t i = 0; i < providers[p].proxies.size(); ++i)
            proxyIndex_.emplace(providers[p].proxies[i].name, std::pair{std::ptrdiff_t(p), i});
}

// Gives null for an unknown name. The pointer leads into the list and is good only until the list
// changes; a position left from before a change could miss or overrun it, hence reindex().
const GroupInfo* CoreConfig::findGroup(const std::string& name) const {
    auto it = groupIndex_.find(name);
    return it == groupIndex_.end() ? nullptr : &groups[it->second];
}

const ProxyInfo* CoreConfig::findProxy(const std::string& name) const {
    auto it = proxyIndex_.find(name);
    if (it == proxyIndex_.end()) return nullptr;
    const auto [provider, index] = it->second;
    // A negative position stands for the configuration's own list, so it must be tested before the
    // cast to an unsigned index.
    return provider < 0 ? &proxies[index] : &providers[std::size_t(provider)].proxies[index];
}

// The provider can be changed through this pointer; after its proxies change, findProxy needs a
// reindex() to see them.
ProviderInfo* CoreConfig::findProvider(const std::string& name) {
    auto it = providerIndex_.find(name);
    return it == providerIndex_.end() ? nullptr : &providers[it->second];
}

std::vector<ProxyInfo> parseProviderProxies(const Json& root, const std::string& provider) {
    // Takes either a mapping with a "proxies" list or the bare list itself, which is the form
    // checkProvider keeps as an inline payload.
    const Json* list = &root;
    if (root.is_object()) {
        list = member(root, "proxies");
        if (!list) fail("proxy provider " + inQuotes(provider) + ": the file has no \"proxies\" list");
    }
    if (!list->is_array()) fail("proxy provider " + inQuotes(provider) + ": \"proxies\" must be a list");
    std::vector<ProxyInfo> proxies;
    // Names must be unique within this provider only; between providers, the order in reindex()
    // decides which one findProxy gives.
    std::set<std::string> seen;
    for (std::size_t i = 0; i < list->size(); ++i) {
        ProxyInfo proxy = checkProxy((*list)[i], "proxy provider " + inQuotes(provider) + " proxies[" +
                                                     std::to_string(i) + "]");
        if (!seen.insert(proxy.name).second)
            fail("proxy provider " + inQuotes(provider) + ": proxy " + inQuotes(proxy.name) + " is defined twice");
        proxy.provider = provider;
        proxies.push_back(std::move(proxy));
    }
    return proxies;
}

std::int64_t countRuleEntries(const QByteArray& content, const std::string& format) {
    if (format == "text") {
        std::int64_t count = 0;
        for (const QByteArray& line : content.split('\n')) {
            // Trimming also removes the "\r" of Windows line ends, so blank lines are not counted:
            // "a.com\r\n# note\r\n\r\nb.com" gives 2.
            const QByteArray trimmed = line.trimmed();
            if (!trimmed.isEmpty() && !trimmed.startsWith('#')) ++count;
        }
        return count;
    }
    // Must come before the parser below, which takes every format other than "text" as YAML.
    if (format == "mrs") fail("binary rule sets (mrs) cannot be read by this core");
    Json root;
    try {
        root = parseYaml(content.toStdString());
    } catch (const YamlError& e) {
        fail(e.what());
    }
    // Content that is not a mapping, even a bare list, ends in the same error as a missing
    // payload. An empty payload list is fine and counts 0.
    const Json* payload = root.is_object() ? member(root, "payload") : nullptr;
    if (!payload || !payload->is_array()) fail("a rule set file needs a \"payload\" list");
    return std::int64_t(payload->size());
}

}  // namespace tessarin::core
