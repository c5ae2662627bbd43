#include "core_harness.h"
#include "standins/core/redact.h"
#include "support/test_support.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace tessarin::test {
namespace {

// A port nothing listens on: taken, then given back.
quint16 unusedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

TEST(CoreRedaction, AddressesKeepOnlySchemeHostAndPort) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"download of https://sub.example/api/v1/client?token=SECRET failed",
         "download of https://sub.example failed"},
        {"http://user:SECRET@127.0.0.1:8080/p#SECRET", "http://127.0.0.1:8080"},
        {"at \"https://[::1]:443/x?k=SECRET\", then http://h:1/SECRET", "at \"https://[::1]:443\", then http://h:1"},
        {"a,b,https://h/x?a=1,b=SECRET)\nnext line", "a,b,https://h\nnext line"},
        {"no address here, only :// and 1://x", "no address here, only :// and 1://x"},
        {"ends with https://host?SECRET", "ends with https://host"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(core::redactUrls(text), expected) << text;
}

// A blank or a quote inside a known address is not its end: the whole
// address goes, in each form it is quoted in.
TEST(CoreRedaction, KnownAddressesAreCutWhereTheyReallyEnd) {
    const std::vector<std::string> known = {"https://h/sub?token=ab SECRET", "https://h/x?t=ab\"SECRET",
                                            "https://h/sub?token=ab%20SECRET"};
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Error transferring https://h/sub?token=ab SECRET - server replied: Not Found",
         "Error transferring https://h - server replied: Not Found"},
        {"at https://h/x?t=ab\"SECRET\", then", "at https://h\", then"},
        {"encoded https://h/sub?token=ab%20SECRET end", "encoded https://h end"},
        {"twice https://h/sub?token=ab SECRET and https://h/sub?token=ab SECRET", "twice https://h and https://h"},
        {"unknown https://other/p?k=1 2", "unknown https://other 2"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(core::redactUrls(text, known), expected) << text;
}

// A provider address carries its token in the path, the query or the user
// part; none of it may reach an answer, a log event or the core's output.
TEST(CoreRedaction, FailedDownloadsNameOnlyTheServer) {
    TinyHttpServer http;
    http.serve("/sub/SECRET1?token=SECRET2", "", 404);
    http.serve("/empty?token=SECRET3", "");
    const std::string refused = "http://127.0.0.1:" + std::to_string(unusedPort()) + "/x?token=SECRET4";
    const std::string base = http.url("").toStdString();
    CoreHarness core;
    core.initialise();
    core.call("startLog");
    core.writeConfig("log-level: debug\n"
                     "geox-url:\n  geoip: " + base + "/geo?token=SECRET5\n"
                     "proxy-providers:\n"
                     "  missing:\n    type: http\n    url: " + base + "/sub/SECRET1?token=SECRET2\n"
                     "    path: profiles/providers/1/proxies/missing.yaml\n"
                     "  empty:\n    type: http\n    url: " + base + "/empty?token=SECRET3\n"
                     "    path: profiles/providers/1/proxies/empty.yaml\n"
                     "  refused:\n    type: http\n    url: " + refused + "\n"
                     "    path: profiles/providers/1/proxies/refused.yaml\n"
                     "  userinfo:\n    type: http\n    url: http://me:SECRET6@127.0.0.1:" +
                     std::to_string(unusedPort()) + "/p\n"
                     "    path: profiles/providers/1/proxies/userinfo.yaml\n"
                     "  plain:\n    type: http\n    url: sub.example/SECRET7\n"
                     "    path: profiles/providers/1/proxies/plain.yaml\n"
                     "  spaced:\n    type: http\n    url: \"" + base + "/sub/SECRET8?token=SECRET9 SECRET10\\\"SECRET11\"\n"
                     "    path: profiles/providers/1/proxies/spaced.yaml\n"
                     "proxy-groups:\n  - {name: G, type: select, use: [missing, empty, refused, userinfo, plain, spaced]}\n");
    ASSERT_EQ(core.callWith("setupConfig", {{"selected-map", Json::object()}, {"test-url", ""}}).value("data", Json()), "");
    // The first fetch after set-up fails for every provider and says so in the log.
    ASSERT_TRUE(core.waitForEvent("log", 6, 30000));

    std::vector<Json> answers;
    for (const char* name : {"missing", "empty", "refused", "userinfo", "plain", "spaced"}) {
        const Json reply = core.call("updateExternalProvider", name, 30000);
        EXPECT_EQ(reply.value("code", 0), -1) << name;
        answers.push_back(reply);
    }
    // Qt's own text quotes the address with its blank and quote as they are.
    EXPECT_NE(answers[5].value("data", "").find("download of " + base + " failed"), std::string::npos)
        << answers[5].dump();
    answers.push_back(core.callWith("updateGeoData", {{"geo-type", "GEOIP"}, {"geo-name", "GEOIP.dat"}}, 30000));
    EXPECT_EQ(answers.back().value("code", 0), -1);

    const std::string said = Json(answers).dump() + Json(core.events()).dump();
    EXPECT_EQ(said.find("SECRET"), std::string::npos) << said;
    // The server is still named, so the user knows which download failed.
    EXPECT_NE(answers[0].value("data", "").find("download of " + base + " failed"), std::string::npos)
        << answers[0].dump();
    EXPECT_NE(answers[4].value("data", "").find("without a scheme"), std::string::npos) << answers[4].dump();
}

}  // namespace
}  // namespace tessarin::test
