/*
 * Follows whole journeys through an in-process panel: ordering and paying, registering and
 * resetting a password, sign-up under restrictions, and the server's own request log and scripted
 * answers. The payment helper takes an order from saving to its paid status, and its caller then
 * reads the account again to see the effect. Email codes come from the lines the server prints, so
 * a code has to be requested before it can be looked up. Later steps often rely on the plan, login
 * or code left by earlier ones.
 */
#include "panel_fixture.h"

#include <QFile>
#include <QNetworkProxy>
#include <QNetworkReply>

#include "support/test_support.h"

#include <functional>

namespace tessarin::test {
namespace {

// The LL suffix makes the product 64-bit; 300 of these are 322122547200, far beyond 32 bits.
constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;

// There is no SetUp, so each test calls start() itself and can pass options, which the server
// takes when it is built.
class PanelFlows : public PanelFixture {};

// Saves an order, checks it out to its pay page and pays it there, as a
// user would; returns the trade number.
std::string payThroughThePage(PanelClient& client, const QString& base, const PanelJson& order,
                              std::int64_t expectedTotal) {
    // The checks here are EXPECT because ASSERT cannot be used in a function that returns a value.
    // A refused save therefore returns an empty trade number by hand.
    const PanelReply saved = client.postJson("/user/order/save", order);
    EXPECT_TRUE(saved.ok()) << saved.body.toStdString();
    if (!saved.ok()) return {};
    const std::string tradeNo = saved.data().get<std::string>();
    const PanelReply checkout = client.postForm("/user/order/checkout", "trade_no=" + QByteArray::fromStdString(tradeNo) +
                                                                            "&method=1");
    EXPECT_TRUE(checkout.ok()) << checkout.body.toStdString();
    const std::string payUrl = checkout.data().get<std::string>();
    EXPECT_EQ(payUrl, (base + "/pay/").toStdString() + tradeNo);
    const QString check = QStringLiteral("/user/order/check?trade_no=") + QString::fromStdString(tradeNo);
    // Checkout alone does not pay: the order still reports 0 here and 3 after the post below.
    EXPECT_EQ(client.get(check).data(), 0);

    // The pay address is absolute, so it goes through send(); get() would put the base in front a
    // second time.
    const PanelReply page = client.send("GET", QString::fromStdString(payUrl), {}, {});
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("确认支付"));
    // Opening the page asks for confirmation, and a post to the same address makes the payment.
    const PanelReply paid = client.send("POST", QString::fromStdString(payUrl), {}, "application/x-www-form-urlencoded");
    EXPECT_TRUE(paid.body.contains("支付成功")) << paid.body.toStdString();

