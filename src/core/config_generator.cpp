/*
 * Turns a profile's parsed map into the configuration the core is given, then encodes it as YAML
 * and hashes that text. makeRealProfile takes the map over by move, reserves room for new keys,
 * and writes settings, provider paths, hosts, DNS, groups and rules in a fixed order, because the
 * order of first writing decides the bytes of the text and so the digest. Where it needs a map or
 * a list of texts and finds another shape, the run ends with a GenerationError. The functions keep
 * nothing between calls and work only on their arguments.
 */
#include "core/config_generator.h"

#include "common/text_ops.h"
#include "common/yaml.h"

#include <QDir>
#include <QRandomGenerator>
#include <QtConcurrent>

#include <algorithm>
#include <cctype>

namespace tessarin {
namespace {

// The signed, unsigned and floating kinds share the default branch. The words are made to follow
// "is" in wrongShape's message.
std::string describe(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "a map";
    case Json::value_t::array: return "a list";
    case Json::value_t::string: return "a text";
    case Json::value_t::boolean: return "a boolean";
    default: return "a number";
    }
}

// The name is put in quotes here, so a caller can close and reopen them inside `what`: passing
// proxy-providers" entry "a gives "proxy-providers" entry "a" is a list, not a map. As it never
// returns, callers use the value as the checked type right after the call.
[[noreturn]] void wrongShape(const std::string& what, const std::string& expected, const Json& value) {
    throw GenerationError("\"" + what + "\" is " + describe(value) + ", not " + expected);
}

// The map under `key`, a new empty one when absent or null.
Json& mapAt(Json& parent, const std::string& key, const std::string& what) {
    // operator[] appends a null entry when the key is absent, which fixes the key's place in the
    // output. The reference points into the parent's storage, so a key added to the parent later
    // may leave it dangling unless room was reserved first.
    Json& value = parent[key];
    if (value.is_null()) value = Json::object();
    if (!value.is_object()) wrongShape(what, "a map", value);
    return value;
}

// All or nothing: one element that is not a text throws, so a caller never gets a shortened list.
std::vector<std::string> textList(const Json& value, const std::string& what) {
    if (!value.is_array()) wrongShape(what, "a list of texts", value);
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const auto& item : value) {
        if (!item.is_string()) wrongShape(what + "\" element \"", "a text", item);
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Starting from an array keeps an empty input as an empty list; a default Json would stay null.
Json texts(const std::vector<std::string>& items) {
    Json out = Json::array();
    for (const auto& item : items) out.push_back(item);
    return out;
}

// A value split at runs of ",", " " and ";": a list when that gives two or
// more pieces, else the value as it was.
Json splitValue(const std::string& value) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : value) {
        if (c == ',' || c == ' ' || c == ';') {
            if (!piece.empty()) pieces.push_back(std::move(piece));
            // A moved-from string has no specified content, so it is cleared before the next piece
            // is collected.
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    if (pieces.size() >= 2) return texts(pieces);
    return value;
}

// The lambda takes unsigned char because toupper is undefined for the negative values a plain char
// can hold in non-ASCII text.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Texts pass unchanged, so a range such as "8080-8880" survives; 443 becomes "443". Floats go
// through the YAML writer's own formatting, which keeps one form for doubles across the output.
std::string numberText(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_float()) return Yaml::formatDouble(value.get<double>());
    return value.dump();
}

// cleanPath folds "." and ".." by text alone, without touching the disk, so "a/../b" becomes "b"
// before confineProviders compares prefixes. The file need not exist.
QString cleanAbsolute(const QString& base, const QString& path) {
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : base + '/' + path);
}

