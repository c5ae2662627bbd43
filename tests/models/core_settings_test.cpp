/*
 * Checks how the core's patch settings are read from JSON, written back and copied, together with
 * the insertion-ordered map and set used in them. Most cases send a literal text through
 * decodePatch and compare the resulting struct with default-constructed values, so the defaults
 * double as the expected result. Two kinds of failure are kept apart: a wrong scalar, or a section
 * that is not an object, throws JsonDecodeError naming its key, while a wrong member inside tun,
 * dns or geox-url quietly resets that one section. Key order in the written text is part of the
 * contract, although map equality ignores it.
 */
#include "models/core_settings.h"

#include <QUrl>

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

// Json::parse runs before fromJson looks at a key, so a syntax error in a test text surfaces from
// the parser and not from the decoding under test.
PatchClashConfig decodePatch(const char* text) { return PatchClashConfig::fromJson(Json::parse(text)); }

TEST(PatchClashConfig, EmptyObjectIsTheDefaultAndRoundTrips) {
    const auto config = decodePatch("{}");
    EXPECT_EQ(config, PatchClashConfig{});
    // Going through dumped text, not the tree alone, also proves that the nulls and numbers
    // written can be read back.
    const auto text = config.toJson().dump();
    EXPECT_EQ(PatchClashConfig::fromJson(Json::parse(text)), config);

    const auto json = config.toJson();
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    // Comparing a vector pins the order as well as the names, so moving a field in the writer
    // fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"mixed-port", "socks-port", "port", "redir-port", "tproxy-port", "mode",
                                              "allow-lan", "log-level", "ipv6", "find-process-mode",
                                              "keep-alive-interval", "unified-delay", "tcp-concurrent", "tun", "dns",
                                              "geox-url", "geodata-loader", "global-ua", "external-controller",
                                              "hosts"}));
    // Unset values are still written: a missing user agent becomes null and a closed controller an
    // empty string, so these keys stay present.
    EXPECT_TRUE(json["global-ua"].is_null());
    EXPECT_EQ(json["external-controller"], "");
    EXPECT_EQ(json["dns"]["enhanced-mode"], "fake-ip");
    EXPECT_EQ(json["dns"].size(), 16u);
    EXPECT_EQ(json["dns"]["fallback-filter"].size(), 5u);
    EXPECT_EQ(json["tun"].dump(),
              R"({"enable":false,"device":"Tessarin","auto-route":false,"stack":"mixed","dns-hijack":["any:53"],"route-address":[]})");
    std::vector<std::string> geoKeys;
    for (auto it = json["geox-url"].begin(); it != json["geox-url"].end(); ++it) geoKeys.push_back(it.key());
    EXPECT_EQ(geoKeys, (std::vector<std::string>{"mmdb", "asn", "geoip", "geosite"}));
}

TEST(PatchClashConfig, DefaultsHaveTheirStatedShape) {
    const Dns dns;
    ASSERT_EQ(dns.nameserverPolicy.size(), 3u);
    const auto policy = toJson(dns.nameserverPolicy);
    // rfind with position 0 can match just at the start, so a result of 0 means "begins with".
    EXPECT_EQ(std::next(policy.begin(), 1).key().rfind("+.", 0), 0u);
    EXPECT_EQ(std::next(policy.begin(), 2).key(), "geosite:cn");
    // The third policy entry and the proxy server list both repeat the first nameserver. Changing
    // that first address means changing it in these places too.
    EXPECT_EQ(std::next(policy.begin(), 2).value(), dns.nameserver.front());
    EXPECT_EQ(dns.proxyServerNameserver, std::vector<std::string>{dns.nameserver.front()});
    for (const auto& url : dns.nameserver) EXPECT_NE(url.find("/dns-query"), std::string::npos);
    for (const auto& url : dns.fallback) EXPECT_EQ(url.rfind("tls://", 0), 0u);
    // The core saves each download under the last segment of its address:
    // the names must be exactly the ones the core looks for, all on one
    // https host of the product's own.
    const GeoXUrl geo;
    const std::pair<std::string, std::string> files[] = {{geo.mmdb, "geoip.metadb"},
                                                         {geo.asn, "GeoLite2-ASN.mmdb"},
                                                         {geo.geoip, "geoip.dat"},
                                                         {geo.geosite, "geosite.dat"}};
    const QUrl first(QString::fromStdString(geo.mmdb));
    for (const auto& [address, name] : files) {
        // StrictMode refuses malformed characters that the default tolerant mode would repair.
        const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
        EXPECT_TRUE(url.isValid()) << address;
        EXPECT_EQ(url.scheme(), QStringLiteral("https")) << address;
        EXPECT_EQ(url.host(), first.host()) << address;
        EXPECT_EQ(url.fileName().toStdString(), name) << address;
    }
}

