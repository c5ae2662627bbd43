/*
 * Checks the configuration document's decoding and the pure functions that work on it: version
 * comparison, the update decision, latency limits and the rule for remote addresses. Decoding is
 * strict about some types and lenient about others, and separate tests pin down each side. No
 * service or network is involved, so the tests can run in any order.
 */
#include "accel/config/app_config.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using ConfigJson = nlohmann::json;

// Numbers in the domain list and the latency fields turn into text, and spaces in a latency value
// stay until it is evaluated. User agents are trimmed, and entries with a blank label or value, or
// that are not objects, are left out: two of five remain.
TEST(AppConfig, DecodesTheDocument) {
    const auto c = AppConfig::fromJson(ConfigJson::parse(R"({
        "domain": ["https://a.example.com", 7],
        "version": {"windows": "1.4.0", "macos": "2.0.0"},
        "minSupportedVersion": "1.0.0", "download": "https://d.example.com", "notes": "n",
        "imgbbApiKey": "k", "website": "w", "invitationWebsite": "i",
        "customerServiceType": "crisp", "customerServiceToken": "t",
        "latencyReductionPct": 30, "minLatencyThresholdMs": " 20 ",
        "crisp_id": "x", "logo": "y", "unknown": [1],
        "userAgents": [{"label": " Tessarin ", "value": " tessarin/1.0 "}, {"label": "  ", "value": "v"},
                       {"label": "l", "value": ""}, "text", {"label": 5, "value": true}]
    })"));
    EXPECT_EQ(c.domain, (std::vector<std::string>{"https://a.example.com", "7"}));
    EXPECT_EQ(c.version.windows, "1.4.0");
    EXPECT_EQ(c.latencyReductionPct, "30");
    EXPECT_EQ(c.minLatencyThresholdMs, " 20 ");
    EXPECT_EQ(c.userAgents, (std::vector<UserAgentOption>{{"Tessarin", "tessarin/1.0"}, {"5", "true"}}));

    const auto empty = AppConfig::fromJson(ConfigJson::object());
    EXPECT_TRUE(empty.domain.empty());
    EXPECT_EQ(empty.version.windows, "0.0.0");
    // Anything but a list gives no user agents instead of an error.
    EXPECT_TRUE(AppConfig::parseUserAgents(ConfigJson::object()).empty());
}

// A wrong type in these fields rejects the whole document, even under keys such as "logo".
TEST(AppConfig, TypeFailuresFailTheDecode) {
    for (const char* bad : {R"({"domain": "https://a"})", R"({"version": "1.0"})", R"({"version": {"windows": 1}})",
                            R"({"version": {"android": 2}})", R"({"notes": 3})", R"({"download": []})",
                            R"({"crisp_id": 1})", R"({"logo": {}})", R"([1])"}) {
        EXPECT_THROW((void)AppConfig::fromJson(ConfigJson::parse(bad)), AppConfigDecodeError) << bad;
    }
}

TEST(AppConfig, VersionsAndTheGate) {
    struct Case {
        const char* a;
        const char* b;
        int cmp;
    };
    // Three parts are compared as numbers, so 1.10.0 is above 1.9.9. Missing or unreadable parts
    // count as 0 and a fourth is ignored. Only a small "v" is skipped: "V1.0" reads as 0.0.0 and
    // so falls below 0.0.1.
    for (const auto& c : {Case{"v1.2", "1.2.0", 0}, Case{"1.2.3.9", "1.2.3", 0}, Case{"1.x.0", "1.0.0", 0},
                          Case{"1.10.0", "1.9.9", 1}, Case{"1.9.9", "1.10.0", -1}, Case{"", "0.0.0", 0},
                          Case{"V1.0", "0.0.1", -1}, Case{"2", "1.99.99", 1}}) {
        EXPECT_EQ(compareVersions(c.a, c.b), c.cmp) << c.a << " vs " << c.b;
    }
    AppConfig config;
    config.version.windows = "1.2.0";
    config.notes = "n";
    config.download = "https://d";
    EXPECT_EQ(checkVersion(config, "1.2.0"), (UpdateCheckResult{false, false, "1.2.0", "n", "https://d"}));
    EXPECT_EQ(checkVersion(config, "1.1.9"), (UpdateCheckResult{true, false, "1.2.0", "n", "https://d"}));
    // The minimum now lies above the offered version. 1.2.0 is the newest on offer, yet below
    // 1.2.1, so the update is both reported and forced.
    config.minSupportedVersion = "1.2.1";
    EXPECT_EQ(checkVersion(config, "1.2.0"), (UpdateCheckResult{true, true, "1.2.0", "n", "https://d"}));
}

TEST(AppConfig, LatencySettings) {
    // Accepts whole numbers from 0 to 100, both ends included, with spaces around them ignored.
    for (const char* ok : {"100", "0", " 42 "}) EXPECT_TRUE(latencyPercent(ok)) << ok;
    for (const char* bad : {"101", "-1", "50.5", "", "abc"}) EXPECT_FALSE(latencyPercent(bad)) << bad;
    EXPECT_EQ(latencyThreshold("0"), "0");
    // The accepted threshold is returned as trimmed text; a negative one gives no value.
    EXPECT_EQ(latencyThreshold(" 250 "), "250");
    EXPECT_FALSE(latencyThreshold("-5"));
}

TEST(AppConfig, AllowedRemoteUrls) {
    // Plain http passes for loopback hosts, while other hosts need https. Loopback does not excuse
    // another scheme, as the ftp case shows, and an address without a host is refused.
    for (const char* ok : {"https://panel.example.com", "https://panel.example.com/api/", "http://127.0.0.1:8080",
                           "http://[::1]:1/"})
        EXPECT_TRUE(isAllowedRemoteUrl(ok)) << ok;
    for (const char* bad : {"http://panel.example.com", "javascript:alert(1)", "file:///etc/passwd", "https://", "",
                            "ftp://127.0.0.1/"})
        EXPECT_FALSE(isAllowedRemoteUrl(bad)) << bad;
}

}  // namespace
}  // namespace tessarin