// Points every provider's file into the profile's own providers folder: an
// http provider with a URL always gets the computed path; any other provider
// keeps its path only when that already lies inside the folder.
void confineProviders(Json& config, const std::string& key, const std::string& kind, const std::string& profilesPath,
                      std::int64_t profileId) {
    auto found = config.find(key);
    if (found == config.end() || found->is_null()) return;
    if (!found->is_object()) wrongShape(key, "a map", *found);
    const QString profiles = QString::fromStdString(profilesPath);
    // Relative provider paths are resolved against the parent of the profiles folder.
    const QString home = QDir::cleanPath(profiles + "/..");
    const QString folder = QDir::cleanPath(profiles + "/providers/" + QString::number(profileId));
    for (auto& [name, provider] : found->items()) {
        if (!provider.is_object()) wrongShape(key + "\" entry \"" + name, "a map", provider);
        const auto type = provider.find("type");
        const auto url = provider.find("url");
        // An exact match: "HTTP", or a type that is not a text, counts as any other provider.
        const bool http = type != provider.end() && *type == "http";
        if (http && url != provider.end() && !url->is_null()) {
            // Copied before "path" is written: adding that key can move the provider's entries,
            // and `url` points at one of them. A URL that is not a text is hashed as its JSON
            // text.
            const std::string address = url->is_string() ? url->get<std::string>() : url->dump();
            provider["path"] = providerFilePath(profilesPath, profileId, kind, address);
            continue;
        }
        const auto path = provider.find("path");
        // A provider that names no file is left without one.
        if (path == provider.end() || path->is_null()) continue;
        if (path->is_string()) {
            const QString resolved = cleanAbsolute(home, QString::fromStdString(path->get<std::string>()));
            // The slash matters: for profile 1 the folder ends in "providers/1", and without it
            // "providers/12/x" would count as inside.
            if (resolved.startsWith(folder + '/')) continue;
        }
        // Reached by a path outside the folder or one that is not a text. With no URL to hash, the
        // provider's name takes its place, so two providers of one kind still get different files.
        provider["path"] = providerFilePath(profilesPath, profileId, kind, name);
    }
}

// Gives the final rule lines from one of two sources: the state's own rules alone when there are
// any, else the added rules followed by the profile's. The profile's texts are moved out of
// `config`, so the caller must overwrite "rules" afterwards, as makeRealProfile does.
std::vector<std::string> ruleLines(Json& config, const MakeRealProfileState& state) {
    std::vector<std::string> lines;
    if (!state.rules.empty()) {
        lines.reserve(state.rules.size());
        for (const auto& rule : state.rules) lines.push_back(rule.rawValue());
        return lines;
    }
    std::vector<std::string> profileLines;
    auto found = config.find("rules");
    if (found != config.end() && !found->is_null()) {
        if (!found->is_array()) wrongShape("rules", "a list of texts", *found);
        profileLines.reserve(found->size());
        for (auto& item : *found) {
            if (!item.is_string()) wrongShape("rules\" element \"", "a text", item);
            // Moved, not copied, as a profile can hold very many rules; the list in `config` is
            // left with emptied texts.
            profileLines.push_back(std::move(item.get_ref<std::string&>()));
        }
    }
    if (state.addedRules.empty()) return profileLines;

    // An added rule may name MATCH, in any letter case, as its target, meaning wherever the
    // profile's closing rule sends traffic.
    const auto targetsMatch = [](const Rule& rule) { return rule.ruleTarget && upper(*rule.ruleTarget) == "MATCH"; };
    std::optional<std::string> finalTarget;
    if (std::any_of(state.addedRules.begin(), state.addedRules.end(), targetsMatch)) {
        // Searched from the end for the last MATCH rule with a target. If the profile closes with
        // "MATCH,Proxy", added rules aimed at MATCH are written with the target Proxy. Lines ahead
        // of the one found are never parsed, so only an unreadable line behind it stops
        // generation.
        for (auto it = profileLines.rbegin(); it != profileLines.rend(); ++it) {
            Rule parsed;
            try {
                parsed = Rule::parse(*it, 0);
            } catch (const std::exception& e) {
                throw GenerationError("rule line \"" + *it + "\": " + e.what());
            }
            if (parsed.ruleAction == RuleAction::MATCH && parsed.ruleTarget && !parsed.ruleTarget->empty()) {
                finalTarget = parsed.ruleTarget;
                break;
            }
        }
    }
    lines.reserve(state.addedRules.size() + profileLines.size());
    for (const auto& rule : state.addedRules) {
        // Without such a rule in the profile, the added rule keeps the target MATCH as written.
        if (finalTarget && targetsMatch(rule)) {
            Rule retargeted = rule;
            retargeted.ruleTarget = finalTarget;
            lines.push_back(retargeted.rawValue());
        } else {
            lines.push_back(rule.rawValue());
        }
    }
    std::move(profileLines.begin(), profileLines.end(), std::back_inserter(lines));
    return lines;
}