TEST(PatchClashConfig, ScalarKeys) {
    // Fractions are cut toward zero, not rounded or floored: 7890.9 gives 7890 and -3.7 gives -3,
    // not -4.
    EXPECT_EQ(decodePatch(R"({"mixed-port": 7890.9})").mixedPort, 7890);
    EXPECT_EQ(decodePatch(R"({"mixed-port": -3.7, "keep-alive-interval": null})").mixedPort, -3);
    // An unknown word here falls back to the default mode, whereas unknown words for mode and
    // log-level throw in the table below. A number still throws for this key.
    EXPECT_EQ(decodePatch(R"({"find-process-mode": "sometimes"})").findProcessMode, FindProcessMode::always);
    EXPECT_EQ(decodePatch(R"({"find-process-mode": "off"})").findProcessMode, FindProcessMode::off);
    EXPECT_EQ(decodePatch(R"({"external-controller": ""})").externalController, ExternalControllerStatus::close);
    EXPECT_EQ(decodePatch(R"({"external-controller": "127.0.0.1:9090"})").externalController,
              ExternalControllerStatus::open);
    EXPECT_EQ(decodePatch(R"({"global-ua": "ua/1"})").globalUa, "ua/1");
    // Document order survives, so z.lan stays ahead of a.lan, and a comma-separated address list
    // is kept as one string.
    const auto hosts = decodePatch(R"({"hosts": {"z.lan": "10.0.0.2", "a.lan": "10.0.0.1, 10.0.0.3"}})").hosts;
    EXPECT_EQ(toJson(hosts).dump(), R"({"z.lan":"10.0.0.2","a.lan":"10.0.0.1, 10.0.0.3"})");

    struct Bad {
        const char* json;
        const char* key;
    };
    // The tun, dns and geox-url rows replace the whole section with a value of the wrong type,
    // which throws. A wrong member inside one of these sections does not, as the next test shows.
    for (const auto& [json, key] : std::initializer_list<Bad>{
             {R"({"mixed-port": "7890"})", "mixed-port"},
             {R"({"allow-lan": 1})", "allow-lan"},
             {R"({"mode": "Rule"})", "mode"},
             {R"({"log-level": "verbose"})", "log-level"},
             {R"({"find-process-mode": 1})", "find-process-mode"},
             {R"({"external-controller": "0.0.0.0:9090"})", "external-controller"},
             {R"({"tun": "on"})", "tun"},
             {R"({"dns": 3})", "dns"},
             {R"({"geox-url": []})", "geox-url"},
             {R"({"global-ua": 5})", "global-ua"},
             {R"({"hosts": {"a": 1}})", "hosts"},
         }) {
        SCOPED_TRACE(json);
        try {
            (void)decodePatch(json);
            // ADD_FAILURE records the fault without leaving the loop, so the remaining rows still
            // run.
            ADD_FAILURE() << "decoded";
        } catch (const JsonDecodeError& e) {
            EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << e.what();
        }
    }
}

