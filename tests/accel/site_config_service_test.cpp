/*
 * Checks that the getters of SiteConfigService turn the held JSON into typed values, and that a
 * fetch replaces that JSON only when it succeeds. The table test plants JSON through setForTest()
 * and compares a snapshot of the getters with the expected one; the fetch tests ask a running
 * panel, a dead port or no address. The held configuration is shared by the whole process and
 * outlives a test, so both fixtures clear it in TearDown().
 */
#include "accel/api/site_config_service.h"
#include "panel_api_fixture.h"

#include <QTcpServer>

namespace tessarin {
namespace {

using test::PanelApiFixture;

// The field order is a contract: read() and the table rows fill this struct by position, and two
// swapped bools would still compile.
struct Flags {
    bool emailVerify;
    bool inviteForce;
    bool recaptcha;
    std::string siteKey;
    bool needRecaptcha;
    std::vector<std::string> whitelist;
    bool operator==(const Flags&) const = default;
};

Flags read() {
    return {SiteConfigService::isEmailVerify(),   SiteConfigService::isInviteForce(),
            SiteConfigService::isRecaptcha(),     SiteConfigService::recaptchaSiteKey(),
            SiteConfigService::needRecaptcha(),   SiteConfigService::emailWhitelist()};
}

// GoogleTest finds this through the namespace of Flags, so it must stay beside the struct. It
// prints only the length of the whitelist: two lists of equal length with different entries look
// the same in a failure message.
void PrintTo(const Flags& f, std::ostream* os) {
    *os << "verify=" << f.emailVerify << " invite=" << f.inviteForce << " captcha=" << f.recaptcha << " key=\""
        << f.siteKey << "\" need=" << f.needRecaptcha << " whitelist=" << f.whitelist.size();
}

class SiteConfigGetters : public ::testing::Test {
protected:
    void TearDown() override { SiteConfigService::setForTest(std::nullopt); }
};

// Only the number 1 switches a flag; verification stays on only while its
// key is missing or null; the whitelist is a list or nothing.
TEST_F(SiteConfigGetters, Table) {
    const Flags defaults{true, false, false, "", false, {}};
    struct Case {
        const char* name;
        // nullopt and an empty object read the same through the getters, but hasConfig() tells
        // them apart.
        std::optional<ApiJson> held;
        Flags expected;
    };
    // A key left out of a row falls back to its default, which is why "number 1.0" still expects
    // verification on. needRecaptcha takes both the switch and a non-empty key: 1 with "" gives
    // captcha on but not needed, and 2 with "k" gives neither. Entries of a mixed list become
    // text, so 5 reads as "5" and true as "true".
    const std::vector<Case> cases = {
        {"nothing held", std::nullopt, defaults},
        {"empty object", ApiJson::object(), defaults},
        {"null values", ApiJson{{"is_email_verify", nullptr}, {"is_invite_force", nullptr}, {"is_recaptcha", nullptr},
                                {"recaptcha_site_key", nullptr}, {"email_whitelist_suffix", nullptr}},
         defaults},
        {"number 1", ApiJson{{"is_email_verify", 1}, {"is_invite_force", 1}, {"is_recaptcha", 1},
                             {"recaptcha_site_key", "key-1"}, {"email_whitelist_suffix", {"a.test", "b.test"}}},
         {true, true, true, "key-1", true, {"a.test", "b.test"}}},
        {"number 1.0", ApiJson{{"is_invite_force", 1.0}, {"is_recaptcha", 1.0}}, {true, true, true, "", false, {}}},
        {"text \"1\"", ApiJson{{"is_email_verify", "1"}, {"is_invite_force", "1"}, {"is_recaptcha", "1"}},
         {false, false, false, "", false, {}}},
        {"true", ApiJson{{"is_email_verify", true}, {"is_invite_force", true}, {"is_recaptcha", true},
                         {"recaptcha_site_key", "k"}},
         {false, false, false, "k", false, {}}},
        {"number 0", ApiJson{{"is_email_verify", 0}, {"is_invite_force", 0}, {"is_recaptcha", 0}},
         {false, false, false, "", false, {}}},
        {"number 2", ApiJson{{"is_email_verify", 2}, {"is_recaptcha", 2}, {"recaptcha_site_key", "k"}},
         {false, false, false, "k", false, {}}},
        {"captcha without key", ApiJson{{"is_recaptcha", 1}, {"recaptcha_site_key", ""}},
         {true, false, true, "", false, {}}},
        {"whitelist not a list", ApiJson{{"email_whitelist_suffix", 0}}, defaults},
        {"whitelist text", ApiJson{{"email_whitelist_suffix", "a.test"}}, defaults},
        {"whitelist mixed", ApiJson{{"email_whitelist_suffix", ApiJson::array({"x.test", 5, true})}},
         {true, false, false, "", false, {"x.test", "5", "true"}}},
    };
    for (const Case& c : cases) {
        SiteConfigService::setForTest(c.held);
        EXPECT_EQ(SiteConfigService::hasConfig(), c.held.has_value()) << c.name;
        EXPECT_EQ(read(), c.expected) << c.name;
    }
}

class SiteConfigFetch : public PanelApiFixture {
protected:
    void TearDown() override {
        SiteConfigService::setForTest(std::nullopt);
        PanelApiFixture::TearDown();
    }
    // An empty base sets no domain at all, which is the case without a known address.
    void pointPanelAt(const std::string& base) {
        AppConfig config;
        if (!base.empty()) config.domain = {base};
        AppConfigService::resetForTest(config);
    }
};

// A fetch from the panel replaces what is held; a failed one, whether the
// panel cannot be reached or no address is known, keeps it.
TEST_F(SiteConfigFetch, SuccessReplacesAndFailureKeeps) {
    EXPECT_FALSE(SiteConfigService::hasConfig());
    // The planted value acts as a marker: the panel sends invite force off, so reading false after
    // the fetch proves that the old configuration is gone.
    SiteConfigService::setForTest(ApiJson{{"is_invite_force", 1}});
    ASSERT_TRUE(await(SiteConfigService::fetchConfig()));
    EXPECT_TRUE(SiteConfigService::hasConfig());
    EXPECT_FALSE(SiteConfigService::isInviteForce());  // the panel's settings, not the earlier ones
    EXPECT_TRUE(SiteConfigService::isEmailVerify());
    EXPECT_FALSE(SiteConfigService::needRecaptcha());
    // Taken after the good fetch, this snapshot is what both failures below must leave untouched.
    const Flags fetched = read();

    QTcpServer closed;  // a port nobody listens on any more
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    // The port has to be read before close(), since a closed server reports port 0.
    const std::string deadBase = "http://127.0.0.1:" + std::to_string(closed.serverPort());
    closed.close();

    for (const std::string& base : {deadBase, std::string()}) {
        pointPanelAt(base);
        EXPECT_FALSE(await(SiteConfigService::fetchConfig())) << base;
        EXPECT_TRUE(SiteConfigService::hasConfig()) << base;
        EXPECT_EQ(read(), fetched) << base;
    }
}

// The panel in its captcha mode with a domain list: the getters carry it.
TEST_F(SiteConfigFetch, CaptchaPanel) {
    panel::PanelOptions options;
    // A directory of its own keeps this second panel's data apart from the rest of the fixture's
    // data.
    options.dataDir = data.path().toStdString() + "/captcha";
    options.console = [](const std::string&) {};
    options.captcha = true;
    options.emailDomains = {"tessarin.test", "mail.test"};
    panel::PanelServer captchaPanel(options);
    // Port 0 lets the system pick a free one, so the address is asked for only after listening has
    // succeeded.
    ASSERT_NE(captchaPanel.listen(0), 0);
    pointPanelAt(captchaPanel.url().toStdString());
    ASSERT_TRUE(await(SiteConfigService::fetchConfig()));
    EXPECT_TRUE(SiteConfigService::needRecaptcha());
    EXPECT_FALSE(SiteConfigService::recaptchaSiteKey().empty());
    EXPECT_EQ(SiteConfigService::emailWhitelist(), (std::vector<std::string>{"tessarin.test", "mail.test"}));
}

TEST_F(SiteConfigFetch, WithoutAnyHeldAFailureLeavesDefaults) {
    pointPanelAt("");
    EXPECT_FALSE(await(SiteConfigService::fetchConfig()));
    // A failure must not leave an empty configuration behind; the getter below then answers from
    // its default.
    EXPECT_FALSE(SiteConfigService::hasConfig());
    EXPECT_TRUE(SiteConfigService::isEmailVerify());
}

}  // namespace
}  // namespace tessarin