// Keeps the profile's DNS map only when it is switched on and the user does not override it;
// otherwise the settings' DNS replaces it whole, with nothing merged.
void applyDns(Json& config, const MakeRealProfileState& state) {
    Json& profileDns = mapAt(config, "dns", "dns");
    const auto enable = profileDns.find("enable");
    // Only a boolean true counts; a number 1 or a text "true" is taken as off.
    const bool profileDnsOn = enable != profileDns.end() && *enable == true;
    if (!state.overrideDns && profileDnsOn) return;
    Dns dns = state.realPatchConfig.dns;
    // Added whenever the profile's DNS is off or absent, even when the user overrides DNS.
    if (!profileDnsOn) dns.nameserver.push_back("system://");
    Json written = toJson(dns);
    // toJson's form of the policy is replaced, so that a value naming several servers becomes a
    // list.
    Json policy = Json::object();
    for (const auto& [name, value] : dns.nameserverPolicy) policy[name] = splitValue(value);
    written["nameserver-policy"] = std::move(policy);
    // mapAt has already made the key, so only its value changes and its place in the text stays.
    config["dns"] = std::move(written);
}

}  // namespace

// Throws when `object` is not a map. Once it has run, references and iterators into the map's
// entries may be invalid, so it must come before any are taken.
void reserveKeys(Json& object, std::size_t extra) {
    auto& entries = object.get_ref<Json::object_t&>();
    if (entries.capacity() >= entries.size() + extra) return;
    Json::object_t::Container grown;
    grown.reserve(entries.size() + extra);
    for (auto& [key, value] : entries) grown.emplace_back(key, std::move(value));
    // Swapped as the plain vector beneath the ordered map, which trades the storage without
    // touching an entry.
    static_cast<Json::object_t::Container&>(entries).swap(grown);
}

// The same URL under the same profile and kind always gives the same file, so a provider finds its
// earlier download again. Separators are the platform's own in the result.
std::string providerFilePath(const std::string& profilesPath, std::int64_t profileId, const std::string& kind,
                             const std::string& url) {
    const QString path = QString::fromStdString(profilesPath) + "/providers/" + QString::number(profileId) + "/" +
                         QString::fromStdString(kind) + "/" +
                         QString::fromStdString(StringExtension::toMd5(url));
    return QDir::toNativeSeparators(path).toStdString();
}

std::string makeControllerSecret() {
    // Four 32-bit words are 16 bytes, hence 32 hex digits. They come from the operating system's
    // generator, not from a seeded sequence that could repeat.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex().toStdString();
}

Config withControllerSecret(Config config, bool* made) {
    const bool missing = config.externalControllerSecret.value.empty();
    // A secret sealed under a key this machine no longer has cannot be
    // given to the core: a new one replaces it.
    if (missing) config.externalControllerSecret = SecretText{makeControllerSecret()};
    // Written on both paths, so the caller's flag needs no starting value.
    if (made) *made = missing;
    return config;
}

ControllerAccess controllerAccess(const Config& config) {
    if (config.patchClashConfig.externalController != ExternalControllerStatus::open) return {};
    return {std::string(enumText(config.patchClashConfig.externalController)),
            config.externalControllerSecret.value};
}

// At most this many top-level keys are added to a profile's own.
constexpr std::size_t kKeysGenerationAdds = 32;

