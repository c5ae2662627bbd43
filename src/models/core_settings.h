/*
 * Holds the settings as plain records: a member's initialiser is its default, and its TS_F entry
 * ties it to its JSON key. Data enters through fromJson and leaves through toJson, both thin calls
 * to the namespace-level templates. PatchClashConfig nests Tun, Dns and GeoXUrl, which also offer
 * tolerant readers for a section taken alone. The FindProcessMode codec has to stand before the
 * records, because an explicit specialisation must be declared before the first use that would
 * instantiate the template.
 */
#pragma once

// The user's own settings for the proxy core, in the core's kebab-case JSON
// form so that a core-style settings object decodes directly. The TUN, DNS
// and geodata sections fall back to their defaults when their content is
// broken; a section of the wrong JSON type fails the whole record.

#include "enum/enums.h"
#include "models/ordered_map.h"
#include "models/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

// An unknown process-lookup mode means the safe default rather than a broken
// settings document.
template <>
struct JsonCodec<FindProcessMode> {
    static Json write(FindProcessMode m) { return std::string(enumText(m)); }
    static FindProcessMode read(const Json& j) {
        if (!j.is_string()) detail::wrongType("a text", j);
        // Only an unknown text becomes `always`; a number or a null is already rejected above and
        // still surfaces as an error.
        return tryEnumFromText<FindProcessMode>(j.get_ref<const std::string&>()).value_or(FindProcessMode::always);
    }
};

struct Tun {
    bool enable = false;
    std::string device = "Tessarin";
    // This is the stored choice only: getRealTun returns a copy with it switched on.
    bool autoRoute = false;
    TunStack stack = TunStack::mixed;
    std::vector<std::string> dnsHijack{"any:53"};
    // getRealTun empties this list in its copy, so entries kept here do not show up in that
    // result.
    std::vector<std::string> routeAddress;
    TESSARIN_RECORD(Tun, TS_F(enable), TS_F(device), TS_F(autoRoute).key("auto-route"), TS_F(stack),
                    TS_F(dnsHijack).key("dns-hijack"), TS_F(routeAddress).key("route-address"))

    [[nodiscard]] static Tun fromJson(const Json& j) { return tessarin::fromJson<Tun>(j); }
    // The qualification is needed: inside the class the plain name finds this member, which takes
    // no argument and hides the namespace-level template.
    [[nodiscard]] Json toJson() const { return tessarin::toJson(*this); }
    // The decoded section, or the default one when absent or broken in any way.
    [[nodiscard]] static Tun safeFormJson(const Json* j);
    // What reaches the core: routes are always set up by the core itself.
    [[nodiscard]] Tun getRealTun(RouteMode routeMode) const;
};

// Sits inside Dns without a fallback of its own, so a value in here that fails to decode makes
// safeDnsFromJson give up the whole Dns section.
struct FallbackFilter {
    bool geoip = true;
    std::string geoipCode = "CN";
    std::vector<std::string> geosite;
    std::vector<std::string> ipcidr{"240.0.0.0/4"};
    std::vector<std::string> domain{"+.google.com", "+.facebook.com", "+.youtube.com"};
    TESSARIN_RECORD(FallbackFilter, TS_F(geoip), TS_F(geoipCode).key("geoip-code"), TS_F(geosite), TS_F(ipcidr),
                    TS_F(domain))

    [[nodiscard]] static FallbackFilter fromJson(const Json& j) { return tessarin::fromJson<FallbackFilter>(j); }
    [[nodiscard]] Json toJson() const { return tessarin::toJson(*this); }
};

struct Dns {
    bool enable = true;
    std::string listen = "0.0.0.0:1053";
    bool preferH3 = false;
    bool useHosts = true;
    bool useSystemHosts = true;
    bool respectRules = false;
    bool ipv6 = true;
    std::vector<std::string> defaultNameserver{"223.5.5.5"};
    DnsMode enhancedMode = DnsMode::fakeIp;
    std::string fakeIpRange = "198.18.0.1/16";
    std::vector<std::string> fakeIpFilter{"*.lan", "localhost.ptlogin2.qq.com"};
    OrderedMap<std::string> nameserverPolicy{{"www.baidu.com", "114.114.114.114"},
                                             {"+.internal.crop.com", "10.0.0.1"},
                                             {"geosite:cn", "https://doh.pub/dns-query"}};
    std::vector<std::string> nameserver{"https://doh.pub/dns-query", "https://dns.alidns.com/dns-query"};
    std::vector<std::string> fallback{"tls://8.8.4.4", "tls://1.1.1.1"};
    std::vector<std::string> proxyServerNameserver{"https://doh.pub/dns-query"};
    FallbackFilter fallbackFilter;
    TESSARIN_RECORD(Dns, TS_F(enable), TS_F(listen), TS_F(preferH3).key("prefer-h3"), TS_F(useHosts).key("use-hosts"),
                    TS_F(useSystemHosts).key("use-system-hosts"), TS_F(respectRules).key("respect-rules"),
                    TS_F(ipv6), TS_F(defaultNameserver).key("default-nameserver"),
                    TS_F(enhancedMode).key("enhanced-mode"), TS_F(fakeIpRange).key("fake-ip-range"),
                    TS_F(fakeIpFilter).key("fake-ip-filter"), TS_F(nameserverPolicy).key("nameserver-policy"),
                    TS_F(nameserver), TS_F(fallback), TS_F(proxyServerNameserver).key("proxy-server-nameserver"),
                    TS_F(fallbackFilter).key("fallback-filter"))

