/*
 * Checks how a profile's raw configuration and the user's settings are merged into the
 * configuration the core receives. Tests fill a MakeRealProfileState from a JSON fixture or an
 * inline snippet, then call makeRealProfile directly or go through makeRealProfileTask, whose
 * future carries the YAML text and its MD5. Golden files pin whole outputs, while the other tests
 * look at single rules such as key order, the choice of DNS or the place of provider files. The
 * secret test installs a process-wide store and removes it when done.
 */
#include "core/config_generator.h"

#include "common/secret_store.h"

#include "common/text_ops.h"
#include "support/allocation_count.h"
#include "support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <string>

namespace tessarin {
namespace {

// The expected provider paths are written out against this folder and profile id 42, so changing
// either one breaks them.
constexpr const char* kProfilesPath = "/srv/profiles";

std::vector<Rule> rulesOf(const Json& lines) {
    std::vector<Rule> rules;
    for (const auto& line : lines) rules.push_back(Rule::parse(line.get<std::string>(), 1));
    return rules;
}

// rawConfig and settings are required, and a fixture without them throws instead of quietly
// testing defaults. The remaining entries are optional and leave their fields empty or off.
MakeRealProfileState stateFrom(const Json& input) {
    MakeRealProfileState state;
    state.profilesPath = kProfilesPath;
    state.profileId = 42;
    state.rawConfig = input.at("rawConfig");
    state.realPatchConfig = PatchClashConfig::fromJson(input.at("settings"));
    state.overrideDns = input.value("overrideDns", false);
    state.appendSystemDns = input.value("appendSystemDns", false);
    if (input.contains("rules")) state.rules = rulesOf(input["rules"]);
    if (input.contains("addedRules")) state.addedRules = rulesOf(input["addedRules"]);
    if (input.contains("proxyGroups"))
        for (const auto& group : input["proxyGroups"]) state.proxyGroups.push_back(fromJson<ProxyGroup>(group));
    state.defaultUA = input.value("defaultUA", "");
    state.externalControllerSecret.value = input.value("externalControllerSecret", "");
    return state;
}

MakeRealProfileState fixtureState(const std::string& name) {
    return stateFrom(Json::parse(test::readFixture(QString::fromStdString("generation/" + name + ".json")).toStdString()));
}

// Builds a state with default settings and calls the generator in place, so a GenerationError
// reaches the caller directly. The adjust callback runs last and can therefore override any field
// filled in before it.
Json generate(const Json& rawConfig, const std::function<void(MakeRealProfileState&)>& adjust = {}) {
    MakeRealProfileState state;
    state.profilesPath = kProfilesPath;
    state.profileId = 42;
    state.rawConfig = rawConfig;
    state.defaultUA = "ua";
    if (adjust) adjust(state);
    return makeRealProfile(state);
}

// The result says something about order only because Json keeps its keys in insertion order.
std::vector<std::string> keysOf(const Json& map) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.items()) keys.push_back(key);
    return keys;
}

// Each fixture exercises steps that change the output; the expected YAML is
// checked in and was reviewed by hand. Set TESSARIN_UPDATE_GOLDEN=1 to
// rewrite the expected files after a deliberate change.
class GoldenGenerationTest : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenGenerationTest, OutputIsByteIdenticalAndStable) {
    const std::string name = GetParam();
    auto first = makeRealProfileTask(fixtureState(name));
    ASSERT_TRUE(test::waitFor(first));
    // The fixture is loaded afresh, so the second run can share nothing with the first but the
    // input text; a difference would mean that the output depends on something else.
    auto second = makeRealProfileTask(fixtureState(name));
    ASSERT_TRUE(test::waitFor(second));
    const GeneratedConfig a = first.result();
    const GeneratedConfig b = second.result();
    EXPECT_EQ(a.a, b.a);
    EXPECT_EQ(a.b, b.b);
    EXPECT_EQ(a.b, StringExtension::toMd5(a.a));

    const QString expectedPath = test::fixturePath(QString::fromStdString("generation/" + name + ".yaml"));
    // In update mode the file is written and, as it goes out of scope, closed before the
    // comparison below reads it. That comparison then passes by construction, so such a run checks
    // only that the output is stable.
    if (qEnvironmentVariableIsSet("TESSARIN_UPDATE_GOLDEN")) {
        QFile out(expectedPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromStdString(a.a));
    }
    EXPECT_EQ(a.a, test::readFixture(QString::fromStdString("generation/" + name + ".yaml")).toStdString());
}