// Steps that share a key depend on their order: DNS is settled before the system server is
// appended, and the rule lines are taken out before "rules" is overwritten.
Json makeRealProfile(MakeRealProfileState state) {
    if (!state.rawConfig.is_object()) wrongShape("configuration", "a map", state.rawConfig);
    const PatchClashConfig& settings = state.realPatchConfig;
    // Only rawConfig is emptied; `settings` refers to another member of `state` and stays usable.
    Json config = std::move(state.rawConfig);
    // Room for every key added below, so the map never grows by itself.
    reserveKeys(config, kKeysGenerationAdds);

    // The controller only ever listens on loopback, and never without a secret.
    config["external-controller"] = std::string(enumText(settings.externalController));
    if (settings.externalController == ExternalControllerStatus::open) {
        if (state.externalControllerSecret.value.empty())
            throw GenerationError("the external controller is open but has no secret");
        config["secret"] = state.externalControllerSecret.value;
    }
    // A downloaded profile must not open other controller endpoints.
    for (const char* key : {"external-controller-tls", "external-controller-unix", "external-controller-pipe",
                            "external-controller-cors"}) {
        // Erasing an absent key does nothing, and the keys that remain keep their order.
        config.erase(key);
    }
    config["external-ui"] = "";
    config["interface-name"] = "";
    config["external-ui-url"] = "";
    config["tcp-concurrent"] = settings.tcpConcurrent;
    config["unified-delay"] = settings.unifiedDelay;
    config["ipv6"] = settings.ipv6;
    config["log-level"] = std::string(enumText(settings.logLevel));
    // Placeholders fix where the two keys stand when the profile lacks them.
    config["port"] = 0;
    config["socks-port"] = 0;
    config["keep-alive-interval"] = settings.keepAliveInterval;
    config["mixed-port"] = settings.mixedPort;
    config["port"] = settings.port;
    config["socks-port"] = settings.socksPort;
    config["redir-port"] = settings.redirPort;
    config["tproxy-port"] = settings.tproxyPort;
    config["find-process-mode"] = std::string(enumText(settings.findProcessMode));
    config["allow-lan"] = settings.allowLan;
    config["mode"] = std::string(enumText(settings.mode));

    // Only the keys written here are replaced; others in the profile's "tun" stay.
    Json& tun = mapAt(config, "tun", "tun");
    tun["enable"] = settings.tun.enable;
    tun["device"] = settings.tun.device;
    tun["dns-hijack"] = texts(settings.tun.dnsHijack);
    tun["stack"] = std::string(enumText(settings.tun.stack));
    tun["route-address"] = texts(settings.tun.routeAddress);
    tun["auto-route"] = settings.tun.autoRoute;

    config["geodata-loader"] = std::string(enumText(settings.geodataLoader));

    // Unlike elsewhere, a wrong shape here is passed over and not refused: the value goes on as
    // the profile had it.
    if (auto sniffer = config.find("sniffer"); sniffer != config.end() && sniffer->is_object()) {
        if (auto sniff = sniffer->find("sniff"); sniff != sniffer->end() && sniff->is_object()) {
            for (auto& [name, entry] : sniff->items()) {
                if (!entry.is_object()) continue;
                auto ports = entry.find("ports");
                if (ports == entry.end() || !ports->is_array()) continue;
                Json written = Json::array();
                for (const auto& port : *ports) written.push_back(numberText(port));
                *ports = std::move(written);
            }
        }
    }

    (void)mapAt(config, "profile", "profile");

    confineProviders(config, "proxy-providers", "proxies", state.profilesPath, state.profileId);
    confineProviders(config, "rule-providers", "rules", state.profilesPath, state.profileId);

    mapAt(config, "profile", "profile")["store-selected"] = false;

    config["geox-url"] = toJson(settings.geoXUrl);
    config["global-ua"] = settings.globalUa.value_or(state.defaultUA);

    Json& hosts = mapAt(config, "hosts", "hosts");
    // A name in the settings replaces the profile's entry of that name; the profile's other hosts
    // stay.
    for (const auto& [name, value] : settings.hosts) hosts[name] = splitValue(value);

    applyDns(config, state);

    // Must follow applyDns, which may replace the whole map and would drop an entry appended
    // earlier.
    if (state.appendSystemDns) {
        Json& dns = mapAt(config, "dns", "dns");
        const auto found = dns.find("nameserver");
        std::vector<std::string> nameservers;
        if (found != dns.end() && !found->is_null()) nameservers = textList(*found, "dns.nameserver");
        // applyDns may have added the same entry already, so it is looked for first and never
        // doubled here.
        if (std::find(nameservers.begin(), nameservers.end(), "system://") == nameservers.end()) {
            nameservers.push_back("system://");
            dns["nameserver"] = texts(nameservers);
        }
    }

    std::vector<std::string> lines = ruleLines(config, state);

    // Without groups in the state the profile's own stay. When those are deferred the key holds
    // null, and a list written here takes precedence, since the writer turns to the deferred lists
    // only for nulls.
    if (!state.proxyGroups.empty()) {
        Json groups = Json::array();
        for (const auto& group : state.proxyGroups) groups.push_back(toJson(group));
        config["proxy-groups"] = std::move(groups);
    }

    Json rules = Json::array();
    rules.get_ref<Json::array_t&>().reserve(lines.size());
    for (auto& line : lines) rules.push_back(std::move(line));
    config["rules"] = std::move(rules);
    return config;
}

GeneratedConfig makeRealProfileText(MakeRealProfileState state) {
    return makeRealProfileText(std::move(state), DeferredLists());
}

GeneratedConfig makeRealProfileText(MakeRealProfileState state, const DeferredLists& lists) {
    const Json config = makeRealProfile(std::move(state));
    std::string text = yaml().encode(config, lists);
    // Taken over the exact bytes that are returned, so equal digests stand for equal texts.
    std::string digest = StringExtension::toMd5(text);
    return {std::move(text), std::move(digest)};
}

QFuture<GeneratedConfig> makeRealProfileTask(MakeRealProfileState state) {
    // The task owns the state, so the caller's objects may go before it runs. A GenerationError
    // reaches the caller through the future.
    return QtConcurrent::run([state = std::move(state)]() mutable { return makeRealProfileText(std::move(state)); });
}

}  // namespace tessarin
