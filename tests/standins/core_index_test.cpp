#include "core_harness.h"
#include "support/test_support.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace tessarin::test {
namespace {

Json decoded(const Json& reply) {
    auto it = reply.find("data");
    if (it == reply.end() || !it->is_string()) return Json();
    return Json::parse(it->get<std::string>(), nullptr, false);
}

// Look-ups by name follow the configuration as providers change: a proxy a
// provider gains is found, one it loses is gone, and the configuration's own
// proxy wins over a provider's of the same name.
TEST(CoreLookups, FollowProviderUpdates) {
    QTcpServer open;
    ASSERT_TRUE(open.listen(QHostAddress::LocalHost, 0));
    const std::string port = std::to_string(open.serverPort());
    CoreHarness core;
    core.initialise();
    core.writeConfig("proxies:\n  - {name: same, type: socks5, server: 127.0.0.1, port: " + port + "}\n"
                     "proxy-providers:\n  extra:\n    type: file\n    path: profiles/providers/1/proxies/extra.yaml\n"
                     "proxy-groups:\n  - {name: G, type: select, proxies: [same], use: [extra]}\n");
    core.writeConfig("proxies:\n  - {name: old, type: socks5, server: 127.0.0.1, port: " + port + "}\n",
                     QStringLiteral("profiles/providers/1/proxies/extra.yaml"));
    ASSERT_EQ(core.callWith("setupConfig", {{"selected-map", Json::object()}, {"test-url", "http://127.0.0.1:9/"}})
                  .value("data", Json()),
              "");
    auto delayOf = [&](const std::string& name) {
        return decoded(core.callWith("asyncTestDelay", {{"proxy-name", name}, {"timeout", 5000}})).value("value", -2);
    };
    EXPECT_GT(delayOf("old"), 0);
    EXPECT_GT(delayOf("same"), 0);

    const std::string replaced = "proxies:\n  - {name: new, type: socks5, server: 127.0.0.1, port: " + port +
                                 "}\n  - {name: same, type: socks5, server: 127.0.0.1, port: 1}\n";
    ASSERT_EQ(core.callWith("sideLoadExternalProvider", {{"providerName", "extra"}, {"data", replaced}})
                  .value("data", Json()),
              "");
    EXPECT_GT(delayOf("new"), 0);
    EXPECT_EQ(delayOf("old"), -1);  // neither a proxy nor a group any more
    EXPECT_GT(delayOf("same"), 0);  // still the configuration's own, on the open port
    const Json proxies = core.call("getProxies").value("data", Json::object()).value("proxies", Json::object());
    EXPECT_EQ(proxies.value("G", Json::object()).value("all", Json()), Json({"same", "new"}));
    EXPECT_FALSE(proxies.contains("old"));
}

}  // namespace
}  // namespace tessarin::test
