/*
 * Checks what the API log helpers let through: texts cut at 400 characters, secrets masked at any
 * depth of a JSON answer, and sensitive headers masked whatever the case of their names. The
 * summary tests call the apilog functions directly and compare exact strings. The last test
 * instead runs a real login and a gift card redemption against the fixture's server and searches
 * what was logged in between. It therefore needs the capture to start before the first request.
 */
#include "accel/api/api_log.h"
#include "accel/api/user_api.h"
#include "panel_api_fixture.h"

namespace tessarin {
namespace {

using test::PanelApiFixture;

// The limit is inclusive: 400 characters pass unchanged, while 401 are cut to 400 and followed by
// the full length.
TEST(ApiLogSummary, TruncatesPast400Characters) {
    EXPECT_EQ(apilog::truncate(std::string(400, 'a')), std::string(400, 'a'));
    EXPECT_EQ(apilog::truncate(std::string(401, 'a')), std::string(400, 'a') + "...(401 chars)");
    // Characters, not bytes: a multi-byte character is never cut in half.
    std::string wide;
    // This character takes three bytes in UTF-8, so the text is 1203 bytes but 401 characters. A
    // byte count would give another length in the suffix and cut far too early.
    for (int i = 0; i < 401; ++i) wide += "流";
    std::string kept;
    for (int i = 0; i < 400; ++i) kept += "流";
    EXPECT_EQ(apilog::truncate(wide), kept + "...(401 chars)");
    EXPECT_EQ(apilog::dataSummary(ApiJson(std::string(401, 'b'))), std::string(400, 'b') + "...(401 chars)");
}

// A long answer is summed up from what the limit shows and the length of
// the whole, masked as everywhere; the cut falls on a character, never in one.
TEST(ApiLogSummary, ALongListShowsItsStartAndTheWholeLength) {
    ApiJson orders = ApiJson::array();
    // Builds by hand the full text the summary would have without a limit, masking included, so
    // the expected cut can be taken from it.
    std::string whole = "[";
    for (int i = 0; i < 20'000; ++i) {
        orders.push_back({{"trade_no", "单" + std::to_string(i)}, {"email", "a@b.c"}});
        whole += (i ? ", " : "") + std::string("{trade_no: 单") + std::to_string(i) + ", email: a***@b.c}";
    }
    whole += "]";
    const std::string summary = apilog::dataSummary(orders);
    EXPECT_EQ(summary, apilog::truncate(whole));
    // The suffix counts characters, but size() counts bytes. Each of the 20,000 entries holds one
    // three-byte character, so two surplus bytes per entry are subtracted.
    EXPECT_TRUE(summary.ends_with("...(" + std::to_string(whole.size() - 2 * 20'000) + " chars)")) << summary;
}

TEST(ApiLogSummary, MasksSecretsAtEveryDepth) {
    struct Case {
        const char* name;
        const char* json;
        // The context turns on masking that key names alone do not decide: paymentAnswer for links
        // in a payment answer, ticketText for the words of a ticket.
        apilog::SummaryContext context;
        const char* expected;
    };
    // Tokens keep four characters and short ones none, while passwords and codes never show any.
    // Addresses keep scheme, host and port, and text that is no address becomes ***. The ticket
    // length counts characters after JSON decoding: 2 for the first word, 2 line breaks, 10 more
    // characters, a space, "IP", the wide colon and the 11 of the address make 29.
    const Case cases[] = {
        {"login answer, nested",
         R"({"status":"success","data":{"token":"0123456789abcdef0123","auth_data":"Bearer abcdefghijklmnopqrstuvwxyz","is_admin":0}})",
         {}, "{status: success, data: {token: 0123***, auth_data: Bear***, is_admin: 0}}"},
        {"short token shows nothing", R"({"token":"abc"})", {}, "{token: ***}"},
        {"credentials never show a character",
         R"({"email":"alice@example.com","password":"hunter2hunter2hunter2","email_code":"123456","giftcard":"GIFT-00ff00ff"})",
         {}, "{email: al***@example.com, password: ***, email_code: ***, giftcard: ***}"},
        {"lists of objects", R"([{"code":"INV12345","pv":3},{"Auth":"x"}])", {}, "[{code: ***, pv: 3}, {Auth: ***}]"},
        {"subscription addresses",
         R"({"subscribe_url":"https://sub.example.com:8443/api/v1/client/subscribe?token=s3cr3t","subscribe_list":["https://a.example.com/s/1","nonsense"]})",
         {}, "{subscribe_url: https://sub.example.com:8443/***, subscribe_list: [https://a.example.com/***, ***]}"},
        {"withdrawal account", R"({"withdraw_amount":100,"withdraw_account":"alipay-13800000000","withdraw_method":"支付宝"})",
         {}, "{withdraw_amount: 100, withdraw_account: ***, withdraw_method: 支付宝}"},
        {"payment answer as text", R"({"status":"success","data":"https://pay.example.com/pay/ORDER1?sign=abc"})",
         {.paymentAnswer = true}, "{status: success, data: https://pay.example.com/***}"},
        {"payment answer as object", R"({"data":{"url":"http://127.0.0.1:9/pay/X","payment_url":"https://p.example/x"}})",
         {.paymentAnswer = true}, "{data: {url: http://127.0.0.1:9/***, payment_url: https://p.example/***}}"},
        {"a ticket's words and its network block show their length only",
         R"({"subject":"无法连接","message":"描述\n\n创建工单时的公网出口 IP：203.0.113.9","level":0})",
         {.ticketText = true}, "{subject: 无法连接, message: <29 chars>, level: 0}"},
        {"ticket detail messages",
         R"({"status":"success","data":{"status":0,"message":[{"is_me":true,"message":"203.0.113.9"}]}})",
         {.ticketText = true}, "{status: success, data: {status: 0, message: [{is_me: true, message: <11 chars>}]}}"},
        {"null", "null", {}, "null"},
        {"flags under e-mail keys stay", R"({"is_email_verify":1})", {}, "{is_email_verify: 1}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(apilog::dataSummary(ApiJson::parse(c.json), c.context), c.expected);
    }
}

TEST(ApiLogSummary, HeadersMaskAuthorizationAndCookieInAnyCase) {
    // Names are matched without regard to case but printed as given. Authorization keeps its first
    // four characters; both cookie headers keep nothing.
    const QList<QPair<QByteArray, QByteArray>> headers = {
        {"content-type", "application/json"},
        {"AUTHORIZATION", "0123456789abcdefghijklmnop"},
        {"cOoKiE", "session=abcdefghijklmnopqrstuvwxyz"},
        {"Set-Cookie", "id=1"},
    };
    EXPECT_EQ(apilog::headersSummary(headers),
              "{content-type: application/json, AUTHORIZATION: 0123***, cOoKiE: ***, Set-Cookie: ***}");
    EXPECT_EQ(apilog::headersSummary({}), "{}");
}

class ApiLogLines : public PanelApiFixture {};

// Every secret that passes through a login and a redemption stays out of
// both logs: not even six characters of one in a row.
TEST_F(ApiLogLines, NoSecretInAnyLineOfALoginAndARedemption) {
    // Must exist before the login, or the lines of that request would be missed and the search
    // below would prove less.
    test::LogCapture logs;
    const ApiResponse login = await(UserApi::login(demoEmail(), demoPassword()));
    ASSERT_TRUE(login.success) << login.message.value_or("");
    const std::string token = AuthService::token().value_or("");
    const std::string auth = AuthService::authData().value_or("");
    // The search below works in pieces of six characters, so a secret shorter than six would yield
    // none and pass unexamined.
    ASSERT_GE(auth.size(), 12u);
    ASSERT_GE(token.size(), 12u);
    const std::string gift = server->store().seedFacts().giftCard;
    const ApiResponse redeemed =
        await(ApiClient::instance().postFormUrlEncoded("/user/redeemgiftcard", ApiJson{{"giftcard", gift}}));
    EXPECT_TRUE(redeemed.success) << redeemed.message.value_or("");

    // Joins the plain log lines with the lines of the structured records, so one search covers
    // both.
    std::vector<std::string> all = logs.lines();
    for (const auto& record : logs.records()) all.push_back(record.line);
    ASSERT_FALSE(all.empty());
    for (const std::string& secret : {demoPassword(), token, auth, gift}) {
        // Slides a six-character window over the secret; 12 characters give 7 pieces, at 0 to 6.
        // The four characters a mask may keep are too few to match. Adding to the index, rather
        // than subtracting from size(), keeps the unsigned arithmetic from wrapping on a short
        // secret.
        for (std::size_t at = 0; at + 6 <= secret.size(); ++at) {
            const std::string piece = secret.substr(at, 6);
            for (const auto& line : all) ASSERT_EQ(line.find(piece), std::string::npos) << piece << " in " << line;
        }
    }
    for (const auto& line : all) EXPECT_EQ(line.find(demoEmail()), std::string::npos) << line;
    EXPECT_TRUE(logs.containsLine("[AUTH][LOGIN] start baseUrl=" + server->url().toStdString() +
                                  " email=de***@tessarin.test hasAuthData=false"));
    for (const auto& line : all) EXPECT_EQ(line.find("passwordLength"), std::string::npos);
    EXPECT_TRUE(logs.containsLine("[API][REQ] POST " + server->url().toStdString() + "/passport/auth/login headers={"));
    EXPECT_TRUE(logs.containsLine("[API][RES] POST " + server->url().toStdString() + "/user/redeemgiftcard status=200"));
    bool diagnosticRes = false;
    // One matching record is enough, as the flag stays set once raised.
    for (const auto& record : logs.records())
        diagnosticRes |= record.category == "API" && record.message.starts_with("RES POST ") &&
                         record.message.find(" cost=") != std::string::npos;
    EXPECT_TRUE(diagnosticRes);
}

}  // namespace
}  // namespace tessarin
