/*
 * Runs the local panel server and checks that its real consumers can use what it serves. The
 * configuration goes through AppConfigService, the subscription goes through a running core, and
 * the remaining answers are read with the fixture's client. The deployment settings and
 * AppConfigService are shared by the whole process, so each test starts from a saved deployment
 * and puts it back at the end. Settings must be in place before a configuration is parsed, since
 * the key comes from them.
 */
#include "panel_fixture.h"

#include "accel/config/app_config_service.h"
#include "common/deployment.h"
#include "core_harness.h"
#include "support/test_support.h"

#include <QRegularExpression>

namespace tessarin::test {
namespace {

class PanelConfig : public PanelFixture {
protected:
    void SetUp() override {
        // Taken before a test can call setDeployment(), so that TearDown has the original to
        // restore.
        saved = deployment();
        start();
    }
    void TearDown() override {
        // Clears what the service holds before the old deployment returns, so the next test
        // inherits neither this panel's address nor its key.
        AppConfigService::resetForTest();
        setDeployment(saved);
    }
    Deployment saved;
    TempHome home;
    LogCapture logs;
};

TEST_F(PanelConfig, TheClientReadsTheConfigurationInAllFourFormsWithTheWrittenKey) {
    // What a local run of the client gets: the written file over the defaults.
    const Deployment local = parseDeployment("{}", server->deploymentJson(), "deployment.json");
    const std::string base = server->url().toStdString();
    EXPECT_EQ(local.appConfigUrls, std::vector<std::string>{base + "/web-config.json"});
    EXPECT_EQ(local.ipCheckUrls, std::vector<std::string>{base + "/ip/check"});
    EXPECT_EQ(local.ipLocationUrl, base + "/json");
    EXPECT_EQ(local.imageHost, base);
    EXPECT_EQ(local.captchaScriptHost, base);
    // From here on AppConfigService works with the key the panel wrote; without this call the
    // sealed answer could not be opened.
    setDeployment(local);

    // The plain form can be read without the service, so it serves as the reference that the notes
    // from each fetched form are compared with.
    const PanelJson plain = PanelJson::parse(client->get("/web-config.json?form=plain").body.toStdString());
    for (const char* key : {"domain", "version", "minSupportedVersion", "download", "notes", "imgbbApiKey", "website",
                            "invitationWebsite", "customerServiceType", "customerServiceToken", "latencyReductionPct",
                            "minLatencyThresholdMs", "userAgents", "crisp_id", "logo"})
        EXPECT_TRUE(plain.contains(key)) << key;

    // The empty entry asks without naming a form, as a client with the written address would; the
    // other four name one each.
    for (const char* form : {"", "?form=sealed", "?form=plain", "?form=base64", "?form=field"}) {
        // Each round starts afresh, so the getters below cannot pass on values left by the round
        // before.
        AppConfigService::resetForTest();
        // With a single address in the list, a success can only come from the form under test, for
        // example /web-config.json?form=base64.
        AppConfigService::setConfigUrls({local.appConfigUrls.front() + form});
        auto fetched = AppConfigService::fetchConfig();
        ASSERT_TRUE(waitFor(fetched, std::chrono::seconds(20))) << form;
        const std::optional<AppConfig> config = fetched.result();
        ASSERT_TRUE(config.has_value()) << form;
        EXPECT_EQ(config->domain, std::vector<std::string>{base}) << form;
        EXPECT_EQ(config->notes, plain["notes"]) << form;  // the field form's inner document won
        EXPECT_EQ(config->userAgents.size(), 2u);
        EXPECT_EQ(AppConfigService::latencyReductionPct(), "20");
        EXPECT_EQ(AppConfigService::minLatencyThresholdMs(), "30");
        EXPECT_TRUE(AppConfigService::hasCustomerService());
        // The domain race probed the panel itself.
        EXPECT_EQ(AppConfigService::selectedDomain(), base) << form;
    }
    // Unless asked otherwise the panel does not answer with a bare JSON object, and an unknown
    // form is refused with 422 instead of falling back to the default.
    EXPECT_NE(client->get("/web-config.json").body.left(1), "{");
    EXPECT_EQ(client->get("/web-config.json?form=other").status, 422);

    // Another key does not open it.
    Deployment wrong = local;
    // Only the private key differs from the settings that worked above, so a failure to parse must
    // come from the key.
    wrong.appConfigPrivateKey = "AQBPDPPGJosQGbeWIF8RUIWUAkTEOslSROadLV6rVfP=";
    setDeployment(wrong);
    // A wrong key has to surface as an exception, not as an empty or partly filled configuration.
    // The cast discards the result that is never expected.
    EXPECT_THROW((void)AppConfigService::parseConfig(client->get("/web-config.json").body.toStdString()),
                 std::exception);
}

TEST_F(PanelConfig, KeysAndAccountsSurviveARestart) {
    const std::string key = server->privateKey();
    signInAsDemo();
    // Creates something that is not part of the seed data, so finding it after the restart proves
    // that it was stored and not seeded again.
    const std::string tradeNo = client->postJson("/user/order/save", {{"period", "deposit"}, {"deposit_amount", 700}})
                                    .data()
                                    .get<std::string>();
    const std::string password = server->store().seedFacts().demoPassword;

    start();  // same data folder
    EXPECT_EQ(server->privateKey(), key);
    EXPECT_EQ(server->store().seedFacts().demoPassword, password);
    // Signing in again shows that the stored account still accepts its password, and gives the
    // requests below a signed-in user.
    signInAsDemo();
    EXPECT_EQ(client->get(QStringLiteral("/user/order/detail?trade_no=") + QString::fromStdString(tradeNo))
                  .data()["total_amount"],
              700);
    // Six seeded orders and the one saved above make 7. Had the restart seeded the orders again,
    // there would be 13.
    EXPECT_EQ(client->get("/user/order/fetch").data().size(), 7u);  // six seeded, nothing seeded twice
}

TEST_F(PanelConfig, OutsideServiceStandIns) {
    EXPECT_EQ(PanelJson::parse(client->get("/ip/check").body.toStdString())["ip"], "127.0.0.1");
    const PanelJson where = PanelJson::parse(client->get("/json").body.toStdString());
    EXPECT_EQ(where["data"]["ip"], "127.0.0.1");
    EXPECT_TRUE(where["data"]["location"].is_array());

    // These 16 bytes are no complete image. They only have to come back unchanged, and they
    // include values that text handling would damage.
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    // The delimiter lines must match the boundary named in the content type: "--XyZ" opens the
    // part and "--XyZ--" closes the body.
    const QByteArray multipart = "--XyZ\r\nContent-Disposition: form-data; name=\"image\"; filename=\"a.png\"\r\n"
                                 "Content-Type: image/png\r\n\r\n" + png + "\r\n--XyZ--\r\n";
    // The same body is sent twice and only the key in the query differs, so the 400 is due to the
    // key.
    const PanelReply refused = client->send("POST", server->url() + "/1/upload?key=wrong", multipart,
                                            "multipart/form-data; boundary=XyZ");
    EXPECT_EQ(refused.status, 400);
    const PanelReply uploaded = client->send("POST", server->url() + "/1/upload?key=tessarin-local-image-key", multipart,
                                             "multipart/form-data; boundary=XyZ");
    ASSERT_EQ(uploaded.status, 200) << uploaded.body.toStdString();
    const std::string link = uploaded.json["data"]["url"];
    // The address in the answer is fetched as it stands, so it has to be absolute and lead back to
    // the stored bytes.
    EXPECT_EQ(client->send("GET", QString::fromStdString(link), {}, {}).body, png);
}

// The subscription the panel serves: headers, mirrors, and a body the core
// accepts whose proxies are live loopback listeners (one is not).
TEST_F(PanelConfig, SubscriptionsPassTheCoreAndTheirProxiesAnswerDelayTests) {
    signInAsDemo();
    const PanelJson sub = client->get("/user/getSubscribe").data();
    const QString url = QString::fromStdString(sub["subscribe_url"].get<std::string>());
    const PanelReply download = client->send("GET", url, {}, {});
    ASSERT_EQ(download.status, 200);
    // The anchors demand exactly these four fields in this order with whole numbers, as in
    // "upload=1; download=2; total=3; expire=4".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^upload=\\d+; download=\\d+; total=\\d+; expire=\\d+$"))
                    .match(QString::fromUtf8(download.headers.at("subscription-userinfo")))
                    .hasMatch())
        << download.headers.at("subscription-userinfo").toStdString();
    EXPECT_TRUE(download.headers.at("content-disposition").contains("filename*=UTF-8''"));

