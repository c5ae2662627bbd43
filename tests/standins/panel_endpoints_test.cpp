/*
 * Sends requests to an in-process panel server and checks the status, envelope and keys of what
 * comes back. Each test gets its own server over a fresh data folder and signs in as the demo
 * account first, so the exact seeded numbers can be asserted and no test sees another's changes.
 * Tables drive the broad checks of readings and refusals, while single values are asserted one at
 * a time. In the last test the steps build on each other, so their order is part of what is
 * checked.
 */
#include "panel_fixture.h"

#include <set>

namespace tessarin::test {
namespace {

// A key whose value is null still counts as present. The ASSERT leaves only this helper, so the
// calling test goes on; the EXPECT reports each lacking key instead of stopping at the first.
void expectKeys(const PanelJson& object, const std::vector<std::string>& keys, const std::string& where) {
    ASSERT_TRUE(object.is_object()) << where << ": " << object;
    for (const auto& key : keys) EXPECT_TRUE(object.contains(key)) << where << " lacks \"" << key << "\": " << object;
}

// Looks for a UTF-8 lead byte from E4 to E9, which begins the common Chinese characters: 标 is E6
// A0 87, so its first byte matches. Continuation bytes end at BF and cannot match by accident. The
// loop variable must be unsigned, because a signed char would be negative here and never reach E4.
bool hasChinese(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0xE4 && c <= 0xE9) return true;
    return false;
}

class PanelEndpoints : public PanelFixture {
protected:
    // The sign-in uses the client and the seeded store that start() creates, so the order is
    // fixed.
    void SetUp() override {
        start();
        signInAsDemo();
    }
};

TEST_F(PanelEndpoints, EveryReadingRowAnswersWithTheKeysTheClientReads) {
    struct Row {
        const char* path;
        bool list;  // data is a non-empty list of such objects
        std::vector<std::string> keys;
    };
    const std::vector<Row> rows{
        {"/guest/comm/config", false,
         {"is_recaptcha", "recaptcha_site_key", "email_whitelist_suffix", "is_invite_force", "is_email_verify"}},
        {"/user/getSubscribe", false,
         {"subscribe_list", "subscribe_url", "email", "plan", "plan_id", "expired_at", "u", "d", "transfer_enable",
          "reset_day"}},
        {"/user/info", false, {"balance", "auto_renewal"}},
        {"/user/comm/config", false, {"telegram_discuss_link", "currency_symbol", "withdraw_methods", "withdraw_close"}},
        {"/user/notice/fetch", true, {"id", "title", "content", "img_url", "tags", "show", "created_at"}},
        {"/user/plan/fetch", true,
         {"id", "name", "content", "transfer_enable", "month_price", "quarter_price", "half_year_price", "year_price",
          "two_year_price", "three_year_price", "onetime_price"}},
        {"/user/order/getPaymentMethod", true, {"id", "name"}},
        {"/user/order/fetch", true, {"trade_no", "status", "type", "total_amount", "created_at", "plan"}},
        {"/user/stat/getTrafficLog", true, {"u", "d", "record_at"}},
        {"/user/ticket/fetch", true, {"id", "subject", "level", "status", "reply_status", "updated_at"}},
        {"/user/invite/fetch", false, {"codes", "stat"}},
        {"/user/invite/details?current=1&page_size=10", false, {"data", "total"}},
    };
    for (const Row& row : rows) {
        const PanelReply reply = client->get(QString::fromLatin1(row.path));
        ASSERT_TRUE(reply.ok()) << row.path << " " << reply.status << " " << reply.body.toStdString();
        if (!row.list) {
            // The invite details row nests twice: the envelope's data is an object that has its
            // own "data" list beside "total".
            expectKeys(reply.data(), row.keys, row.path);
            continue;
        }
        // An empty list has to fail here, since the loop below would otherwise pass without
        // checking a single key.
        ASSERT_TRUE(reply.data().is_array() && !reply.data().empty()) << row.path;
        for (const auto& item : reply.data()) expectKeys(item, row.keys, row.path);
    }
    // Only the success envelope matters for these three, so their data is not looked at.
    for (const char* path : {"/user/checkLogin", "/user/reportClient", "/user/invite/save"})
        EXPECT_TRUE(client->get(QString::fromLatin1(path)).ok()) << path;

    // The demo account has an order in every status and a plan with a name.
    std::set<int> statuses;
    // The reply is kept in a variable because data() returns a reference into it; looping straight
    // over a temporary reply could leave that reference dangling.
    const PanelReply orders = client->get("/user/order/fetch");
    // The set folds repeated statuses together, so the comparison asks for each of 0 to 4 at least
    // once and for no other value.
    for (const auto& order : orders.data()) statuses.insert(order["status"].get<int>());
    EXPECT_EQ(statuses, (std::set<int>{0, 1, 2, 3, 4}));
    const PanelReply usage = client->get("/user/getSubscribe");
    EXPECT_EQ(usage.data()["plan"]["name"], "标准套餐");
    EXPECT_EQ(usage.data()["subscribe_list"].size(), 3u);
    const PanelJson invites = client->get("/user/invite/fetch").data();
    EXPECT_EQ(invites["stat"].size(), 5u);
    expectKeys(invites["codes"].at(0), {"code", "pv"}, "codes");
    // With 12 entries and 10 on a page, page 2 holds the remaining 2, while total still counts all
    // 12.
    const PanelJson page = client->get("/user/invite/details?current=2&page_size=10").data();
    EXPECT_EQ(page["total"], 12);
    ASSERT_EQ(page["data"].size(), 2u);
    expectKeys(page["data"][0], {"order_amount", "get_amount", "created_at", "trade_no"}, "details");
}

// Content is a JSON string for all three plans, and only its text tells the form: plain lines with
// semicolons, a serialized JSON array, or HTML.
TEST_F(PanelEndpoints, PlanContentComesInTheThreeForms) {
    const PanelJson plans = client->get("/user/plan/fetch").data();
    ASSERT_EQ(plans.size(), 3u);
    const std::string text = plans[0]["content"], list = plans[1]["content"], html = plans[2]["content"];
    EXPECT_TRUE(text.find(';') != std::string::npos && text.find('\n') != std::string::npos &&
                text.find('<') == std::string::npos);
    // The array is JSON inside a JSON string, so it needs a second parse, which throws and fails
    // the test if the text is malformed.
    const PanelJson benefits = PanelJson::parse(list);
    ASSERT_TRUE(benefits.is_array());
    // Entries may be objects or bare strings: the third is an object with a support flag, the last
    // a string.
    EXPECT_EQ(benefits[2]["support"], false);
    EXPECT_TRUE(benefits.back().is_string());
    EXPECT_TRUE(html.starts_with("<p>") && html.find("&nbsp;") != std::string::npos);
    EXPECT_TRUE(plans[0]["month_price"].is_null());  // the trial is not for sale
}

TEST_F(PanelEndpoints, RefusalsAreFailEnvelopesWithAChineseMessage) {
    struct Case {
        const char* what;
        QByteArray method;
        const char* path;
        QByteArray body;
        QByteArray type;
        // "-" sends no Authorization header at all; other non-empty text is sent as it stands.
        QByteArray auth;  // "" keeps the demo login
        int status;
    };
    const QByteArray json = "application/json";
    // Each row is meant to break one rule. The level 4294967297 is 2^32 + 1, which would turn into
    // the ordinary level 1 if it were cut to 32 bits before the range check. The blank message
    // holds two spaces, so a test for an empty string alone would let it through.
    const std::vector<Case> cases{
        {"no login", "GET", "/user/info", {}, {}, "-", 403},
        {"unknown login", "GET", "/user/getSubscribe", {}, {}, "Bearer nope", 403},
        {"wrong password", "POST", "/passport/auth/login", R"({"email":"demo@tessarin.test","password":"x"})", json,
         {}, 422},
        {"not json", "POST", "/user/order/save", "{broken", json, {}, 422},
        {"unknown period", "POST", "/user/order/save", R"({"plan_id":2,"period":"weekly"})", json, {}, 422},
        {"period without price", "POST", "/user/order/save", R"({"plan_id":1,"period":"month_price"})", json, {}, 422},
        {"reset of another plan", "POST", "/user/order/save", R"({"plan_id":3,"period":"reset_price"})", json, {}, 422},
        {"deposit of nothing", "POST", "/user/order/save", R"({"plan_id":0,"period":"deposit","deposit_amount":0})",
         json, {}, 422},
        {"unknown order", "GET", "/user/order/detail?trade_no=nope", {}, {}, {}, 422},
        {"no trade number", "GET", "/user/order/check", {}, {}, {}, 422},
        {"unknown coupon", "POST", "/user/coupon/check", R"({"code":"NOPE","plan_id":2})", json, {}, 422},
        {"blank ticket", "POST", "/user/ticket/save", R"({"subject":"a","message":"  ","level":1})", json, {}, 422},
        {"ticket level out of range", "POST", "/user/ticket/save",
         R"({"subject":"a","message":"b","level":4294967297})", json, {}, 422},
        {"invitation page 0", "GET", "/user/invite/details?current=0&page_size=10", {}, {}, {}, 422},
        {"other user's ticket", "GET", "/user/ticket/fetch?id=999", {}, {}, {}, 422},
        {"too much commission", "POST", "/user/transfer", R"({"transfer_amount":99999999})", json, {}, 422},
        {"blank gift card", "POST", "/user/redeemgiftcard", "giftcard=", "application/x-www-form-urlencoded", {}, 422},
        {"wrong method", "GET", "/passport/auth/login", {}, {}, {}, 405},
    };
    PanelClient anonymous(server->url());
    // Rows with their own auth go through a second client, which leaves the demo login untouched
    // for the rows that follow. Its value is set anew for each such row, so nothing carries over
    // from the row before.
    for (const Case& c : cases) {
        PanelClient* through = client.get();
        if (!c.auth.isEmpty()) {
            through = &anonymous;
            anonymous.setAuthorization(c.auth == "-" ? QByteArray() : c.auth);
        }
        // send() takes a full address and a free choice of method, so the base is added here.
        const PanelReply reply = through->send(c.method, server->url() + QString::fromLatin1(c.path), c.body, c.type);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body.toStdString();
        ASSERT_TRUE(reply.json.is_object()) << c.what;
        EXPECT_EQ(reply.json["status"], "fail") << c.what;
        EXPECT_TRUE(reply.json["data"].is_null()) << c.what;
        // A missing message falls back to "", which holds no Chinese and therefore fails too.
        EXPECT_TRUE(hasChinese(reply.json.value("message", ""))) << c.what << ": " << reply.json;
    }
}

TEST_F(PanelEndpoints, TicketsGiftCardsCommissionAndRenewalChangeState) {
    ASSERT_TRUE(client->postJson("/user/ticket/save", {{"subject", "新问题"}, {"message", "**无法连接**"}, {"level", 2}}).ok());
    const PanelJson tickets = client->get("/user/ticket/fetch").data();
    // The list starts with the newest ticket, so the one just saved is at index 0.
    const PanelJson newest = tickets.at(0);
    EXPECT_EQ(newest["subject"], "新问题");
    const QString detailPath = QStringLiteral("/user/ticket/fetch?id=%1").arg(newest["id"].get<int>());
    ASSERT_TRUE(client->postJson("/user/ticket/reply", {{"id", newest["id"]}, {"message", "补充说明"}}).ok());
    const PanelJson detail = client->get(detailPath).data();
    // The text given when the ticket was opened is the first message and the reply is the second.
    ASSERT_EQ(detail["message"].size(), 2u);
    expectKeys(detail["message"][0], {"is_me", "message", "created_at"}, "message");
    EXPECT_EQ(detail["message"][1]["is_me"], true);
    ASSERT_TRUE(client->postJson("/user/ticket/close", {{"id", newest["id"]}}).ok());
    EXPECT_EQ(client->get(detailPath).data()["status"], 1);
    // A closed ticket takes no further replies.
    EXPECT_EQ(client->postJson("/user/ticket/reply", {{"id", newest["id"]}, {"message", "再问"}}).status, 422);

    // Asks the server on each call, so the comparisons see stored state and not an earlier answer.
    const auto balance = [&] { return client->get("/user/info").data()["balance"].get<std::int64_t>(); };
    const std::int64_t before = balance();
    const QByteArray card = "giftcard=" + QByteArray::fromStdString(server->store().seedFacts().giftCard);
    ASSERT_TRUE(client->postForm("/user/redeemgiftcard", card).ok());
    EXPECT_EQ(balance(), before + 5000);
    EXPECT_EQ(client->postForm("/user/redeemgiftcard", card).status, 422);  // once per account

    ASSERT_TRUE(client->postJson("/user/transfer", {{"transfer_amount", 1000}}).ok());
    // 5000 from the card plus 1000 moved from commission; the refused second redemption has added
    // nothing.
    EXPECT_EQ(balance(), before + 6000);
    // The last stat falls with the withdrawal below: 1500 - 500 = 1000.
    EXPECT_EQ(client->get("/user/invite/fetch").data()["stat"][4], 1500);
    ASSERT_TRUE(client->postJson("/user/ticket/withdraw", {{"withdraw_amount", 500}, {"withdraw_account", "a@b.c"},
                                                         {"withdraw_method", "支付宝"}}).ok());
    EXPECT_EQ(client->get("/user/invite/fetch").data()["stat"][4], 1000);
    // A withdrawal request also opens a ticket, with the chosen method at the end of its subject.
    EXPECT_EQ(client->get("/user/ticket/fetch").data()[0]["subject"], "[提现申请] 支付宝");

    ASSERT_TRUE(client->postJson("/user/update", {{"auto_renewal", 0}}).ok());
    EXPECT_EQ(client->get("/user/info").data()["auto_renewal"], 0);
    // The switch must be a JSON number: 0 was accepted above, the string "1" is refused.
    EXPECT_EQ(client->postJson("/user/update", {{"auto_renewal", "1"}}).status, 422);
}

}  // namespace
}  // namespace tessarin::test
