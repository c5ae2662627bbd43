#include "accel/api/user_api.h"
#include "panel_api_fixture.h"

#include <QUrlQuery>

#include <functional>

namespace tessarin {
namespace {

using test::PanelApiFixture;

// Names of the body's top-level fields, in the order they were sent. Rows expect unsorted names
// such as subject, message, level, so the comparison relies on ApiJson keeping the order of the
// text.
std::vector<std::string> keysOf(const panel::LoggedRequest& request) {
    std::vector<std::string> keys;
    if (request.contentType.startsWith("application/x-www-form-urlencoded")) {
        // Names are taken as they travel, with no percent-decoding.
        // "trade_no=T1%26x%3D2%23frag&method=1" splits at its one bare '&' into trade_no and
        // method; the escaped '&' and '=' inside the value do not split it further.
        for (const QByteArray& pair : request.body.split('&')) keys.push_back(pair.left(pair.indexOf('=')).toStdString());
        return keys;
    }
    // Has to come before the parse: a GET carries no body, and an empty text is not valid JSON.
    if (request.body.isEmpty()) return keys;
    const auto body = ApiJson::parse(request.body.toStdString());
    for (const auto& [key, value] : body.items()) keys.push_back(key);
    return keys;
}

class UserApiWire : public PanelApiFixture {};

// Every call the views make reaches the panel as its row says, with the
// login's Authorization while one is stored and none after logout.
TEST_F(UserApiWire, EveryCallOnTheWire) {
    // The rows below compare their header with this login. Were the sign-in to fail unnoticed, an
    // empty header would match empty auth data and the check would prove nothing, hence the
    // asserts.
    const ApiResponse login = await(UserApi::login(demoEmail(), demoPassword()));
    ASSERT_TRUE(login.success) << login.message.value_or("");
    ASSERT_TRUE(AuthService::isLoggedIn());
    // Holds the three characters that would break a query or a form body. Unescaped, "T1&x=2#frag"
    // would read as trade_no=T1 plus a parameter x=2, and the part from '#' on would be a
    // fragment. Escaped it is T1%26x%3D2%23frag.
    const std::string tricky = "T1&x=2#frag";

    // With none, the request must have no content type at all, and keysOf then has to give an
    // empty list.
    enum class Type { none, json, form };
    struct Case {
        const char* name;
        // Kept as a function so that building the table sends nothing; the request starts inside
        // the loop, after the log is cleared.
        std::function<QFuture<ApiResponse>()> call;
        const char* method;
        const char* path;
        // Compared in its encoded form and without the '?', so a missing escape shows up here.
        const char* query;
        Type type;
        std::vector<std::string> keys;
    };
    auto& api = ApiClient::instance();
    // Several rows pin down what the wrappers drop or add: empty invite code, e-mail code and
    // captcha leave their keys out, the true flag of sendEmailVerify adds "scene", and
    // getInviteDetails(3) gains page_size=10. Rows share one server and one login and run in the
    // order written.
    const std::vector<Case> cases = {
        {"register without optional fields", [] { return UserApi::registerAccount("new1@tessarin.test", "pw123456", "", "", ""); },
         "POST", "/passport/auth/register", "", Type::json, {"email", "password"}},
        {"register with all fields",
         [] { return UserApi::registerAccount("new2@tessarin.test", "pw123456", "INV1", "123456", "captcha"); }, "POST",
         "/passport/auth/register", "", Type::json, {"email", "password", "invite_code", "email_code", "recaptcha_data"}},
        {"code for a reset", [] { return UserApi::sendEmailVerify("demo@tessarin.test", "", true); }, "POST",
         "/passport/comm/sendEmailVerify", "", Type::json, {"email", "scene"}},
        {"code for a registration", [] { return UserApi::sendEmailVerify("x@tessarin.test", "cap"); }, "POST",
         "/passport/comm/sendEmailVerify", "", Type::json, {"email", "recaptcha_data"}},
        {"password reset", [] { return UserApi::resetPassword("x@tessarin.test", "123456", "pw654321"); }, "POST",
         "/passport/auth/forget", "", Type::json, {"email", "password", "email_code"}},
        {"notices", [] { return UserApi::getNotices(); }, "GET", "/user/notice/fetch", "", Type::none, {}},
        {"orders", [] { return UserApi::getOrders(); }, "GET", "/user/order/fetch", "", Type::none, {}},
        {"traffic log", [] { return UserApi::getTrafficLog(); }, "GET", "/user/stat/getTrafficLog", "", Type::none, {}},
        {"tickets", [] { return UserApi::getTickets(); }, "GET", "/user/ticket/fetch", "", Type::none, {}},
        {"ticket detail", [] { return UserApi::getTicketDetail(7); }, "GET", "/user/ticket/fetch", "id=7", Type::none, {}},
        {"new ticket", [] { return UserApi::createTicket(2, "help", "VPN"); }, "POST", "/user/ticket/save", "", Type::json,
         {"subject", "message", "level"}},
        {"reply", [] { return UserApi::replyTicket(7, "more"); }, "POST", "/user/ticket/reply", "", Type::json,
         {"id", "message"}},
        {"close", [] { return UserApi::closeTicket(7); }, "POST", "/user/ticket/close", "", Type::json, {"id"}},
        {"invites", [] { return UserApi::getInviteData(); }, "GET", "/user/invite/fetch", "", Type::none, {}},
        {"new invite code", [] { return UserApi::generateInviteCode(); }, "GET", "/user/invite/save", "", Type::none, {}},
        {"invite details page 3", [] { return UserApi::getInviteDetails(3); }, "GET", "/user/invite/details",
         "current=3&page_size=10", Type::none, {}},
        {"transfer", [] { return UserApi::transferCommission(100); }, "POST", "/user/transfer", "", Type::json,
         {"transfer_amount"}},
        {"withdraw", [] { return UserApi::withdrawCommission("acct", 100, "支付宝"); }, "POST", "/user/ticket/withdraw", "",
         Type::json, {"withdraw_amount", "withdraw_account", "withdraw_method"}},
        // The calls the service views make directly.
        {"site settings", [&] { return api.get("/guest/comm/config"); }, "GET", "/guest/comm/config", "", Type::none, {}},
        {"login check", [&] { return api.get("/user/checkLogin"); }, "GET", "/user/checkLogin", "", Type::none, {}},
        {"usage", [&] { return api.get("/user/getSubscribe"); }, "GET", "/user/getSubscribe", "", Type::none, {}},
        {"report client", [&] { return api.get("/user/reportClient"); }, "GET", "/user/reportClient", "", Type::none, {}},
        {"info", [&] { return api.get("/user/info"); }, "GET", "/user/info", "", Type::none, {}},
        {"user config", [&] { return api.get("/user/comm/config"); }, "GET", "/user/comm/config", "", Type::none, {}},
        {"plans", [&] { return api.get("/user/plan/fetch"); }, "GET", "/user/plan/fetch", "", Type::none, {}},
        {"payment methods", [&] { return api.get("/user/order/getPaymentMethod"); }, "GET",
         "/user/order/getPaymentMethod", "", Type::none, {}},
        {"purchase", [&] { return api.post("/user/order/save", ApiJson{{"plan_id", 1}, {"period", "month_price"}, {"coupon_code", "C1"}}); },
         "POST", "/user/order/save", "", Type::json, {"plan_id", "period", "coupon_code"}},
        {"traffic reset order", [&] { return api.post("/user/order/save", ApiJson{{"plan_id", 1}, {"period", "reset_price"}}); },
         "POST", "/user/order/save", "", Type::json, {"plan_id", "period"}},
        {"deposit order",
         [&] { return api.post("/user/order/save", ApiJson{{"period", "deposit"}, {"deposit_amount", 1000}, {"plan_id", 0}}); },
         "POST", "/user/order/save", "", Type::json, {"period", "deposit_amount", "plan_id"}},
        {"checkout", [&] { return api.postFormUrlEncoded("/user/order/checkout", ApiJson{{"trade_no", tricky}, {"method", 1}}); },
         "POST", "/user/order/checkout", "", Type::form, {"trade_no", "method"}},
        {"order check escapes", [&] { return api.get("/user/order/check", ApiJson{{"trade_no", tricky}}); }, "GET",
         "/user/order/check", "trade_no=T1%26x%3D2%23frag", Type::none, {}},
        {"order detail escapes", [&] { return api.get(UserApi::orderDetailPath(tricky)); }, "GET", "/user/order/detail",
         "trade_no=T1%26x%3D2%23frag", Type::none, {}},
        {"plain order detail unchanged", [&] { return api.get(UserApi::orderDetailPath("2026121412345_ab-C.d~")); }, "GET",
         "/user/order/detail", "trade_no=2026121412345_ab-C.d~", Type::none, {}},
        {"cancel", [&] { return api.post("/user/order/cancel", ApiJson{{"trade_no", tricky}}); }, "POST",
         "/user/order/cancel", "", Type::json, {"trade_no"}},
        {"coupon", [&] { return api.post("/user/coupon/check", ApiJson{{"code", "C1"}, {"plan_id", 1}}); }, "POST",
         "/user/coupon/check", "", Type::json, {"code", "plan_id"}},
        {"auto renewal", [&] { return api.post("/user/update", ApiJson{{"auto_renewal", 1}}); }, "POST", "/user/update", "",
         Type::json, {"auto_renewal"}},
        {"gift card", [&] { return api.postFormUrlEncoded("/user/redeemgiftcard", ApiJson{{"giftcard", "GIFT-x"}}); },
         "POST", "/user/redeemgiftcard", "", Type::form, {"giftcard"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read anew for each row and before the call: should a call change the stored login, the
        // header still has to match the one held when the request was sent.
        const std::string auth = AuthService::authData().value_or("");
        // Without this the log would still hold the previous row's request, and both the count of
        // one and front() below would be wrong.
        server->clearRequests();
        const ApiResponse response = await(c.call());
        // A status means that an answer came back at all. Success is not asked for, since this
        // test is about the request and not about what the panel makes of it.
        EXPECT_TRUE(response.statusCode.has_value()) << "the panel answered";
        // Exactly one request, so a hidden retry or follow-up call fails the row. It is an assert
        // because front() on an empty list is undefined.
        ASSERT_EQ(server->requests().size(), 1u);
        const auto& sent = server->requests().front();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.path, c.path);
        EXPECT_EQ(sent.query, c.query);
        // JSON is matched by prefix, which lets a charset suffix pass, while the form type must
        // match in full.
        switch (c.type) {
        case Type::none: EXPECT_TRUE(sent.contentType.isEmpty()) << sent.contentType.toStdString(); break;
        case Type::json: EXPECT_TRUE(sent.contentType.startsWith("application/json")); break;
        case Type::form: EXPECT_EQ(sent.contentType, "application/x-www-form-urlencoded"); break;
        }
        EXPECT_EQ(keysOf(sent), c.keys);
        // The stored auth data travels as it is, with no scheme word put before it.
        EXPECT_EQ(sent.authorization.toStdString(), auth);
    }

    // The form body and the reset's scene travel as written.
    server->clearRequests();
    (void)await(api.postFormUrlEncoded("/user/order/checkout", ApiJson{{"trade_no", tricky}, {"method", 1}}));
    // Compared as a whole, which fixes the order of the fields, the escapes and the integer 1
    // written as plain text.
    EXPECT_EQ(server->requests().front().body, "trade_no=T1%26x%3D2%23frag&method=1");
    server->clearRequests();
    (void)await(UserApi::sendEmailVerify("demo@tessarin.test", "", true));
    // The table checks key names; this checks the value of "scene" too. The empty second argument
    // leaves no recaptcha_data behind.
    EXPECT_EQ(server->requests().front().body, R"({"email":"demo@tessarin.test","scene":"forget_password"})");

    (void)await(AuthService::logout());
    EXPECT_FALSE(AuthService::isLoggedIn());
    server->clearRequests();
    // The same call as the "orders" row, now without a login.
    const ApiResponse after = await(UserApi::getOrders());
    EXPECT_FALSE(after.success);
    // A status of 403 tells a refusal by the panel from a call that got no answer, which would
    // have no status to compare.
    EXPECT_EQ(after.statusCode, 403) << "a definite refusal keeps its status";
    EXPECT_TRUE(after.rejectsLogin());
    ASSERT_EQ(server->requests().size(), 1u);
    // The call does go out after logout: it is the panel that refuses it, and the header is
    // absent.
    EXPECT_TRUE(server->requests().front().authorization.isEmpty());
}

// A sign-in or registration the panel calls a success is one only when its
// "token" and "auth_data" are both non-empty texts without a control
// character: anything else fails with a message, keeps the login held
// before, and never reaches a later request's headers.
TEST_F(UserApiWire, AnUnusableLoginAnswerFailsAndStoresNothing) {
    const char* const answers[] = {
        R"({"status":"success","data":{}})",
        R"({"status":"success","data":{"token":5,"auth_data":["x"]}})",
        R"({"status":"success","data":{"token":"tok-1234567890","auth_data":"Bearer abc\r\nX-Injected: 1"}})",
        R"({"status":"success","data":{"token":"tok-1234567890","auth_data":"Bearer abc\nX-Injected: 1"}})",
        R"({"status":"success","data":{"token":"tok\r1234567890","auth_data":"Bearer abc"}})",
        R"({"status":"success","data":{"token":"tok-1234567890","auth_data":"Bearer\u0000abc"}})",
        R"({"status":"success","data":{"token":"tok-1234567890","auth_data":"Bearer\tabc"}})",
        R"({"status":"success","data":{"token":"tok-1234567890","auth_data":"Bearer abc\u007f"}})",
        R"({"status":"success","data":{"token":"tok-1234567890","auth_data":""}})",
        R"({"status":"success","data":{"token":"","auth_data":"Bearer abc"}})",
        R"({"status":"success","data":{"token":"tok-1234567890","auth_data":null}})",
        R"({"status":"success","data":{"token":"tok-1234567890","auth_data":{"v":"Bearer abc"}}})",
        // No token: the login would be half of one.
        R"({"status":"success","data":{"auth_data":"fresh-auth-data-0987654321"}})",
        R"({"status":"success","data":{"token":"tok-1234567890"}})",
        R"({"status":"success","data":"Bearer abc"})",
        R"({"status":"success","data":null})",
        R"({"status":"success"})",
    };
    // Both calls can bring a login, so both have to apply the same check to the answer.
    const struct {
        const char* path;
        std::function<QFuture<ApiResponse>()> call;
    } endpoints[] = {
        {"/passport/auth/login", [] { return UserApi::login("a@b.test", "pw"); }},
        {"/passport/auth/register", [] { return UserApi::registerAccount("a@b.test", "password1", ""); }},
    };
    // Two endpoints times seventeen answers, 34 passes.
    for (const auto& endpoint : endpoints) {
        for (const char* answer : answers) {
            SCOPED_TRACE(std::string(endpoint.path) + " " + answer);
            // Stored again on each pass, so a login lost or replaced in one pass cannot colour the
            // next. The values differ from those in the answers, which makes a leak visible.
            AuthService::saveAuth("kept-auth-data-1234567890", "kept-token-1234567890");
            server->script(QString::fromUtf8(endpoint.path), {200, QByteArray(answer)});
            // Created after saveAuth, so what that call logs is not captured, and before the
            // endpoint's call, so a save made there would be.
            test::LogCapture logs;
            const ApiResponse response = await(endpoint.call());
            EXPECT_FALSE(response.success);
            // The same fixed text for both endpoints, whatever was wrong with the answer.
            EXPECT_EQ(response.message, "登录信息无效，请重试");
            EXPECT_EQ(AuthService::authData(), "kept-auth-data-1234567890");
            EXPECT_EQ(AuthService::token(), "kept-token-1234567890");
            // The store is checked besides AuthService, key by key: a login written by half would
            // otherwise go unseen.
            EXPECT_EQ(store->read("auth_data"), "kept-auth-data-1234567890");
            EXPECT_EQ(store->read("auth_token"), "kept-token-1234567890");
            EXPECT_FALSE(logs.containsLine("auth saved"));
            server->unscript(QString::fromUtf8(endpoint.path));

            // A separate request afterwards shows that the rejected value did not reach the
            // client's headers either.
            server->clearRequests();
            (void)await(UserApi::getOrders());
            ASSERT_EQ(server->requests().size(), 1u);
            EXPECT_EQ(server->requests().front().authorization, "kept-auth-data-1234567890");
        }
    }

    // A usable answer still signs in, and replaces both values.
    server->script(QStringLiteral("/passport/auth/login"),
                   {200, R"({"status":"success","data":{"token":"new-token-1234567890","auth_data":"Bearer new-1234"}})"});
    // The space in "Bearer new-1234" is accepted, so the check is not a ban on anything but
    // letters and digits.
    const ApiResponse fine = await(UserApi::login("a@b.test", "pw"));
    EXPECT_TRUE(fine.success);
    EXPECT_EQ(AuthService::authData(), "Bearer new-1234");
    EXPECT_EQ(store->read("auth_token"), "new-token-1234567890");
}

// Auth data that reaches the client by any other way (a store written by an
// earlier version) is still never sent with its line break.
TEST_F(UserApiWire, AnAuthorizationWithALineBreakIsNeverSent) {
    // Goes round the sign-in and its check, which leaves the API client as the one that has to
    // stop the value.
    AuthService::saveAuth("Bearer abc\r\nX-Injected: 1", "token-1234567890");
    server->clearRequests();
    const ApiResponse response = await(UserApi::getOrders());
    EXPECT_FALSE(response.success);
    // The message names the header; a substring is searched so that the text around it may change.
    EXPECT_NE(response.message.value_or("").find("\"Authorization\" header holds a line break"), std::string::npos)
        << response.message.value_or("");
    // An empty log shows that the call failed before a request left, not through a refusal by the
    // panel.
    EXPECT_TRUE(server->requests().empty());
}

// Here the route is not scripted: the panel itself turns the wrong password down, and the login
// held before must survive in AuthService and in the store.
TEST_F(UserApiWire, FailedLoginKeepsTheStoredLogin) {
    AuthService::saveAuth("kept-auth-data-1234567890", "kept-token-1234567890");
    const ApiResponse response = await(UserApi::login(demoEmail(), "wrong-password"));
    EXPECT_FALSE(response.success);
    EXPECT_EQ(AuthService::authData(), "kept-auth-data-1234567890");
    EXPECT_EQ(store->read("auth_token"), "kept-token-1234567890");
}

TEST(NoticeJson, AsIntTable) {
    struct Case {
        const char* json;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"1", 1},       {"true", 1},  {"false", 0},   {R"("1")", 1},      {"1.9", 1},     {"-1.9", -1},
        {R"("yes")", 0}, {R"("1.9")", 0}, {R"(" 12 ")", 12}, {R"("-3")", -3}, {"null", 0},  {"[1]", 0},
        {R"({"a":1})", 0}, {"1e300", 0}, {R"("99999999999999999999")", 0}, {R"("")", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(Notice::asInt(ApiJson::parse(c.json)), c.expected);
    }
}

TEST(NoticeJson, DecodesAndRefusesWrongTypes) {
    const Notice notice = Notice::fromJson(ApiJson::parse(
        R"({"id":"3","title":"维护","content":"<p>x</p>","img_url":null,"tags":["a",2,null],"show":true,"created_at":1.5})"));
    // Tags are turned into text one by one, so 2 becomes "2" and null becomes "null"; a null
    // img_url is no image, and created_at 1.5 is cut to 1. The "id" and "show" of the input have
    // no counterpart in the expected value.
    EXPECT_EQ(notice, (Notice{"维护", "<p>x</p>", std::nullopt, {"a", "2", "null"}, 1}));
    // Absent fields fall back to their defaults, unlike the present fields of a wrong type below.
    EXPECT_EQ(Notice::fromJson(ApiJson::object()), Notice{});
    // A number is refused as title though it is accepted as a tag. The last entry is an array in
    // place of the whole object.
    for (const char* bad : {R"({"title":5})", R"({"title":["x"]})", R"({"content":{}})", R"({"img_url":1})",
                            R"({"tags":"a"})", "[]"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)Notice::fromJson(ApiJson::parse(bad)), std::invalid_argument);
    }
}

}  // namespace
}  // namespace tessarin