    [[nodiscard]] static Dns fromJson(const Json& j) { return tessarin::fromJson<Dns>(j); }
    [[nodiscard]] Json toJson() const { return tessarin::toJson(*this); }
    // The decoded section, or the whole default one when any part is broken.
    [[nodiscard]] static Dns safeDnsFromJson(const Json& j);
};

struct GeoXUrl {
    std::string mmdb = "https://tessarin-config.oss-accelerate.aliyuncs.com/geodata/geoip.metadb";
    std::string asn = "https://tessarin-config.oss-accelerate.aliyuncs.com/geodata/GeoLite2-ASN.mmdb";
    std::string geoip = "https://tessarin-config.oss-accelerate.aliyuncs.com/geodata/geoip.dat";
    std::string geosite = "https://tessarin-config.oss-accelerate.aliyuncs.com/geodata/geosite.dat";
    TESSARIN_RECORD(GeoXUrl, TS_F(mmdb), TS_F(asn), TS_F(geoip), TS_F(geosite))

    [[nodiscard]] static GeoXUrl fromJson(const Json& j) { return tessarin::fromJson<GeoXUrl>(j); }
    [[nodiscard]] Json toJson() const { return tessarin::toJson(*this); }
    // Takes a pointer so that a missing section can be passed as null. If decoding throws, all
    // four addresses return to their defaults, including those that were readable.
    [[nodiscard]] static GeoXUrl safeFormJson(const Json* j);
};

struct PatchClashConfig {
    // The mixed port is the only one of the five with a default other than 0.
    std::int64_t mixedPort = 7890;
    std::int64_t socksPort = 0;
    std::int64_t port = 0;
    std::int64_t redirPort = 0;
    std::int64_t tproxyPort = 0;
    Mode mode = Mode::rule;
    bool allowLan = false;
    LogLevel logLevel = LogLevel::error;
    bool ipv6 = true;
    FindProcessMode findProcessMode = FindProcessMode::always;
    std::int64_t keepAliveInterval = 30;
    bool unifiedDelay = true;
    bool tcpConcurrent = true;
    Tun tun;
    Dns dns;
    GeoXUrl geoXUrl;
    GeodataLoader geodataLoader = GeodataLoader::memconservative;
    std::optional<std::string> globalUa;
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    OrderedMap<std::string> hosts;
    // Only the tun, dns and geox-url entries are marked with fallback(); a bad value in another
    // entry, such as a port, is not covered by it. An unknown find-process-mode text is absorbed
    // earlier, by its codec.
    TESSARIN_RECORD(PatchClashConfig, TS_F(mixedPort).key("mixed-port"), TS_F(socksPort).key("socks-port"),
                    TS_F(port), TS_F(redirPort).key("redir-port"), TS_F(tproxyPort).key("tproxy-port"), TS_F(mode),
                    TS_F(allowLan).key("allow-lan"), TS_F(logLevel).key("log-level"), TS_F(ipv6),
                    TS_F(findProcessMode).key("find-process-mode"),
                    TS_F(keepAliveInterval).key("keep-alive-interval"), TS_F(unifiedDelay).key("unified-delay"),
                    TS_F(tcpConcurrent).key("tcp-concurrent"), TS_F(tun).fallback(), TS_F(dns).fallback(),
                    TS_F(geoXUrl).key("geox-url").fallback(), TS_F(geodataLoader).key("geodata-loader"),
                    TS_F(globalUa).key("global-ua"), TS_F(externalController).key("external-controller"),
                    TS_F(hosts))

    [[nodiscard]] static PatchClashConfig fromJson(const Json& j) { return tessarin::fromJson<PatchClashConfig>(j); }
    [[nodiscard]] Json toJson() const { return tessarin::toJson(*this); }
};

}  // namespace tessarin
