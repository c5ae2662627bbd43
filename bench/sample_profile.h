#pragma once

// Pieces of the large sample profiles the benchmarks measure.

#include "models/core_payloads.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace bench {

// A subscription's profile text: `proxies` ss proxies, one flow mapping a
// line, in `groups` select groups that each list every one of them; with
// `flags`, each name starts with one of four colour flags.
inline std::string selectGroupsProfileText(int proxies, int groups, bool flags) {
    static const char* const flagNames[] = {"🇭🇰", "🇯🇵", "🇸🇬", "🇺🇸"};
    static const char* const places[] = {"HK", "JP", "SG", "US"};
    std::string text = "mixed-port: 7890\nmode: rule\nproxies:\n";
    std::string names;
    for (int i = 0; i < proxies; ++i) {
        const std::string n = std::to_string(i);
        const std::string name = flags ? std::string(flagNames[i % 4]) + " node-" + n + " " + places[i % 4]
                                       : "node-" + n + " HK";
        text += "  - {name: " + name + ", type: ss, server: s" + n +
                ".example.com, port: 443, cipher: aes-128-gcm, password: pw" + std::to_string(i % 97) +
                ", udp: true}\n";
        names += (i ? ", " : "") + name;
    }
    text += "proxy-groups:\n";
    for (int g = 0; g < groups; ++g)
        text += "  - {name: group-" + std::to_string(g) + ", type: select, proxies: [" + names + "]}\n";
    text += "rules:\n  - DOMAIN-SUFFIX,example.com,group-0\n  - MATCH,group-" + std::to_string(groups - 1) + "\n";
    return text;
}

inline std::string sampleProxyName(int i) {
    return "node-" + std::to_string(i) + " 香港";
}

// One vmess proxy over WebSocket with nested options, as subscriptions ship them.
inline nlohmann::ordered_json sampleProxy(int i) {
    return nlohmann::ordered_json{{"name", sampleProxyName(i)},
                                  {"type", "vmess"},
                                  {"server", "s" + std::to_string(i) + ".example.com"},
                                  {"port", 443},
                                  {"uuid", "0b9e1c6e-0000-4000-8000-00000000000" + std::to_string(i % 10)},
                                  {"alterId", 0},
                                  {"cipher", "auto"},
                                  {"udp", true},
                                  {"tls", true},
                                  {"network", "ws"},
                                  {"ws-opts", {{"path", "/ray"}, {"headers", {{"Host", "cdn.example.com"}}}}}};
}

// The core's groups of a large subscription as the proxies page gets them:
// `groups` groups of `perGroup` proxies each, every third an automatic group.
inline std::vector<tessarin::Group> sampleGroups(int groups, int perGroup) {
    std::vector<tessarin::Group> out;
    out.reserve(std::size_t(groups));
    for (int g = 0; g < groups; ++g) {
        tessarin::Group group;
        group.name = "group-" + std::to_string(g);
        group.type = g % 3 == 0 ? tessarin::GroupType::URLTest : tessarin::GroupType::Selector;
        group.hidden = false;
        group.all.reserve(std::size_t(perGroup));
        for (int p = 0; p < perGroup; ++p)
            group.all.push_back(tessarin::Proxy{sampleProxyName(g * perGroup + p), "vmess", std::nullopt});
        group.now = group.all[std::size_t(g % perGroup)].name;
        out.push_back(std::move(group));
    }
    return out;
}

}  // namespace bench
