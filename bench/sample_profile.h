#pragma once

// Pieces of the large sample profiles the benchmarks measure.

#include <nlohmann/json.hpp>

#include <string>

namespace bench {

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

}  // namespace bench