// Each name stands for a pair of files in the generation folder, a .json input and a .yaml result;
// a new entry needs both.
INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenGenerationTest,
                         ::testing::Values("minimal", "profile_dns", "override_dns", "added_rules", "custom"));

TEST(ConfigGeneratorTest, KeysKeepTheirPlaceAndNewOnesFollowTheSteps) {
    // The two keys of the profile stay in front, and the others are appended in the order in which
    // the steps set them. Reordering the steps therefore changes this list and the golden files.
    const Json out = generate(Json::parse(R"({"proxies": [], "rules": []})"));
    const std::vector<std::string> expected{
        "proxies", "rules", "external-controller", "external-ui", "interface-name", "external-ui-url",
        "tcp-concurrent", "unified-delay", "ipv6", "log-level", "port", "socks-port", "keep-alive-interval",
        "mixed-port", "redir-port", "tproxy-port", "find-process-mode", "allow-lan", "mode", "tun",
        "geodata-loader", "profile", "geox-url", "global-ua", "hosts", "dns"};
    EXPECT_EQ(keysOf(out), expected);
    EXPECT_EQ(keysOf(out["tun"]),
              (std::vector<std::string>{"enable", "device", "dns-hijack", "stack", "route-address", "auto-route"}));

    // Both keys exist in the profile, so their values are overwritten where they stand: port
    // becomes 8000 and mode takes the default setting "rule", but they remain first and second.
    const Json withPort = generate(Json::parse(R"({"port": 7890, "mode": "direct"})"),
                                   [](auto& s) { s.realPatchConfig.port = 8000; });
    EXPECT_EQ(keysOf(withPort).at(0), "port");
    EXPECT_EQ(keysOf(withPort).at(1), "mode");
    EXPECT_EQ(withPort["port"], 8000);
    EXPECT_EQ(withPort["mode"], "rule");
}

// A large profile's tree is taken over as it is: the map grown for the keys
// generation adds moves the proxy list rather than copying it.
TEST(ConfigGeneratorTest, TheProfilesTreeIsTakenOverNotCopied) {
    if (!test::kAllocationsCounted) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
    // Each name is too long for a string's built-in buffer and owns a heap block, so copying the
    // tree would cost at least 20,000 allocations. The limit checked below is a quarter of that,
    // 5,000.
    constexpr int kProxies = 20'000;
    Json raw{{"proxies", Json::array()}, {"rules", Json::array({"MATCH,DIRECT"})}};
    for (int i = 0; i < kProxies; ++i)
        raw["proxies"].push_back(Json{{"name", "node-" + std::to_string(i) + " with a name on the heap"}, {"type", "ss"}});
    // Full, so the keys added below do not fit.
    raw.get_ref<Json::object_t&>().shrink_to_fit();
    // Moving a list hands over its storage without moving the elements, so this address stays
    // valid through the moves. A copy would put the first name elsewhere.
    const std::string* firstName = &raw["proxies"][0]["name"].get_ref<const std::string&>();
    MakeRealProfileState state;
    state.profilesPath = kProfilesPath;
    state.profileId = 42;
    state.rawConfig = std::move(raw);

    // The counters are read right around the call, so building the input and the checks that
    // follow are not included.
    const test::AllocationCount before = test::allocationsHere;
    const Json generated = makeRealProfile(std::move(state));
    const test::AllocationCount after = test::allocationsHere;
    EXPECT_LT(after.allocations - before.allocations, std::uint64_t(kProxies / 4));
    ASSERT_EQ(generated.at("proxies").size(), std::size_t(kProxies));
    EXPECT_EQ(&generated.at("proxies")[0].at("name").get_ref<const std::string&>(), firstName);
    EXPECT_EQ(generated.at("rules"), Json::array({"MATCH,DIRECT"}));
}