TEST(PatchClashConfig, BrokenSectionsFallBackWhole) {
    auto config = decodePatch(R"({"tun": {"enable": true, "stack": "unknown"}, "mixed-port": 1})");
    // The valid "enable": true is dropped along with the unknown stack, so a section is not left
    // half read. The port beside it is still taken.
    EXPECT_EQ(config.tun, Tun{});
    EXPECT_FALSE(config.tun.enable);
    EXPECT_EQ(config.mixedPort, 1);

    // The fault sits one level down, in fallback-filter, yet it resets the whole dns section,
    // including the readable enhanced-mode.
    config = decodePatch(R"({"dns": {"enhanced-mode": "redir-host", "fallback-filter": {"geoip": "yes"}}})");
    EXPECT_EQ(config.dns, Dns{});

    config = decodePatch(R"({"dns": {"nameserver": []}})");
    // An empty list is a valid value and is not replaced by the default servers. Putting those
    // servers back makes the section equal the default, which shows that nothing else changed.
    EXPECT_TRUE(config.dns.nameserver.empty());
    EXPECT_EQ(copyWith(config.dns, [](Dns& d) { d.nameserver = Dns{}.nameserver; }), Dns{});

    config = decodePatch(R"({"geox-url": {"mmdb": "https://x/geoip.metadb", "asn": 1}})");
    EXPECT_EQ(config.geoXUrl, GeoXUrl{});
    // A key that is absent, unlike one of the wrong type, takes its own default and leaves its
    // neighbours as read.
    config = decodePatch(R"({"geox-url": {"mmdb": "https://x/geoip.metadb"}})");
    EXPECT_EQ(config.geoXUrl.mmdb, "https://x/geoip.metadb");
    EXPECT_EQ(config.geoXUrl.asn, GeoXUrl{}.asn);

    // The pointer form lets a missing section be passed as null, which yields the defaults.
    EXPECT_EQ(Tun::safeFormJson(nullptr), Tun{});
    const Json brokenTun = Json::parse(R"({"dns-hijack": [1]})");
    EXPECT_EQ(Tun::safeFormJson(&brokenTun), Tun{});
    EXPECT_EQ(Dns::safeDnsFromJson(Json::parse(R"({"listen": false})")), Dns{});
    EXPECT_EQ(Dns::safeDnsFromJson(Json::parse(R"({"listen": "127.0.0.1:53"})")).listen, "127.0.0.1:53");
}

TEST(PatchClashConfig, RealTunAndCopies) {
    Tun tun;
    tun.routeAddress = {"10.0.0.0/8"};
    tun.enable = true;
    for (auto mode : {RouteMode::bypassPrivate, RouteMode::config}) {
        const auto real = tun.getRealTun(mode);
        EXPECT_TRUE(real.autoRoute);
        EXPECT_TRUE(real.routeAddress.empty());
        EXPECT_TRUE(real.enable);
        EXPECT_EQ(real.dnsHijack, tun.dnsHijack);
    }
    // getRealTun works on a copy, so the user's own list keeps its one entry.
    EXPECT_EQ(tun.routeAddress.size(), 1u);

    PatchClashConfig config;
    config.globalUa = "ua";
    // The callback edits a copy, nested sections included, and config keeps its user agent.
    const auto cleared = copyWith(config, [](PatchClashConfig& c) {
        c.globalUa.reset();
        c.dns.fallbackFilter.geoip = false;
    });
    EXPECT_FALSE(cleared.globalUa);
    EXPECT_FALSE(cleared.dns.fallbackFilter.geoip);
    EXPECT_EQ(config.globalUa, "ua");
    EXPECT_EQ(textOf(PatchClashConfig{}).rfind("PatchClashConfig(mixedPort: 7890, socksPort: 0,", 0), 0u);
}

TEST(OrderedMap, EqualityIgnoresOrderButJsonKeepsIt) {
    OrderedMap<std::string> a{{"b", "1"}, {"a", "2"}};
    OrderedMap<std::string> b{{"a", "2"}, {"b", "1"}};
    EXPECT_EQ(a, b);
    // Equal maps must hash alike, so the hash may not depend on insertion order.
    EXPECT_EQ(hashOf(a), hashOf(b));
    EXPECT_EQ(toJson(a).dump(), R"({"b":"1","a":"2"})");
    // Setting an existing key replaces the value in place, so b stays first instead of moving to
    // the end.
    a.set("b", "3");
    EXPECT_EQ(toJson(a).dump(), R"({"b":"3","a":"2"})");
    EXPECT_NE(a, b);
    EXPECT_EQ(textOf(a), "{b: 3, a: 2}");

    // Large maps switch to a hash index; lookups, replacement and removal stay right.
    OrderedMap<int> big;
    for (int i = 0; i < 40; ++i) big.set("k" + std::to_string(i), i);
    big.set("k3", 33);
    EXPECT_EQ(big.size(), 40u);
    EXPECT_EQ(*big.find("k3"), 33);
    EXPECT_EQ(*big.find("k39"), 39);
    // Removing the first entry moves k39 from fortieth to thirty-ninth place. An index left with
    // the old places would miss it or return a neighbour.
    EXPECT_TRUE(big.remove("k0"));
    EXPECT_EQ(*big.find("k39"), 39);
    EXPECT_FALSE(big.find("k0"));
    EXPECT_EQ(big.begin()->first, "k1");
    // A repeated item keeps its first place, giving b, a, and set equality ignores order too.
    OrderedSet<std::string> set{"b", "a", "b"};
    EXPECT_EQ(set.items(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(set, (OrderedSet<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace tessarin
