/*
 * Talks to the core as a separate process: sends requests, then checks the replies, the events it
 * pushes, the files in its home and how the process ends. A plain CoreHarness is connected but not
 * initialised; LoadedCore also initialises it and writes a profile with its provider files, which
 * take effect once setup() is called. Replies carry a code and data, where data is either the
 * value itself or JSON written as text, which decodeText unpacks. A configuration has to be on
 * disk before the setupConfig call that reads it.
 */
#include "core_harness.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <limits>

namespace tessarin::test {
namespace {

// A port where nothing listens: bound once, then released.
quint16 closedPort() {
    // Port 0 lets the system pick a free port. The number has to be read before close(), since a
    // server that no longer listens reports 0.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// The tests lean on the order in this text. "dead" stands first in Auto, so that group starts on
// it until a delay test shows that "fast" answers. Balance has no members of its own and gets them
// from the provider "extra". The AND rule is the third line, and Auto the second group, when the
// parsed file is checked by index.
std::string profileYaml(quint16 openPort, quint16 deadPort) {
    return "mixed-port: 7890\n"
           "mode: rule\n"
           "log-level: info\n"
           "proxies:\n"
           "  - name: fast\n"
           "    type: ss\n"
           "    server: 127.0.0.1\n"
           "    port: " + std::to_string(openPort) + "\n"
           "    cipher: aes-128-gcm\n"
           "    password: \"x\"\n"
           "  - name: dead\n"
           "    type: trojan\n"
           "    server: 127.0.0.1\n"
           "    port: " + std::to_string(deadPort) + "\n"
           "    password: \"x\"\n"
           "proxy-providers:\n"
           "  extra:\n"
           "    type: file\n"
           "    path: ./profiles/providers/1/proxies/extra.yaml\n"
           "rule-providers:\n"
           "  ads:\n"
           "    type: file\n"
           "    behavior: domain\n"
           "    path: ./profiles/providers/1/rules/ads.yaml\n"
           "proxy-groups:\n"
           "  - name: Proxy\n"
           "    type: select\n"
           "    proxies: [fast, dead, Auto]\n"
           "  - name: Auto\n"
           "    type: url-test\n"
           "    proxies: [dead, fast]\n"
           "    url: \"http://127.0.0.1:9/generate_204\"\n"
           "  - name: Balance\n"
           "    type: load-balance\n"
           "    use: [extra]\n"
           "rules:\n"
           "  - DOMAIN-SUFFIX,example.com,Proxy\n"
           "  - RULE-SET,ads,REJECT\n"
           "  - AND,((DOMAIN,a.com),(NETWORK,UDP)),DIRECT\n"
           "  - MATCH,Proxy\n";
}

// Two entries, so the provider reports a count of 2 and Balance lists p1 and p2.
const char* kExtraProvider =
    "proxies:\n"
    "  - {name: p1, type: socks5, server: 127.0.0.1, port: 1080}\n"
    "  - {name: p2, type: http, server: 127.0.0.1, port: 8080}\n";
const char* kAdsProvider = "payload:\n  - '+.ads.example'\n  - 'tracker.example'\n";

// A core with a home, a profile in config.yaml and its provider files.
struct LoadedCore {
    QTcpServer open;
    quint16 deadPort = closedPort();
    CoreHarness core;

    // The listener has to be up before the profile is written, because its port number goes into
    // the text. Setup is left to the tests, so that they can change the files first or look at the
    // reply.
    LoadedCore() {
        open.listen(QHostAddress::LocalHost, 0);
        core.initialise();
        core.writeConfig(profileYaml(open.serverPort(), deadPort));
        core.writeConfig(kExtraProvider, QStringLiteral("profiles/providers/1/proxies/extra.yaml"));
        core.writeConfig(kAdsProvider, QStringLiteral("profiles/providers/1/rules/ads.yaml"));
    }
    // The map goes from group name to chosen member. With the empty default, each selectable group
    // starts on its first member, so Proxy is on "fast" and Auto on "dead". The plain reply is
    // returned: an empty string in data means success, other text is the error.
    Json setup(const Json& selected = Json::object()) {
        return core.callWith("setupConfig", {{"selected-map", selected}, {"test-url", "http://127.0.0.1:9/t"}});
    }
};

// A reply without text in data gives null, and text that is not JSON gives a discarded value
// instead of an exception, so a wrong answer shows up in the caller's own expectations.
Json decodeText(const Json& reply) {
    if (!reply.contains("data") || !reply["data"].is_string()) return Json();
    return Json::parse(reply["data"].get<std::string>(), nullptr, false);
}

TEST(CoreContract, RepliesEchoIdsAndRefuseUnknownOrUnsentOperations) {
    CoreHarness core;
    ASSERT_TRUE(core.connected());

    Json reply = core.call("getIsInit");
    EXPECT_EQ(reply["method"], "getIsInit");
    // The harness numbers its calls and builds the id from the method and that number; the core
    // has to return it unchanged.
    EXPECT_EQ(reply["id"], "getIsInit#1");
    EXPECT_EQ(reply["code"], 0);
    EXPECT_EQ(reply["data"], false);

    // The operations the client never sends are named in the error.
    for (const char* method : {"message", "forceGc", "shutdown", "getCountryCode", "getMemory", "setState",
                               "startTun", "stopTun", "getRunTime", "updateDns", "getAndroidVpnOptions",
                               "getCurrentProfileName"}) {
        reply = core.call(method);
        SCOPED_TRACE(method);
        EXPECT_EQ(reply["method"], method);
        EXPECT_EQ(reply["code"], -1);
        ASSERT_TRUE(reply["data"].is_string());
        EXPECT_NE(reply["data"].get<std::string>().find(method), std::string::npos);
    }

    // An unknown method still gets a reply the client can decode and pair.
    reply = core.call("noSuchThing");
    // The reply does not repeat the unknown name as its method but falls back to "message". The id
    // is still echoed, which is what pairs it with the request.
    EXPECT_EQ(reply["method"], "message");
    // getIsInit was call 1 and the twelve refused methods were calls 2 to 13, which makes this one
    // 14. Adding a method to the list above shifts the number.
    EXPECT_EQ(reply["id"], "noSuchThing#" + std::to_string(14));
    EXPECT_EQ(reply["code"], -1);
    EXPECT_NE(reply["data"].get<std::string>().find("noSuchThing"), std::string::npos);
}

TEST(CoreContract, BrokenFramesGetErrorAnswersAndTheCoreGoesOn) {
    CoreHarness core;
    core.sendRaw("{not json");
    core.sendRaw("[1, 2]");
    core.sendRaw(R"({"method": "getIsInit", "data": null})");
    core.sendRaw(R"({"method": 7, "id": "m1"})");
    // Waiting for this paired reply lets the answers to the four raw frames come in before they
    // are counted.
    const Json reply = core.call("getIsInit");
    EXPECT_EQ(reply["code"], 0);
    // Four frames were sent but three answers count as unpaired. The last frame is the one that
    // carries an id.
    ASSERT_EQ(core.unpaired().size(), 3u);
    for (const auto& unpaired : core.unpaired()) {
        EXPECT_EQ(unpaired["code"], -1);
        EXPECT_TRUE(unpaired["method"] == "message" || unpaired["method"] == "getIsInit");
        EXPECT_TRUE(unpaired["data"].is_string());
    }
    EXPECT_EQ(core.process().state(), QProcess::Running);
}

TEST(CoreContract, DeeplyNestedRequestsArgumentsAndProfilesAreRefusedAndTheCoreGoesOn) {
    CoreHarness core;
    // The request crashed the core when parsed and copied recursively.
    const std::string deep = std::string(47'600, '[') + std::string(47'600, ']');
    // The nesting sits in data, inside an otherwise valid request with an id. The answer is still
    // expected among the unpaired ones, so a client cannot count on the id coming back for a
    // request refused this way.
    core.sendRaw(QByteArray::fromStdString(R"({"method": "getIsInit", "id": "deep#1", "data": )" + deep + "}"));
    EXPECT_EQ(core.call("getIsInit")["code"], 0);
    ASSERT_EQ(core.unpaired().size(), 1u);
    EXPECT_EQ(core.unpaired()[0]["code"], -1);
    EXPECT_NE(core.unpaired()[0]["data"].get<std::string>().find("nested deeper than 512 levels"), std::string::npos)
        << core.unpaired()[0];

    // A parameter object travels as text inside the request: it is bounded too.
    std::string deepParams;
    // 600 objects lie above the limit of 512. To the outer request they are one flat string, so
    // the limit has to be applied again when that string is parsed.
    for (int i = 0; i < 600; ++i) deepParams += R"({"a":)";
    deepParams += "1" + std::string(600, '}');
    const Json refused = core.call("changeProxy", deepParams);
    EXPECT_EQ(refused["code"], -1);
    EXPECT_NE(refused["data"].dump().find("nested deeper"), std::string::npos) << refused;

    // A profile nested by indentation alone.
    std::string yaml;
    // Each key is indented two spaces more than the one before: "k:", then "  k:", and so on for
    // 600 levels. No bracket appears, so counting brackets would not find the depth.
    for (int i = 0; i < 600; ++i) yaml += std::string(2 * i, ' ') + "k:\n";
    core.writeConfig(yaml, QStringLiteral("deep.yaml"));
    const Json validated = core.call("validateConfig", core.homeFile(QStringLiteral("deep.yaml")).toStdString());
    EXPECT_NE(validated["data"].get<std::string>().find("nested deeper than 512 levels"), std::string::npos)
        << validated;

    EXPECT_EQ(core.call("getIsInit")["code"], 0);
    EXPECT_EQ(core.process().state(), QProcess::Running);
}

TEST(CoreContract, EveryOperationAnswersWithTheTypeTheClientReads) {
    LoadedCore loaded;
    CoreHarness& core = loaded.core;
    const std::string home = core.home().toStdString();
    // True because LoadedCore has called initialise(); a bare harness gets false for the same
    // request.
    EXPECT_EQ(core.call("getIsInit")["data"], true);
    EXPECT_EQ(core.call("validateConfig", home + "/config.yaml")["data"], "");
    // The calls below need this setup: the group Proxy and both providers come from the profile it
    // loads.
    EXPECT_EQ(loaded.setup()["data"], "");

    // The values must have the JSON type the core expects. The number 7891 is accepted here, while
    // the text "7890" for the same key is among the refused arguments of the next test.
    const Json update = {{"tun", {{"enable", false}}}, {"mixed-port", 7891},      {"allow-lan", false},
                         {"find-process-mode", "off"}, {"mode", "global"},         {"log-level", "debug"},
                         {"ipv6", false},              {"tcp-concurrent", true},   {"external-controller", ""},
                         {"unified-delay", true}};
    EXPECT_EQ(core.callWith("updateConfig", update)["data"], "");
    EXPECT_TRUE(core.call("getConfig", home + "/config.yaml")["data"].is_object());
    EXPECT_TRUE(core.call("getProxies")["data"]["proxies"].is_object());
    EXPECT_EQ(core.callWith("changeProxy", {{"group-name", "Proxy"}, {"proxy-name", "dead"}})["data"], "");

    // These two answer with an object written as text, so the reply has to be decoded before it
    // can be compared. Nothing has passed through the core yet, so both counters are 0.
    for (const char* method : {"getTraffic", "getTotalTraffic"}) {
        const Json traffic = decodeText(core.call(method, true));
        EXPECT_EQ(traffic, Json({{"up", 0}, {"down", 0}})) << method;
    }
    const Json connections = decodeText(core.call("getConnections"));
    EXPECT_TRUE(connections["connections"].is_array());
    EXPECT_TRUE(connections["connections"].empty());
    for (const char* method : {"resetTraffic", "startLog", "stopLog"}) EXPECT_EQ(core.call(method)["code"], 0);
    for (const char* method : {"closeConnections", "resetConnections", "startListener", "stopListener"})
        EXPECT_EQ(core.call(method)["data"], true) << method;
    // A well-formed id that matches no connection gives false. An argument of the wrong type is an
    // error instead, as the next test shows with the number 3.
    EXPECT_EQ(core.call("closeConnection", "abc")["data"], false);

    const Json providers = decodeText(core.call("getExternalProviders"));
    ASSERT_TRUE(providers.is_array());
    ASSERT_EQ(providers.size(), 2u);
    for (const auto& provider : providers) {
        for (const char* key : {"name", "type", "path", "vehicle-type", "update-at"})
            EXPECT_TRUE(provider[key].is_string()) << key;
        EXPECT_TRUE(provider["count"].is_number_integer());
        // The time must parse as ISO text with milliseconds; an invalid QDateTime here would mean
        // the client cannot read it.
        EXPECT_TRUE(QDateTime::fromString(QString::fromStdString(provider["update-at"].get<std::string>()),
                                          Qt::ISODateWithMs)
                        .isValid());
    }
    // The proxy provider comes ahead of the rule provider, in the order the profile declares them.
    EXPECT_EQ(providers[0]["name"], "extra");
    EXPECT_EQ(providers[0]["type"], "Proxy");
    EXPECT_EQ(providers[0]["vehicle-type"], "File");
    EXPECT_EQ(providers[0]["count"], 2);
    EXPECT_EQ(providers[1]["name"], "ads");
    EXPECT_EQ(providers[1]["type"], "Rule");
    EXPECT_EQ(providers[1]["count"], 2);
    EXPECT_EQ(decodeText(core.call("getExternalProvider", "ads")), providers[1]);
    // An unknown name gives an empty string, which is no JSON, so the raw reply is compared
    // without decodeText.
    EXPECT_EQ(core.call("getExternalProvider", "nope")["data"], "");
    // "extra" is a file provider with no address, so updating it succeeds without a download.
    EXPECT_EQ(core.call("updateExternalProvider", "extra")["data"], "");
    EXPECT_EQ(core.callWith("sideLoadExternalProvider", {{"providerName", "ads"}, {"data", "payload: [a.example]\n"}})
                  ["data"],
              "");
    // The side-loaded text has one entry in place of two, so the count shows that the new content
    // is in use without another setup.
    EXPECT_EQ(decodeText(core.call("getExternalProvider", "ads"))["count"], 1);

    // The reply repeats the name and address it was asked for. Just the type of the value is
    // checked here; its sign is covered by the delay test further down.
    const Json delay = decodeText(
        core.callWith("asyncTestDelay", {{"proxy-name", "fast"}, {"timeout", 5000}, {"test-url", "http://x/"}}));
    EXPECT_EQ(delay["name"], "fast");
    EXPECT_EQ(delay["url"], "http://x/");
    EXPECT_TRUE(delay["value"].is_number_integer());
    // Deleting a file that does not exist counts as success.
    EXPECT_EQ(core.call("deleteFile", home + "/profiles/missing.yaml")["data"], "");
}

TEST(CoreContract, BrokenArgumentsGiveErrorAnswersOfTheSameType) {
    LoadedCore loaded;
    CoreHarness& core = loaded.core;
    struct Case {
        const char* method;
        Json data;
        bool booleanAnswer;
    };
    // The cases break the argument at different depths: text that is not JSON, a value of the
    // wrong type where text is expected, and well-formed objects with a bad field. nullptr becomes
    // JSON null. The flag tells which type the operation normally answers with, since an error has
    // to keep that type.
    const std::vector<Case> cases = {
        {"initClash", "{broken", true},
        {"initClash", Json({{"home-dir", 5}, {"version", 1}}).dump(), true},
        {"initClash", Json({{"home-dir", "relative/home"}, {"version", 1}}).dump(), true},
        {"validateConfig", nullptr, false},
        {"updateConfig", "[]", false},
        {"updateConfig", Json({{"mode", "sideways"}}).dump(), false},
        {"updateConfig", Json({{"mixed-port", "7890"}}).dump(), false},
        {"getConfig", 42, false},
        {"changeProxy", "{}", false},
        {"getTraffic", "yes", false},
        {"asyncTestDelay", "not json", false},
        {"closeConnection", 3, true},
        {"getExternalProvider", nullptr, false},
        {"updateGeoData", Json({{"geo-type", "GEOIP"}, {"geo-name", "../../evil"}}).dump(), false},
        {"updateGeoData", Json({{"geo-type", "WHAT"}, {"geo-name", "GEOIP.dat"}}).dump(), false},
        {"updateExternalProvider", true, false},
        {"sideLoadExternalProvider", Json({{"providerName", "extra"}}).dump(), false},
        {"setupConfig", Json({{"selected-map", {{"Proxy", 1}}}, {"test-url", ""}}).dump(), false},
        {"deleteFile", Json::array(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.data.dump());
        const Json reply = core.call(c.method, c.data);
        EXPECT_EQ(reply["method"], c.method);
        EXPECT_EQ(reply["code"], -1);
        // An error looks like an ordinary false to a client that reads just data, so the code of
        // -1 checked above is what tells them apart.
        if (c.booleanAnswer) {
            EXPECT_EQ(reply["data"], false);
        } else {
            ASSERT_TRUE(reply["data"].is_string());
            EXPECT_FALSE(reply["data"].get<std::string>().empty());
        }
    }
    // The delay test keeps its shape even for a broken argument.
    const Json delay = decodeText(core.call("asyncTestDelay", "not json"));
    // The same call was refused with code -1 in the loop. Its error text is itself JSON, so a
    // client that decodes it finds a failed delay and no parse error.
    EXPECT_EQ(delay["value"], -1);
    // Nothing above changed the running state.
    EXPECT_EQ(core.call("getIsInit")["data"], true);
    EXPECT_EQ(loaded.setup()["data"], "");
}

TEST(CoreContract, ValidateAndGetConfigCheckTheFileAsACoreWould) {
    // initialise() is not called: both operations take a path and have to work before the core has
    // been set up.
    CoreHarness core;
    // One valid proxy named "a", shared so that a case fails for its own reason alone. The text
    // ends inside the proxies list, so the duplicate case can append a second entry directly.
    const std::string head = "proxies:\n  - {name: a, type: ss, server: h, port: 1}\n";
    struct Case {
        const char* name;
        std::string yaml;
        const char* error;  // fragment of the answer; "" for a valid file
    };
    // Names in rules follow two standards. DIRECT and REJECT match in any case, so "rEjEcT"
    // passes, while "reject-drop" and "A" are refused because other names must match exactly. The
    // port 70000 lies above the highest possible port, 65535. In the loop case G contains H and H
    // contains G, so neither ever reaches a proxy.
    const std::vector<Case> cases = {
        {"valid", head + "proxy-groups:\n  - {name: G, type: select, proxies: [a, DIRECT]}\nrules:\n"
                         "  - 'OR,((DOMAIN,x.com),(DOMAIN,y.com)),G'\n  - 'IP-CIDR,10.0.0.0/8,DIRECT,no-resolve'\n"
                         "  - MATCH,G\n", ""},
        {"lenient rule forms", head + "rules:\n  - MATCH,DIRECT,DIRECT\n  - DOMAIN,x.com,a,no-resolve,extra\n"
                                      "  - DOMAIN-WILDCARD,*.x.com,a\n", ""},
        {"empty", "", "empty"},
        {"list", "- a\n- b\n", "mapping"},
        {"broken yaml", "proxies: [\n", "line"},
        {"proxy without name", "proxies:\n  - {type: ss, server: h, port: 1}\n", "name"},
        {"proxy without type", "proxies:\n  - {name: a, server: h, port: 1}\n", "type"},
        {"bad port", "proxies:\n  - {name: a, type: ss, server: h, port: 70000}\n", "port"},
        {"duplicate proxy", head + "  - {name: a, type: ss, server: h, port: 2}\n", "more than once"},
        {"group type", head + "proxy-groups:\n  - {name: G, type: Selector, proxies: [a]}\n", "Selector"},
        {"group member", head + "proxy-groups:\n  - {name: G, type: select, proxies: [b]}\n", "\"b\""},
        {"group loop", head + "proxy-groups:\n  - {name: G, type: select, proxies: [H]}\n"
                              "  - {name: H, type: select, proxies: [G]}\n", "loop"},
        {"group use", head + "proxy-groups:\n  - {name: G, type: select, use: [nope]}\n", "nope"},
        {"rule kind", head + "rules:\n  - DOMAINS,x.com,a\n", "DOMAINS"},
        {"rule target", head + "rules:\n  - DOMAIN,x.com,Nowhere\n", "Nowhere"},
        {"DIRECT and REJECT in any case", head + "rules:\n  - DOMAIN,x.com,direct\n  - DOMAIN,y.com,Reject\n"
                                                 "  - 'OR,((DOMAIN,z.com)),rEjEcT'\n  - MATCH,Direct\n", ""},
        {"other built-in names exactly", head + "rules:\n  - DOMAIN,x.com,reject-drop\n", "reject-drop"},
        {"proxy names exactly", head + "rules:\n  - DOMAIN,x.com,A\n", "\"A\""},
        {"rule set", head + "rules:\n  - RULE-SET,missing,a\n", "missing"},
        {"rule payload", head + "rules:\n  - MATCH\n", "MATCH"},
        {"rule parentheses", head + "rules:\n  - AND,((DOMAIN,x.com),a\n", "parentheses"},
        {"rules not list", head + "rules: MATCH,a\n", "rules"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file is overwritten for each case, so an answer remembered by path from the
        // case before would fail here.
        core.writeConfig(c.yaml, QStringLiteral("check.yaml"));
        const std::string path = core.homeFile(QStringLiteral("check.yaml")).toStdString();
        Json validated = core.call("validateConfig", path);
        Json parsed = core.call("getConfig", path);
        ASSERT_TRUE(validated["data"].is_string());
        const std::string answer = validated["data"];
        // The two operations must agree: a valid file gives an empty answer and a parsed result, a
        // broken one gives the same error text from both.
        if (std::string(c.error).empty()) {
            EXPECT_EQ(answer, "");
            EXPECT_EQ(parsed["code"], 0);
        } else {
            EXPECT_NE(answer.find(c.error), std::string::npos) << answer;
            EXPECT_EQ(parsed["code"], -1);
            EXPECT_EQ(parsed["data"], answer);
        }
    }
    Json missing = core.call("validateConfig", core.homeFile(QStringLiteral("none.yaml")).toStdString());
    EXPECT_NE(missing["data"].get<std::string>().find("does not exist"), std::string::npos);
}

TEST(CoreContract, GetConfigGivesTheParsedFileWithRuleLinesUnderRule) {
    LoadedCore loaded;
    const Json config =
        loaded.core.call("getConfig", loaded.core.homeFile(QStringLiteral("config.yaml")).toStdString())["data"];
    EXPECT_FALSE(config.contains("rules"));
    ASSERT_TRUE(config["rule"].is_array());
    // The commas inside the parentheses belong to the rule, so the line has to come through whole.
    EXPECT_EQ(config["rule"][2], "AND,((DOMAIN,a.com),(NETWORK,UDP)),DIRECT");
    EXPECT_EQ(config["mixed-port"], 7890);
    EXPECT_EQ(config["proxy-groups"][1]["type"], "url-test");
    EXPECT_EQ(config["proxies"][0]["password"], "x");
    EXPECT_TRUE(config["proxy-providers"].is_object());
    // Keys keep their order, "rule" where "rules" stood.
    std::vector<std::string> keys;
    // This order is not alphabetical, so the test holds just as long as the JSON type keeps keys
    // in the order they were inserted.
    for (const auto& [key, value] : config.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"mixed-port", "mode", "log-level", "proxies", "proxy-providers",
                                              "rule-providers", "proxy-groups", "rule"}));
}

TEST(CoreContract, SetupConfigBuildsGroupsAppliesTheSelectionAndReportsLoadedProviders) {
    LoadedCore loaded;
    CoreHarness& core = loaded.core;
    // Proxy gets a real member. Auto gets a name it does not contain, which must not make the
    // setup fail.
    EXPECT_EQ(loaded.setup({{"Proxy", "Auto"}, {"Auto", "ghost"}})["data"], "");
    ASSERT_TRUE(core.waitForEvent("loaded", 2));
    // Both provider files are already on disk, so each is reported once, in the order of the
    // profile.
    EXPECT_EQ(core.eventsOf("loaded"), (std::vector<Json>{"extra", "ads"}));
    for (const auto& event : core.events()) EXPECT_EQ(event["method"], "message");

    Json proxies = core.call("getProxies")["data"]["proxies"];
    Json& global = proxies["GLOBAL"];
    EXPECT_EQ(global["type"], "Selector");
    // The core's own group lists the groups in file order, then the profile's proxies, then the
    // two built-in targets. p1 and p2 come from a provider and are not listed.
    EXPECT_EQ(global["all"], Json({"Proxy", "Auto", "Balance", "fast", "dead", "DIRECT", "REJECT"}));
    EXPECT_EQ(proxies["Proxy"]["type"], "Selector");
    EXPECT_EQ(proxies["Proxy"]["all"], Json({"fast", "dead", "Auto"}));
    EXPECT_EQ(proxies["Proxy"]["now"], "Auto");
    EXPECT_EQ(proxies["Auto"]["type"], "URLTest");
    EXPECT_EQ(proxies["Auto"]["now"], "dead");  // an unknown choice is ignored
    EXPECT_EQ(proxies["Auto"]["testUrl"], "http://127.0.0.1:9/generate_204");
    EXPECT_EQ(proxies["Balance"]["type"], "LoadBalance");
    // The members come from the provider named under use, and each also has an entry of its own,
    // as the next line checks for p1.
    EXPECT_EQ(proxies["Balance"]["all"], Json({"p1", "p2"}));
    EXPECT_EQ(proxies["p1"]["type"], "Socks5");
    EXPECT_EQ(proxies["fast"]["type"], "Shadowsocks");
    for (const auto& [name, entry] : proxies.items()) {
        EXPECT_EQ(entry["name"], name);
        EXPECT_TRUE(entry["type"].is_string());
    }

    // A later setup with a broken file keeps the running configuration.
    core.writeConfig("proxies: [\n");
    // The file is now broken, so setup has to report an error. Proxy still being on Auto
    // afterwards shows that the old configuration was not dropped before the new one was parsed.
    EXPECT_NE(loaded.setup()["data"], "");
    EXPECT_EQ(core.call("getProxies")["data"]["proxies"]["Proxy"]["now"], "Auto");
}

TEST(CoreContract, SetupConfigNeedsInitAndAcceptsAnEmptyConfiguration) {
    CoreHarness fresh;
    const Json refused = fresh.callWith("setupConfig", {{"selected-map", Json::object()}, {"test-url", ""}});
    EXPECT_EQ(refused["code"], -1);
    // The error has to name the operation that must come first.
    EXPECT_NE(refused["data"].get<std::string>().find("initClash"), std::string::npos);

    LoadedCore loaded;
    loaded.core.writeConfig("");
    const std::string answer = loaded.setup()["data"];
    // The file is reported as empty, yet it takes effect: the groups and proxies of the earlier
    // profile are absent below and just the built-in targets are left.
    EXPECT_TRUE(answer.ends_with("is empty")) << answer;
    const Json proxies = loaded.core.call("getProxies")["data"]["proxies"];
    EXPECT_EQ(proxies["GLOBAL"]["all"], Json({"DIRECT", "REJECT"}));
}

TEST(CoreContract, ProviderPathsStayInsideTheProvidersFolder) {
    LoadedCore loaded;
    CoreHarness& core = loaded.core;
    core.writeConfig("secret: 1\n", QStringLiteral("outside.yaml"));
    // The first path climbs above the home and the second stays in the home but outside the
    // folder. The third begins with the right folder and then climbs back to the home, so
    // comparing the start of the path would not be enough.
    for (const char* path : {"../outside.yaml", "./outside.yaml", "profiles/providers/../../outside.yaml"}) {
        SCOPED_TRACE(path);
        core.writeConfig(std::string("proxy-providers:\n  p:\n    type: file\n    path: ") + path +
                         "\nproxy-groups:\n  - {name: G, type: select, use: [p]}\n");
        const std::string answer = loaded.setup()["data"];
        EXPECT_NE(answer.find("outside"), std::string::npos) << answer;
    }
    // A link inside the folder that points out of it is refused as well.
    QDir().mkpath(core.homeFile(QStringLiteral("profiles/providers/2")));
    // By its name the link lies inside the folder, so it can be refused only by following it to
    // its target.
    QFile::link(core.homeFile(QStringLiteral("outside.yaml")),
                core.homeFile(QStringLiteral("profiles/providers/2/link.yaml")));
    core.writeConfig("proxy-providers:\n  p:\n    type: file\n    path: profiles/providers/2/link.yaml\n"
                     "proxy-groups:\n  - {name: G, type: select, use: [p]}\n");
    EXPECT_NE(loaded.setup()["data"], "");
}

TEST(CoreContract, ChangeProxyChangesOnlyChoosableGroupsToTheirMembers) {
    LoadedCore loaded;
    CoreHarness& core = loaded.core;
    loaded.setup();
    auto change = [&](const char* group, const char* proxy) {
        return core.callWith("changeProxy", {{"group-name", group}, {"proxy-name", proxy}});
    };
    EXPECT_EQ(change("Proxy", "dead")["data"], "");
    EXPECT_EQ(change("GLOBAL", "Proxy")["data"], "");
    // Auto is a url-test group, yet it accepts a fixed choice, which holds until it is handed
    // back.
    EXPECT_EQ(change("Auto", "fast")["data"], "");
    Json proxies = core.call("getProxies")["data"]["proxies"];
    EXPECT_EQ(proxies["Proxy"]["now"], "dead");
    EXPECT_EQ(proxies["GLOBAL"]["now"], "Proxy");
    EXPECT_EQ(proxies["Auto"]["now"], "fast");
    // The empty choice gives an automatic group back to the core.
    EXPECT_EQ(change("Auto", "")["data"], "");
    EXPECT_EQ(core.call("getProxies")["data"]["proxies"]["Auto"]["now"], "dead");

    // Each pair fails for a different reason: p1 is not a member of Proxy, Nope does not exist, a
    // load-balance group takes no choice even of its own member, and the empty choice is refused
    // for a plain select group.
    for (const auto& [group, proxy] : std::vector<std::pair<const char*, const char*>>{
             {"Proxy", "p1"}, {"Nope", "fast"}, {"Balance", "p1"}, {"Proxy", ""}}) {
        const Json reply = change(group, proxy);
        EXPECT_EQ(reply["code"], -1) << group << " " << proxy;
        EXPECT_NE(reply["data"], "");
    }
    // Proxy was named in two of the refused changes and must still be on the choice made before
    // them.
    EXPECT_EQ(core.call("getProxies")["data"]["proxies"]["Proxy"]["now"], "dead");
}

TEST(CoreContract, DelayTestsTimeATcpConnectionToTheProxyServer) {
    LoadedCore loaded;
    CoreHarness& core = loaded.core;
    loaded.setup({{"Proxy", "Auto"}});
    // Drops the events pushed during setup, so the first delay event seen later belongs to the
    // first test.
    core.clearEvents();
    auto test = [&](const std::string& name, const std::string& url = "http://127.0.0.1:9/t") {
        return decodeText(core.callWith("asyncTestDelay", {{"proxy-name", name}, {"timeout", 5000}, {"test-url", url}}));
    };
    const Json fast = test("fast");
    // A success is at least 1 even though the server is on the same machine, and failures are
    // negative, so the sign alone separates the two.
    EXPECT_GE(fast["value"].get<std::int64_t>(), 1);
    EXPECT_LT(test("dead")["value"].get<std::int64_t>(), 0);
    EXPECT_EQ(test("REJECT")["value"], -1);
    EXPECT_LT(test("nobody")["value"].get<std::int64_t>(), 0);
    // DIRECT opens the test address itself.
    const std::string direct = "http://127.0.0.1:" + std::to_string(loaded.open.serverPort()) + "/generate_204";
    // The listener of "fast" serves as the test address here, and the closed port of "dead" as the
    // one that fails.
    EXPECT_GE(test("DIRECT", direct)["value"].get<std::int64_t>(), 1);
    EXPECT_LT(test("DIRECT", "http://127.0.0.1:" + std::to_string(loaded.deadPort) + "/")["value"]
                  .get<std::int64_t>(),
              0);

    // A group is measured through its current member; the url-test group now
    // prefers the member that answered.
    const Json group = test("Proxy");
    // Proxy points to Auto, and Auto moves from "dead" to "fast" because both were measured above.
    // The result still carries the name that was asked for, not that of the member.
    EXPECT_EQ(group["name"], "Proxy");
    EXPECT_GE(group["value"].get<std::int64_t>(), 1);
    EXPECT_EQ(core.call("getProxies")["data"]["proxies"]["Auto"]["now"], "fast");

    // Every measured result is also pushed as a delay event.
    ASSERT_TRUE(core.waitForEvent("delay", 6));
    const auto events = core.eventsOf("delay");
    // The event holds the same name, address and value as the reply to the first test.
    EXPECT_EQ(events.front(), fast);
    for (const auto& event : events) {
        EXPECT_TRUE(event["name"].is_string());
        EXPECT_TRUE(event["url"].is_string());
        EXPECT_TRUE(event["value"].is_number_integer());
    }
}

TEST(CoreContract, LogEventsFollowTheSwitchAndTheConfiguredLevel) {
    LoadedCore loaded;
    CoreHarness& core = loaded.core;
    loaded.setup();
    // A successful change writes an info line that names the chosen proxy, which makes it a handy
    // way to cause one.
    auto change = [&] { core.callWith("changeProxy", {{"group-name", "Proxy"}, {"proxy-name", "dead"}}); };

    change();
    // Nothing is pushed before startLog, although the change itself has been carried out.
    EXPECT_TRUE(core.eventsOf("log").empty());
    core.call("startLog");
    change();
    ASSERT_TRUE(core.waitForEvent("log"));
    const Json line = core.eventsOf("log").back();
    EXPECT_EQ(line["LogLevel"], "info");
    EXPECT_NE(line["Payload"].get<std::string>().find("dead"), std::string::npos);

    // At level warning an info line is not sent, an error line is.
    core.callWith("updateConfig", {{"log-level", "warning"}});
    core.clearEvents();
    change();
    // This change and the closeConnection call below are both refused, which gives lines at error
    // level. The valid change above would have given an info line.
    core.callWith("changeProxy", {{"group-name", "Nope"}, {"proxy-name", "x"}});
    core.call("closeConnection", 5);
    ASSERT_TRUE(core.waitForEvent("log"));
    for (const auto& event : core.eventsOf("log")) EXPECT_EQ(event["LogLevel"], "error");

    core.call("stopLog");
    core.clearEvents();
    core.call("closeConnection", 5);
    // One more round trip gives a late log event the chance to arrive before the list is checked
    // for being empty.
    core.call("getIsInit");
    EXPECT_TRUE(core.eventsOf("log").empty());
}

TEST(CoreContract, DeleteFileOnlyInsideProfilesAndScripts) {
    LoadedCore loaded;
    CoreHarness& core = loaded.core;
    const QString home = core.home();
    core.writeConfig("a", QStringLiteral("profiles/3.yaml"));
    core.writeConfig("b", QStringLiteral("scripts/8.js"));
    core.writeConfig("c", QStringLiteral("profiles/providers/3/proxies/x.yaml"));
    core.writeConfig("keep", QStringLiteral("database.sqlite"));
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim.txt"));
    // The temporary QFile creates the file and closes it at the end of the statement, leaving an
    // empty file outside the home.
    QFile(victim).open(QIODevice::WriteOnly);
    // Links a folder under profiles to one outside the home, so that "profiles/linked/victim.txt"
    // looks like an inner path but is not.
    QFile::link(elsewhere.path(), home + QStringLiteral("/profiles/linked"));

    auto remove = [&](const QString& path) { return core.call("deleteFile", path.toStdString()); };
    EXPECT_EQ(remove(home + "/profiles/3.yaml")["data"], "");
    EXPECT_EQ(remove(home + "/scripts/8.js")["data"], "");
    // A folder is removed with all it holds, here proxies/x.yaml.
    EXPECT_EQ(remove(home + "/profiles/providers/3")["data"], "");
    EXPECT_FALSE(QFile::exists(home + "/profiles/3.yaml"));
    EXPECT_FALSE(QFile::exists(home + "/scripts/8.js"));
    EXPECT_FALSE(QFile::exists(home + "/profiles/providers/3"));
    EXPECT_EQ(remove(home + "/profiles/gone.yaml")["data"], "");  // already gone is fine

    // Refused are a file beside the two folders, a path that climbs out with "..", the folders
    // themselves with and without a trailing slash, a file outside the home, a file reached
    // through the link, and a relative path.
    for (const QString& path : {home + "/database.sqlite", home + "/profiles/../database.sqlite", home + "/profiles",
                                home + "/scripts/", victim, home + "/profiles/linked/victim.txt",
                                QStringLiteral("profiles/x.yaml")}) {
        const Json reply = remove(path);
        EXPECT_EQ(reply["code"], -1) << path.toStdString();
        EXPECT_NE(reply["data"], "") << path.toStdString();
    }
    EXPECT_TRUE(QFile::exists(home + "/database.sqlite"));
    EXPECT_TRUE(QFile::exists(victim));
    // The link itself is inside: it goes, what it points at stays.
    EXPECT_EQ(remove(home + "/profiles/linked")["data"], "");
    // isSymLink() looks at the link itself, whereas an exists() check would follow it to the
    // folder, which is still there.
    EXPECT_FALSE(QFileInfo(home + "/profiles/linked").isSymLink());
    EXPECT_TRUE(QFile::exists(victim));
}

TEST(CoreContract, ProvidersUpdateFromTheirAddressAndSideLoad) {
    TinyHttpServer http;
    // The header is untidy on purpose: a doubled semicolon, spaces around an equals sign, a value
    // that is no number and a word without a value. The usable fields must still be read.
    http.serve("/sub", "proxies:\n  - {name: s1, type: vmess, server: 127.0.0.1, port: 443}\n", 200,
               "subscription-userinfo: upload=1; download=2;; total = 3; expire=x; bogus\r\n");
    // Served with status 200, so the request succeeds and the content alone is wrong. The next
    // address fails already at the request.
    http.serve("/garbage", "this is: [not a provider\n");
    http.serve("/missing", "", 404);
    CoreHarness core;
    core.initialise();
    const std::string yaml = "proxy-providers:\n"
                             "  sub:\n    type: http\n    url: " + http.url("/sub").toStdString() +
                             "\n    path: profiles/providers/5/proxies/sub.yaml\n"
                             "  bad:\n    type: http\n    url: " + http.url("/garbage").toStdString() +
                             "\n    path: profiles/providers/5/proxies/bad.yaml\n"
                             "  gone:\n    type: http\n    url: " + http.url("/missing").toStdString() +
                             "\n    path: profiles/providers/5/proxies/gone.yaml\n"
                             "proxy-groups:\n  - {name: G, type: select, use: [sub, bad, gone]}\n";
    core.writeConfig(yaml);
    // "bad" has a file from the start, so setup can load it without asking its address, which
    // would return garbage.
    core.writeConfig("proxies:\n  - {name: old, type: ss, server: h, port: 1}\n",
                     QStringLiteral("profiles/providers/5/proxies/bad.yaml"));
    // The http provider that was never downloaded is fetched after the answer.
    EXPECT_EQ(core.callWith("setupConfig", {{"selected-map", Json::object()}, {"test-url", ""}})["data"], "");
    ASSERT_TRUE(core.waitForEvent("loaded", 2));
    // "bad" is reported first because its file was on disk, "sub" after its download. "gone" has
    // neither a file nor a working address and is not reported.
    EXPECT_EQ(core.eventsOf("loaded"), (std::vector<Json>{"bad", "sub"}));
    EXPECT_TRUE(QFile::exists(core.homeFile(QStringLiteral("profiles/providers/5/proxies/sub.yaml"))));
    // Members follow the order under use, not the order of loading: s1 from "sub" comes first
    // although "bad" was ready earlier. "gone" adds nothing and does not break the group.
    EXPECT_EQ(core.call("getProxies")["data"]["proxies"]["G"]["all"], Json({"s1", "old"}));
    const Json sub = decodeText(core.call("getExternalProvider", "sub"));
    EXPECT_EQ(sub["vehicle-type"], "HTTP");
    // expire=x is not a number and is left out, as is the bare word. The names that remain start
    // with a capital.
    EXPECT_EQ(sub["subscription-info"], Json({{"Upload", 1}, {"Download", 2}, {"Total", 3}}));

    // Without this the "loaded" events from setup would satisfy the wait below.
    core.clearEvents();
    EXPECT_EQ(core.call("updateExternalProvider", "sub")["data"], "");
    ASSERT_TRUE(core.waitForEvent("loaded"));
    EXPECT_EQ(core.eventsOf("loaded").front(), "sub");

    // A broken download or a failed request leaves the old file as it was.
    EXPECT_EQ(core.call("updateExternalProvider", "bad")["code"], -1);
    EXPECT_EQ(core.call("updateExternalProvider", "gone")["code"], -1);
    QFile bad(core.homeFile(QStringLiteral("profiles/providers/5/proxies/bad.yaml")));
    ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
    EXPECT_TRUE(bad.readAll().contains("old"));

    // Side-loading checks the text before it replaces the file.
    EXPECT_NE(core.callWith("sideLoadExternalProvider", {{"providerName", "bad"}, {"data", "proxies: 3"}})["data"], "");
    EXPECT_EQ(core.callWith("sideLoadExternalProvider",
                            {{"providerName", "bad"}, {"data", "proxies:\n  - {name: n, type: ss, server: h, port: 2}\n"}})
                  ["data"],
              "");
    // The accepted text takes effect at once: n replaces "old" in the group without a new setup.
    // The rejected text before it left no trace.
    EXPECT_EQ(core.call("getProxies")["data"]["proxies"]["G"]["all"], Json({"s1", "n"}));
    EXPECT_NE(core.callWith("sideLoadExternalProvider", {{"providerName", "nope"}, {"data", ""}})["data"], "");
}

TEST(CoreContract, GeoDataDownloadsFromTheConfiguredAddressIntoTheHome) {
    TinyHttpServer http;
    http.serve("/geoip.dat", "GEOBYTES");
    CoreHarness core;
    core.initialise();
    // Just the geoip address is given, so the ASN request below finds none. The setup that follows
    // makes the core take the address over.
    core.writeConfig("geox-url:\n  geoip: " + http.url("/geoip.dat").toStdString() + "\n");
    core.callWith("setupConfig", {{"selected-map", Json::object()}, {"test-url", ""}});
    // The type selects the address from the configuration, and the name is the file it is stored
    // under in the home.
    EXPECT_EQ(core.callWith("updateGeoData", {{"geo-type", "GEOIP"}, {"geo-name", "GEOIP.dat"}})["data"], "");
    QFile file(core.homeFile(QStringLiteral("GEOIP.dat")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "GEOBYTES");
    const Json missing = core.callWith("updateGeoData", {{"geo-type", "ASN"}, {"geo-name", "ASN.mmdb"}});
    EXPECT_EQ(missing["code"], -1);
    // The error names the section of the configuration that lacks the address.
    EXPECT_NE(missing["data"].get<std::string>().find("geox-url"), std::string::npos);
}

TEST(CoreProcess, CrashEndsTheProcessAbnormally) {
    CoreHarness core;
    core.initialise();
    // Sent raw because no reply will come; call() waits for one.
    core.sendRaw(R"({"method": "crash", "data": null, "id": "crash#1"})");
    ASSERT_TRUE(core.waitForExit());
    // CrashExit means that the process was ended abnormally. A normal exit with an error code
    // would fail here.
    EXPECT_EQ(core.process().exitStatus(), QProcess::CrashExit);
}

TEST(CoreProcess, ExitsWhenTheConnectionCloses) {
    CoreHarness core;
    ASSERT_TRUE(core.connected());
    core.closeConnection();
    ASSERT_TRUE(core.waitForExit());
    EXPECT_EQ(core.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(core.process().exitCode(), 0);
}

TEST(CoreProcess, AnOversizedFrameClosesWithAnErrorLine) {
    CoreHarness core;
    // No body follows these four bytes, so the core has to end on them alone without waiting for
    // more. The length is passed explicitly because they are raw bytes, not text.
    core.sendBytes(QByteArray("\x7f\xff\xff\xff", 4));
    ASSERT_TRUE(core.waitForExit());
    EXPECT_EQ(core.process().exitStatus(), QProcess::NormalExit);
    EXPECT_NE(core.process().exitCode(), 0);
    // The line arrives although startLog was never sent: this last error is reported regardless of
    // the switch.
    const auto lines = core.eventsOf("log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["LogLevel"], "error");
}

TEST(CoreProcess, WrongArgumentsOrAMissingPipeEndTheProcessWithAnError) {
    // The process is started directly, not through the harness, because these cases are about the
    // arguments themselves. The path is taken from the environment when it is set there, otherwise
    // from the one built in at compile time.
    const QString core = qEnvironmentVariableIsEmpty("TESSARIN_BIN_DIR")
                             ? QStringLiteral(TESSARIN_CORE_FALLBACK)
                             : qEnvironmentVariable("TESSARIN_BIN_DIR") + QStringLiteral("/tessarinCore");
    for (const QStringList& arguments : {QStringList{}, QStringList{"a", "b"}, QStringList{"/nonexistent/pipe"}}) {
        QProcess process;
        process.start(core, arguments);
        ASSERT_TRUE(process.waitForFinished(10000));
        // Bad arguments must lead to an orderly exit with an error code, not to a crash or a
        // process that keeps waiting.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(process.exitCode(), 0);
    }
}

}  // namespace
}  // namespace tessarin::test

namespace tessarin::test {
namespace {

TEST(CoreConfigParsing, ScalarsAreTypedAsTheCoreReadsThem) {
    CoreHarness core;
    core.writeConfig("a: 443\nb: '443'\nc: 0x1F\nd: ~\ne: 1.5\nf: yes\ng: true\nh: 99999999999999999999999\n"
                     "i: .inf\nj: \"\"\nk: -7\nl: 1e3\nm: 5e-324\nn: 18446744073709551615\no: +.5\np: 1e-400\n",
                     QStringLiteral("types.yaml"));
    // Not const: a missing key reads as null instead of indexing past the map.
    Json config = core.call("getConfig", core.homeFile(QStringLiteral("types.yaml")).toStdString())["data"];
    EXPECT_EQ(config["a"], 443);
    // Quotes make it text, even though the same digits without quotes are a number.
    EXPECT_EQ(config["b"], "443");
    EXPECT_EQ(config["c"], 31);
    EXPECT_TRUE(config["d"].is_null());
    EXPECT_EQ(config["e"], 1.5);
    // The bare word yes stays text; true is what becomes a boolean.
    EXPECT_EQ(config["f"], "yes");
    EXPECT_EQ(config["g"], true);
    // Too large for a 64-bit integer, so the digits are kept as text. Turning them into a
    // floating-point number would lose most of them.
    EXPECT_EQ(config["h"], "99999999999999999999999");
    // JSON has no way to write infinity as a number, so the text is kept.
    EXPECT_EQ(config["i"], ".inf");
    EXPECT_EQ(config["j"], "");
    EXPECT_EQ(config["k"], -7);
    EXPECT_EQ(config["l"], 1000.0);
    EXPECT_EQ(config["m"], 5e-324);  // subnormal, still a number
    // The largest unsigned 64-bit value still fits and stays an exact integer, so the parser
    // cannot stop at the signed range.
    EXPECT_EQ(config["n"], std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(config["o"], 0.5);
    EXPECT_EQ(config["p"], "1e-400");  // below the smallest number: kept as written
}

TEST(CoreConfigParsing, HostileFilesGiveErrorsAndTheCoreStaysUp) {
    CoreHarness core;
    // The first list holds ten items and each later one holds ten aliases of the list before it.
    // So b stands for 100 items, c for 1,000, and k, the eleventh, for 10 to the power of 11. The
    // text stays small, so the core must refuse it by what it would expand to, not by its size.
    std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    for (char c = 'b'; c <= 'k'; ++c)
        bomb += std::string(1, c) + ": &" + c + " [*" + char(c - 1) + ", *" + char(c - 1) + ", *" + char(c - 1) +
                ", *" + char(c - 1) + ", *" + char(c - 1) + ", *" + char(c - 1) + ", *" + char(c - 1) + ", *" +
                char(c - 1) + ", *" + char(c - 1) + ", *" + char(c - 1) + "]\n";
    // The binary case gives its length explicitly, because a string built from the literal alone
    // would end at the leading zero byte and be empty.
    const std::vector<std::pair<const char*, std::string>> files = {
        {"alias bomb", bomb},
        {"deep nesting", std::string(5000, '[') + std::string(5000, ']')},
        {"binary", std::string("\x00\xff\xfe\x01garbage", 12)},
        {"bad utf-8 names", "proxies:\n  - {name: \"\xc3\x28\", type: ss, server: h, port: 1}\n"},
        {"complex key", "? [a, b]\n: 1\n"},
    };
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name);
        core.writeConfig(text, QStringLiteral("hostile.yaml"));
        const std::string path = core.homeFile(QStringLiteral("hostile.yaml")).toStdString();
        // The alias bomb takes a while to refuse under the sanitizers.
        const Json validated = core.call("validateConfig", path, 60000);
        // For these files the answer has to be text, but which text is left open. What counts is
        // that both operations reply and the process is still running after each file.
        ASSERT_TRUE(validated.value("data", Json()).is_string());
        const Json parsed = core.call("getConfig", path, 60000);
        ASSERT_FALSE(parsed.empty());
        ASSERT_EQ(core.process().state(), QProcess::Running);
    }
    EXPECT_NE(core.call("validateConfig", core.home().toStdString()).value("data", Json()), "");  // a folder
}

}  // namespace
}  // namespace tessarin::test