    const auto& mirrors = sub["subscribe_list"];
    // The first two mirrors must deliver the same bytes as the main address, while the third is
    // expected to fail with 502, so a client can be tried against a broken mirror.
    EXPECT_EQ(client->send("GET", QString::fromStdString(mirrors[0].get<std::string>()), {}, {}).body, download.body);
    EXPECT_EQ(client->send("GET", QString::fromStdString(mirrors[1].get<std::string>()), {}, {}).body, download.body);
    EXPECT_EQ(client->send("GET", QString::fromStdString(mirrors[2].get<std::string>()), {}, {}).status, 502);
    EXPECT_EQ(client->send("GET", server->url() + "/sub/unknown", {}, {}).status, 404);
    // Appending "?size=3000" relies on the subscription address having no query of its own. A
    // normal body of 2,000 bytes would have to grow beyond 200,000 here.
    const PanelReply large = client->send("GET", url + "?size=3000", {}, {});
    EXPECT_GT(large.body.size(), 100 * download.body.size());

    CoreHarness core;
    ASSERT_TRUE(core.connected());
    core.initialise();
    // The large document gets its own file name, so it does not take the place of config.yaml,
    // which is written afterwards without naming a file.
    core.writeConfig(large.body.toStdString(), QStringLiteral("large.yaml"));
    EXPECT_EQ(core.call("validateConfig", core.homeFile(QStringLiteral("large.yaml")).toStdString(), 60000)["data"], "");
    core.writeConfig(download.body.toStdString());
    EXPECT_EQ(core.call("validateConfig", core.homeFile(QStringLiteral("config.yaml")).toStdString())["data"], "");
    // The delay tests below ask for proxies by name, so the core has to load the configuration
    // first.
    core.callWith("setupConfig", {{"selected-map", Json::object()}, {"test-url", "http://127.0.0.1:9/t"}});
    // The reply carries its result as JSON text inside a JSON field, which is why data is parsed a
    // second time: the text {"value":12} gives 12.
    const auto delay = [&](const std::string& name) {
        const Json reply = core.callWith("asyncTestDelay", {{"proxy-name", name}, {"timeout", 5000},
                                                            {"test-url", "http://127.0.0.1:9/t"}});
        return Json::parse(reply["data"].get<std::string>())["value"].get<std::int64_t>();
    };
    // A proxy that answers reports a delay of at least 1, and a failed test is told by a negative
    // value, which the last proxy has to give.
    EXPECT_GE(delay("香港 01"), 1);
    EXPECT_GE(delay("日本 02"), 1);
    EXPECT_LT(delay("美国 维护中"), 0);
}

}  // namespace
}  // namespace tessarin::test