TEST(ConfigGeneratorTest, DnsFollowsTheProfileAndTheSwitches) {
    const Json profileDns = Json::parse(R"({"enable": true, "nameserver": ["1.2.3.4"]})");
    struct Case {
        const char* name;
        Json dns;
        bool overrideDns;
        bool appendSystemDns;
        Json expectedNameservers;
    };
    // Default DNS settings equal those generate starts from, so the expected servers can be
    // derived and need no copy of the list here.
    const Dns user;
    Json userServers = Json(user.nameserver);
    Json userPlusSystem = userServers;
    userPlusSystem.push_back("system://");
    const std::vector<Case> cases{
        {"profile DNS on, no override", profileDns, false, false, Json::parse(R"(["1.2.3.4"])")},
        {"profile DNS on, append system", profileDns, false, true, Json::parse(R"(["1.2.3.4", "system://"])")},
        {"profile DNS on, override", profileDns, true, false, userServers},
        {"profile DNS off", Json::parse(R"({"enable": false})"), false, false, userPlusSystem},
        {"profile DNS absent, override", Json(), true, false, userPlusSystem},
        {"profile DNS absent, append adds nothing twice", Json(), false, true, userPlusSystem},
    };
    for (const auto& c : cases) {
        Json raw = Json::object();
        // A null in the table means that the profile has no dns key at all.
        if (!c.dns.is_null()) raw["dns"] = c.dns;
        const Json out = generate(raw, [&](auto& s) {
            s.overrideDns = c.overrideDns;
            s.appendSystemDns = c.appendSystemDns;
        });
        EXPECT_EQ(out["dns"]["nameserver"], c.expectedNameservers) << c.name;
        // The conversion to std::string is needed because comparing two char pointers would
        // compare addresses. This row also checks that the whole DNS map passes through untouched,
        // not just its servers.
        if (c.name == std::string("profile DNS on, no override")) {
            EXPECT_EQ(out["dns"], profileDns) << c.name;
        }
    }
    // A user's DNS that already lists system:// still gets it once more when
    // the profile's DNS is off.
    const Json twice = generate(Json::object(), [](auto& s) { s.realPatchConfig.dns.nameserver = {"system://"}; });
    EXPECT_EQ(twice["dns"]["nameserver"], Json::parse(R"(["system://", "system://"])"));
}

TEST(ConfigGeneratorTest, HostAndPolicyValuesSplitIntoListsOnlyForSeveralPieces) {
    const Json out = generate(Json::object(), [](auto& s) {
        s.realPatchConfig.hosts = {{"two", "1.1.1.1, 2.2.2.2"}, {"one", "3.3.3.3"}, {"semi", "4.4.4.4;"},
                                   {"spaced", " 5.5.5.5 "}, {"three", "a;b c"}};
    });
    EXPECT_EQ(out["hosts"]["two"], Json::parse(R"(["1.1.1.1", "2.2.2.2"])"));
    EXPECT_EQ(out["hosts"]["one"], "3.3.3.3");
    EXPECT_EQ(out["hosts"]["semi"], "4.4.4.4;");
    EXPECT_EQ(out["hosts"]["spaced"], " 5.5.5.5 ");
    EXPECT_EQ(out["hosts"]["three"], Json::parse(R"(["a", "b", "c"])"));
}

TEST(ConfigGeneratorTest, AddedRulesTakeTheProfilesFinalTarget) {
    struct Case {
        const char* name;
        Json profileRules;
        std::vector<std::string> added;
        Json expected;
    };
    // Added rules go in front of the profile's own. A target of MATCH, in either case of letters,
    // is replaced by the target of the profile's last MATCH line: "DOMAIN,x,match" with
    // "MATCH,Proxy" becomes "DOMAIN,x,Proxy". Other targets stay, and so does MATCH when the
    // profile has no such line.
    const std::vector<Case> cases{
        {"last MATCH target replaces match", Json::parse(R"(["DOMAIN,a,DIRECT", "MATCH,Proxy"])"),
         {"DOMAIN,x,match", "DOMAIN,y,DIRECT"},
         Json::parse(R"(["DOMAIN,x,Proxy", "DOMAIN,y,DIRECT", "DOMAIN,a,DIRECT", "MATCH,Proxy"])")},
        {"the last MATCH line wins", Json::parse(R"(["MATCH,First", "DOMAIN,a,DIRECT", "MATCH,Second"])"),
         {"DOMAIN,x,MATCH"}, Json::parse(R"(["DOMAIN,x,Second", "MATCH,First", "DOMAIN,a,DIRECT", "MATCH,Second"])")},
        {"no MATCH line keeps MATCH", Json::parse(R"(["DOMAIN,a,DIRECT"])"), {"DOMAIN,x,MATCH"},
         Json::parse(R"(["DOMAIN,x,MATCH", "DOMAIN,a,DIRECT"])")},
        {"no profile rules", Json(), {"DOMAIN,x,REJECT"}, Json::parse(R"(["DOMAIN,x,REJECT"])")},
        {"nothing added", Json::parse(R"(["MATCH,DIRECT"])"), {}, Json::parse(R"(["MATCH,DIRECT"])")},
    };
    for (const auto& c : cases) {
        Json raw = Json::object();
        // Null leaves the rules key out, so the added rules must create the list.
        if (!c.profileRules.is_null()) raw["rules"] = c.profileRules;
        const Json out = generate(raw, [&](auto& s) {
            for (const auto& line : c.added) s.addedRules.push_back(Rule::parse(line, 1));
        });
        EXPECT_EQ(out["rules"], c.expected) << c.name;
    }
}

TEST(ConfigGeneratorTest, ProviderPathsStayInsideTheProfilesFolder) {
    // A path outside this profile's provider folder is replaced by a name inside it: the MD5 of
    // the URL if there is one, otherwise the MD5 of the provider's own name. The "dotdot" entry
    // starts with the right folder but resolves to /srv/x, so comparing the raw beginning of a
    // path would not be enough. Folder 43 belongs to another profile and counts as outside too.
    const Json out = generate(Json::parse(R"({"proxy-providers": {
        "web": {"type": "http", "url": "https://a.example/p", "path": "/etc/cron.d/evil"},
        "noUrl": {"type": "http", "path": "providers/42/proxies/ok.yaml"},
        "inside": {"type": "file", "path": "/srv/profiles/providers/42/proxies/ok.yaml"},
        "dotdot": {"type": "file", "path": "/srv/profiles/providers/42/../../../x"},
        "otherProfile": {"type": "file", "path": "/srv/profiles/providers/43/proxies/x.yaml"},
        "noPath": {"type": "file"}
      }})"));
    const Json& p = out["proxy-providers"];
    const std::string base = "/srv/profiles/providers/42/proxies/";
    EXPECT_EQ(p["web"]["path"], base + StringExtension::toMd5("https://a.example/p"));
    EXPECT_EQ(p["noUrl"]["path"], base + StringExtension::toMd5("noUrl"));  // relative to the home: outside
    EXPECT_EQ(p["inside"]["path"], "/srv/profiles/providers/42/proxies/ok.yaml");
    EXPECT_EQ(p["dotdot"]["path"], base + StringExtension::toMd5("dotdot"));
    EXPECT_EQ(p["otherProfile"]["path"], base + StringExtension::toMd5("otherProfile"));
    // A provider without a path is left alone; none is invented for it.
    EXPECT_FALSE(p["noPath"].contains("path"));

    // Relative paths are resolved from the parent of the profiles folder, so this one means
    // /srv/profiles/providers/42/rules/mine.yaml and lies inside. It is kept in its relative
    // spelling.
    const Json relative = generate(Json::parse(
        R"({"rule-providers": {"r": {"type": "file", "path": "profiles/providers/42/rules/mine.yaml"}}})"));
    EXPECT_EQ(relative["rule-providers"]["r"]["path"], "profiles/providers/42/rules/mine.yaml");
}

TEST(ConfigGeneratorTest, ExternalControllerIsLoopbackWithASecret) {
    // With default settings the controller is closed: its address is written as empty text and no
    // secret key appears.
    const Json closed = generate(Json::object());
    EXPECT_EQ(closed["external-controller"], "");
    EXPECT_FALSE(closed.contains("secret"));

    const auto open = [](MakeRealProfileState& s) {
        s.realPatchConfig.externalController = ExternalControllerStatus::open;
    };
    // An open controller without a secret must stop generation and not yield a configuration that
    // anyone on the machine could control.
    EXPECT_THROW((void)generate(Json::object(), open), GenerationError);
    // The profile asks for all interfaces and an empty secret; the settings win on both, so
    // neither value survives.
    const Json out = generate(Json::parse(R"({"external-controller": "0.0.0.0:9090", "secret": ""})"), [&](auto& s) {
        open(s);
        s.externalControllerSecret.value = "s3cret";
    });
    EXPECT_EQ(out["external-controller"], "127.0.0.1:9090");
    EXPECT_EQ(out["secret"], "s3cret");

    const std::string a = makeControllerSecret();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, makeControllerSecret());
    MakeRealProfileState state;
    state.externalControllerSecret.value = a;
    // The printed form of a state must leave the secret out.
    EXPECT_EQ(toString(state).find(a), std::string::npos);
}

TEST(ConfigGeneratorTest, ControllerSecretIsMadeOnceKeptSealedAndGivenToGeneration) {
    test::TempHome home;
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // With the keychain out of reach the key goes into a file in the temporary home, which is what
    // lets a second store over the same folder open the value later.
    installSecretStore(SecretStore::open(SecretStore::Options{.homeDir = home.appPath().homeDirPath(), .keychain = {}}));
    Config config;
    EXPECT_EQ(controllerAccess(config), ControllerAccess{});  // closed: nothing to show
    config.patchClashConfig.externalController = ExternalControllerStatus::open;

    bool made = false;
    // The returned configuration carries the secret, and the flag tells whether it was newly made
    // and so still has to be saved.
    const Config first = withControllerSecret(config, &made);
    EXPECT_TRUE(made);
    const std::string secret = first.externalControllerSecret.value;
    EXPECT_EQ(secret.size(), 32u);
    // A second apply keeps it.
    EXPECT_EQ(withControllerSecret(first, &made).externalControllerSecret.value, secret);
    // The flag was true before this call, so this also shows that it is written when nothing new
    // was made.
    EXPECT_FALSE(made);

    // Stored sealed; a restart (a new store over the same home) opens it again.
    const std::string stored = first.toJson().dump();
    EXPECT_EQ(stored.find(secret), std::string::npos);
    // An empty secret is left out of the stored form altogether.
    EXPECT_EQ(Config{}.toJson().contains("externalControllerSecret"), false);
    installSecretStore(SecretStore::open(SecretStore::Options{.homeDir = home.appPath().homeDirPath(), .keychain = {}}));
    // The store has to be installed before this line, since the sealed text is opened through it.
    // The flag staying false shows that the old secret was recovered and not replaced.
    const Config restarted = withControllerSecret(Config::fromJson(Json::parse(stored)), &made);
    EXPECT_FALSE(made);
    EXPECT_EQ(restarted.externalControllerSecret.value, secret);
    EXPECT_EQ(controllerAccess(restarted), (ControllerAccess{"127.0.0.1:9090", secret}));

    MakeRealProfileState state;
    state.realPatchConfig = restarted.patchClashConfig;
    state.externalControllerSecret = restarted.externalControllerSecret;
    const Json generated = makeRealProfile(state);
    EXPECT_EQ(generated["external-controller"], "127.0.0.1:9090");
    EXPECT_EQ(generated["secret"], secret);

    // Sealed under a key this machine lost: a new secret, never none.
    installSecretStore(SecretStore::withKey(QByteArray(32, 'z')));
    // The 'z' key cannot open the stored text, so the configuration counts as having no secret and
    // a fresh one is made.
    const Config renewed = withControllerSecret(Config::fromJson(Json::parse(stored)), &made);
    EXPECT_TRUE(made);
    EXPECT_EQ(renewed.externalControllerSecret.value.size(), 32u);
    EXPECT_NE(renewed.externalControllerSecret.value, secret);
    // The installed store is shared by the whole process; without this, later tests would work
    // with the 'z' key.
    installSecretStore(nullptr);
}

TEST(ConfigGeneratorTest, UnexpectedShapesFailTheJob) {
    // Each snippet gives one section the wrong JSON type, or a rule line that is not text, so a
    // failure can be traced to that section by the printed snippet.
    for (const char* raw : {R"({"tun": []})", R"({"dns": "on"})", R"({"hosts": [1]})", R"({"profile": true})",
                            R"({"proxy-providers": {"p": "x"}})", R"({"rule-providers": []})",
                            R"({"rules": ["MATCH,DIRECT", 5]})", R"({"rules": "MATCH,DIRECT"})"}) {
        // The state is built in the test before the task starts, so a typing error in a snippet
        // throws here and cannot pass for a GenerationError.
        auto future = makeRealProfileTask([&] {
            MakeRealProfileState s;
            s.rawConfig = Json::parse(raw);
            return s;
        }());
        ASSERT_TRUE(test::waitFor(future));
        // The task keeps the exception in its future; it surfaces only when the result is asked
        // for.
        EXPECT_THROW((void)future.result(), GenerationError) << raw;
    }
    EXPECT_THROW((void)generate(Json::parse(R"({"dns": {"enable": true, "nameserver": [1]}})"),
                                [](auto& s) { s.appendSystemDns = true; }),
                 GenerationError);
    // A broken profile line is only read while looking for the final target.
    EXPECT_THROW((void)generate(Json::parse(R"({"rules": ["MATCH"]})"),
                                [](auto& s) { s.addedRules.push_back(Rule::parse("DOMAIN,x,MATCH", 1)); }),
                 GenerationError);
}

TEST(ConfigGeneratorTest, CallersInputIsNotChanged) {
    MakeRealProfileState state = fixtureState("profile_dns");
    const MakeRealProfileState before = state;
    // The state is passed as an lvalue, so the task has to work on a copy. Comparing only after
    // the wait matters, as an earlier look could miss a change made while the task was still
    // running.
    auto future = makeRealProfileTask(state);
    ASSERT_TRUE(test::waitFor(future));
    EXPECT_EQ(state, before);
}

}  // namespace
}  // namespace tessarin