    EXPECT_EQ(client.get(check).data(), 3);
    const PanelJson detail = client.get(QStringLiteral("/user/order/detail?trade_no=") + QString::fromStdString(tradeNo)).data();
    EXPECT_EQ(detail["status"], 3);
    // Totals are whole numbers with the discount already taken off. The amount coupon gives 39999
    // - 500 = 39499; the percentage one gives 3999 * 80 / 100 = 3199, with the fraction dropped.
    EXPECT_EQ(detail["total_amount"], expectedTotal);
    return tradeNo;
}

TEST_F(PanelFlows, PayingThroughThePageAppliesThePlanCreditsTheDepositOrResetsTheTraffic) {
    start();
    signInAsDemo();
    const auto& facts = server->store().seedFacts();
    // Both lambdas return a fresh copy from the server, so a value read before a payment can be
    // compared with one read after it.
    const auto usage = [&] { return client->get("/user/getSubscribe").data(); };
    const auto balance = [&] { return client->get("/user/info").data()["balance"].get<std::int64_t>(); };

    // A plan with an amount coupon: the plan, its traffic and a clean meter.
    const PanelJson coupon = client->postJson("/user/coupon/check", {{"code", facts.amountCoupon}, {"plan_id", 3}}).data();
    // Type 1 takes a fixed amount off, and this value is what the expected total below subtracts.
    EXPECT_EQ(coupon["type"], 1);
    EXPECT_EQ(coupon["value"], 500);
    EXPECT_TRUE(coupon.contains("name"));
    payThroughThePage(*client, server->url(),
                      {{"plan_id", 3}, {"period", "year_price"}, {"coupon_code", facts.amountCoupon}}, 39999 - 500);
    EXPECT_EQ(usage()["plan_id"], 3);
    EXPECT_EQ(usage()["plan"]["name"], "高级套餐");
    EXPECT_EQ(usage()["transfer_enable"], 300 * kGiB);
    EXPECT_EQ(usage()["u"], 0);

    // A percentage coupon.
    payThroughThePage(*client, server->url(),
                      {{"plan_id", 3}, {"period", "month_price"}, {"coupon_code", facts.percentCoupon}}, 3999 * 80 / 100);

    // A deposit, paid once even when the page is posted again.
    const std::int64_t before = balance();
    // The trade number is kept so that the same order can be paid again below.
    const std::string deposit =
        payThroughThePage(*client, server->url(), {{"period", "deposit"}, {"deposit_amount", 2000}, {"plan_id", 0}}, 2000);
    EXPECT_EQ(balance(), before + 2000);
    // The answer to the second post is ignored; what counts is that the balance stays the same.
    client->send("POST", server->url() + "/pay/" + QString::fromStdString(deposit), {}, {});
    EXPECT_EQ(balance(), before + 2000);

    // A traffic reset of the current plan.
    server->store().payOrder(deposit);  // paying twice in the store changes nothing either
    ASSERT_TRUE(client->get("/user/getSubscribe").ok());
    // The reset is accepted for plan 3 because the orders above moved the account onto it.
    payThroughThePage(*client, server->url(), {{"plan_id", 3}, {"period", "reset_price"}}, 1999);
    EXPECT_EQ(usage()["d"], 0);
    EXPECT_EQ(usage()["plan_id"], 3);

    // A cancelled order cannot be paid.
    const std::string cancelled = client->postJson("/user/order/save", {{"plan_id", 2}, {"period", "month_price"}})
                                      .data()
                                      .get<std::string>();
    ASSERT_TRUE(client->postJson("/user/order/cancel", {{"trade_no", cancelled}}).ok());
    // 2 is the cancelled status, and checkout then refuses the order before any pay page is
    // offered.
    EXPECT_EQ(client->get(QStringLiteral("/user/order/check?trade_no=") + QString::fromStdString(cancelled)).data(), 2);
    EXPECT_EQ(client->postForm("/user/order/checkout", "trade_no=" + QByteArray::fromStdString(cancelled) + "&method=1")
                  .status,
              422);
    // An unknown trade number gets a page that says so.
    EXPECT_EQ(client->send("GET", server->url() + "/pay/%3Cb%3E", {}, {}).status, 404);
}

TEST_F(PanelFlows, RegistrationWithThePrintedCodeGivesATrialAndAPasswordResetWorks) {
    start();
    const std::string email = "new@example.test";
    ASSERT_TRUE(client->postJson("/passport/comm/sendEmailVerify", {{"email", email}}).ok());
    // Read from the server's printed line, as a user would read it from the mail.
    const std::string code = codeFor(email);
    ASSERT_EQ(code.size(), 6u);
    // A wrong code is refused without using up the real one, which still works in the next
    // request.
    EXPECT_EQ(client->postJson("/passport/auth/register", {{"email", email}, {"password", "secret-pass"},
                                                           {"email_code", "000000"}}).status,
              422);
    const PanelReply registered = client->postJson(
        "/passport/auth/register", {{"email", email}, {"password", "secret-pass"}, {"email_code", code}});
    ASSERT_TRUE(registered.ok()) << registered.body.toStdString();
    EXPECT_TRUE(registered.data()["token"].is_string());
    // auth_data is the complete Authorization value; from here on the client acts as the new
    // account.
    client->setAuthorization(QByteArray::fromStdString(registered.data()["auth_data"].get<std::string>()));
    EXPECT_TRUE(client->get("/user/checkLogin").ok());
    EXPECT_EQ(client->get("/user/getSubscribe").data()["plan"]["name"], "试用套餐");
    // The code was used up; the address is taken.
    EXPECT_EQ(client->postJson("/passport/auth/register", {{"email", email}, {"password", "secret-pass"},
                                                           {"email_code", code}}).status,
              422);
    // Without a scene the request is for a sign-up, so a registered address is refused; the
    // forget_password scene below accepts it.
    EXPECT_EQ(client->postJson("/passport/comm/sendEmailVerify", {{"email", email}}).status, 422);

    ASSERT_TRUE(client->postJson("/passport/comm/sendEmailVerify", {{"email", email}, {"scene", "forget_password"}}).ok());
    // Two codes have now been printed for this address, and codeFor() searches from the end, so it
    // finds the newer one.
    ASSERT_TRUE(client->postJson("/passport/auth/forget",
                                 {{"email", email}, {"password", "another-pass"}, {"email_code", codeFor(email)}})
                    .ok());
    EXPECT_FALSE(client->login(email, "secret-pass"));
    EXPECT_TRUE(client->login(email, "another-pass"));

    // Passwords are stored as salted hashes only.
    QFile file(dir.filePath(QStringLiteral("panel.sqlite")));
    // The file must really open, since empty bytes would let the checks for absent passwords pass.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains("another-pass"));
    EXPECT_FALSE(bytes.contains(QByteArray::fromStdString(server->store().seedFacts().demoPassword)));
    // Finding the hash prefix shows that the bytes read do include the stored credentials.
    EXPECT_TRUE(bytes.contains("pbkdf2$"));
    EXPECT_TRUE(panel::verifyPassword("x", panel::hashPassword("x")));
    // The salt makes two hashes of one password differ, so passwords can only be compared through
    // verifyPassword.
    EXPECT_NE(panel::hashPassword("x"), panel::hashPassword("x"));
    // Masking leaves just the two read bits, and both have to be clear.
    EXPECT_EQ(QFile(dir.filePath("demo-password.txt")).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
}

TEST_F(PanelFlows, SignUpSwitchesCaptchaInvitationAndDomains) {
    panel::PanelOptions options;
    options.captcha = true;
    options.inviteForce = true;
    options.emailDomains = {"allowed.test"};
    // The options must be complete before this call, because the server is built from them.
    start(options);
    const PanelJson site = client->get("/guest/comm/config").data();
    EXPECT_EQ(site["is_recaptcha"], 1);
    EXPECT_FALSE(site["recaptcha_site_key"].get<std::string>().empty());
    EXPECT_EQ(site["is_invite_force"], 1);
    EXPECT_EQ(site["email_whitelist_suffix"], PanelJson::array({"allowed.test"}));

    const PanelReply script = client->get("/recaptcha/api.js?render=explicit");
    EXPECT_EQ(script.status, 200);
    EXPECT_TRUE(script.body.contains("grecaptcha") && script.body.contains(server->url().toUtf8()));
    // Each call fetches a new token, needed because a token is accepted once. send() stores header
    // names in lower case, hence the spelling of the lookup; at() throws if the header is absent.
    const auto token = [&] {
        const PanelReply answer = client->send("POST", server->url() + "/recaptcha/api/token", {}, {});
        EXPECT_EQ(answer.headers.at("access-control-allow-origin"), "*");
        return answer.body.toStdString();
    };

    const std::string email = "someone@allowed.test";
    // Both a missing token and an invented one are refused.
    EXPECT_EQ(client->postJson("/passport/comm/sendEmailVerify", {{"email", email}}).status, 422);
    EXPECT_EQ(client->postJson("/passport/comm/sendEmailVerify", {{"email", email}, {"recaptcha_data", "made-up"}}).status,
              422);
    const std::string first = token();
    ASSERT_TRUE(client->postJson("/passport/comm/sendEmailVerify", {{"email", email}, {"recaptcha_data", first}}).ok());
    EXPECT_EQ(client->postJson("/passport/comm/sendEmailVerify", {{"email", email}, {"recaptcha_data", first}}).status,
              422);  // one use only
    // A fresh token is used so that the address's domain is the only reason left for the refusal.
    EXPECT_EQ(client->postJson("/passport/comm/sendEmailVerify",
                               {{"email", "someone@elsewhere.test"}, {"recaptcha_data", token()}}).status,
              422);

    const std::string code = codeFor(email);
    PanelJson body = {{"email", email}, {"password", "secret-pass"}, {"email_code", code}, {"recaptcha_data", token()}};
    EXPECT_EQ(client->postJson("/passport/auth/register", body).status, 422);  // no invitation
    // The demo account supplies the invitation. Its login carries no captcha token and works even
    // with the captcha switched on.
    signInAsDemo();
    const std::string invite = client->get("/user/invite/fetch").data()["codes"][0]["code"];
    body["invite_code"] = invite;
    // The refused attempt above was given the previous token, so a new one is sent; the email code
    // is kept and still works.
    body["recaptcha_data"] = token();
    ASSERT_TRUE(client->postJson("/passport/auth/register", body).ok());
    signInAsDemo();
    // The first stat counts the account that has just registered with the demo user's invitation.
    EXPECT_EQ(client->get("/user/invite/fetch").data()["stat"][0], 1);
}

TEST_F(PanelFlows, TheRequestLogAndScriptedRoutes) {
    start();
    signInAsDemo();
    // Drops the login request, so the two requests below are at index 0 and 1.
    server->clearRequests();
    client->postForm("/user/order/checkout", "trade_no=a%20b&method=1");
    client->get("/user/order/detail?trade_no=a%20b");
    ASSERT_EQ(server->requests().size(), 2u);
    const panel::LoggedRequest& form = server->requests()[0];
    EXPECT_EQ(form.method, "POST");
    EXPECT_EQ(form.path, "/user/order/checkout");
    EXPECT_EQ(form.contentType, "application/x-www-form-urlencoded");
    // The log keeps the raw text: %20 stays encoded in the body here and in the query below.
    EXPECT_EQ(form.body, "trade_no=a%20b&method=1");
    EXPECT_TRUE(form.authorization.startsWith("Bearer "));
    EXPECT_EQ(server->requests()[1].method, "GET");
    EXPECT_EQ(server->requests()[1].query, "trade_no=a%20b");

    // A whole answer, then only a status over the route's own answer.
    panel::RouteScript broken;
    broken.status = 500;
    broken.body = "oops";
    broken.contentType = "text/plain";
    server->script("/user/info", broken);
    const PanelReply scripted = client->get("/user/info");
    EXPECT_EQ(scripted.status, 500);
    EXPECT_EQ(scripted.body, "oops");
    panel::RouteScript statusOnly;
    statusOnly.status = 503;
    // With no body set, the route still produces its own answer and only the status changes, so
    // the three plans arrive with a 503.
    server->script("/user/plan/fetch", statusOnly);
    const PanelReply restated = client->get("/user/plan/fetch");
    EXPECT_EQ(restated.status, 503);
    EXPECT_EQ(restated.json["data"].size(), 3u);
    // A script stays in force for its path until it is removed or replaced.
    server->unscript("/user/info");
    EXPECT_TRUE(client->get("/user/info").ok());

    // A held answer leaves only when released; a delayed one arrives.
    panel::RouteScript hold;
    hold.hold = true;
    server->script("/guest/comm/config", hold);
    // PanelClient waits for each answer to finish, which a held one does not do, so the request is
    // made directly.
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    std::unique_ptr<QNetworkReply> held(manager.get(QNetworkRequest(QUrl(server->url() + "/guest/comm/config"))));
    ASSERT_TRUE(waitUntil([&] { return server->heldCount("/guest/comm/config") == 1; }));
    // Gives an answer sent too early the chance to arrive before the check that none has.
    QCoreApplication::processEvents();
    EXPECT_FALSE(held->isFinished());
    server->releaseHeld("/guest/comm/config");
    ASSERT_TRUE(waitUntil([&] { return held->isFinished(); }));
    EXPECT_EQ(held->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(server->heldCount("/guest/comm/config"), 0);

    panel::RouteScript later;
    later.delayMs = 20;
    // This replaces the hold on the same path, so the request below completes after the short
    // delay.
    server->script("/guest/comm/config", later);
    EXPECT_TRUE(client->get("/guest/comm/config").ok());

    // A hold still open when the server goes away is let go, not leaked.
    server->script("/user/info", hold);
    // The request carries no login and is still held.
    std::unique_ptr<QNetworkReply> abandoned(manager.get(QNetworkRequest(QUrl(server->url() + "/user/info"))));
    ASSERT_TRUE(waitUntil([&] { return server->heldCount("/user/info") == 1; }));
    server.reset();
    // Only the end of the request is checked, not whether it ended with an answer or an error.
    ASSERT_TRUE(waitUntil([&] { return abandoned->isFinished(); }));
}

}  // namespace
}  // namespace tessarin::test
