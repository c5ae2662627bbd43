// The service views' direct panel calls on the wire against the stand-in,
// the readers of their answers, the money and date texts, and the stand-in's
// queue of scripted answers and staff hooks.
#include "accel/api/panel_endpoints.h"
#include "accel/api/service_format.h"
#include "accel/api/user_api.h"
#include "panel_api_fixture.h"

#include <QTimeZone>

#include <functional>
#include <limits>

namespace tessarin {
namespace {

using test::PanelApiFixture;

// Logs in before each test, so the endpoint calls carry an authorization, and starts the test with
// an empty request list.
class PanelEndpointsWire : public PanelApiFixture {
protected:
    void SetUp() override {
        PanelApiFixture::SetUp();
        const ApiResponse login = await(UserApi::login(demoEmail(), demoPassword()));
        ASSERT_TRUE(login.success) << login.message.value_or("");
        // The login is a request too and would be counted among those of the test.
        server->clearRequests();
    }
    PanelEndpoints endpoints{ApiClient::instance()};
};

TEST_F(PanelEndpointsWire, EveryCallReachesThePanelAsItsRowSays) {
    // Holds the characters that separate fields in a query or form. Unescaped, the panel would
    // read trade_no as T1, see a second field x, and lose what follows the # in a query.
    const std::string tricky = "T1&x=2#frag";
    struct Case {
        const char* name;
        // A function and not a future, so the request goes out in its own row's turn, after the
        // list was cleared.
        std::function<QFuture<ApiResponse>()> call;
        const char* method;
        const char* path;
        const char* query;
        const char* contentType;  // prefix; "" for none
        // Compared as text, so the order of the JSON keys counts: plan_id stands before period in
        // a plan order, but last in a deposit order.
        const char* body;
    };
    const std::vector<Case> cases = {
        {"user info", [&] { return endpoints.userInfo(); }, "GET", "/user/info", "", "", ""},
        {"comm config", [&] { return endpoints.commConfig(); }, "GET", "/user/comm/config", "", "", ""},
        {"plans", [&] { return endpoints.plans(); }, "GET", "/user/plan/fetch", "", "", ""},
        {"payment methods", [&] { return endpoints.paymentMethods(); }, "GET", "/user/order/getPaymentMethod", "", "", ""},
        {"plan order", [&] { return endpoints.savePlanOrder(2, "month_price"); }, "POST", "/user/order/save", "",
         "application/json", R"({"plan_id":2,"period":"month_price"})"},
        {"plan order with coupon", [&] { return endpoints.savePlanOrder(2, "year_price", std::string(" SAVE10 ")); },
         "POST", "/user/order/save", "", "application/json",
         R"({"plan_id":2,"period":"year_price","coupon_code":"SAVE10"})"},
        {"plan order with a blank coupon", [&] { return endpoints.savePlanOrder(2, "year_price", std::string("  ")); },
         "POST", "/user/order/save", "", "application/json", R"({"plan_id":2,"period":"year_price"})"},
        {"reset order keeps plan_id as received", [&] { return endpoints.saveResetOrder(ApiJson("3")); }, "POST",
         "/user/order/save", "", "application/json", R"({"plan_id":"3","period":"reset_price"})"},
        {"deposit order", [&] { return endpoints.saveDepositOrder(5000); }, "POST", "/user/order/save", "",
         "application/json", R"({"period":"deposit","deposit_amount":5000,"plan_id":0})"},
        {"checkout", [&] { return endpoints.checkout(tricky, 1); }, "POST", "/user/order/checkout", "",
         "application/x-www-form-urlencoded", "trade_no=T1%26x%3D2%23frag&method=1"},
        {"check escapes the number", [&] { return endpoints.checkOrder(tricky); }, "GET", "/user/order/check",
         "trade_no=T1%26x%3D2%23frag", "", ""},
        {"detail escapes the number", [&] { return endpoints.orderDetail(tricky); }, "GET", "/user/order/detail",
         "trade_no=T1%26x%3D2%23frag", "", ""},
        {"cancel", [&] { return endpoints.cancelOrder("T9"); }, "POST", "/user/order/cancel", "", "application/json",
         R"({"trade_no":"T9"})"},
        {"coupon trimmed", [&] { return endpoints.checkCoupon("  SAVE10 ", 2); }, "POST", "/user/coupon/check", "",
         "application/json", R"({"code":"SAVE10","plan_id":2})"},
        {"auto renewal on", [&] { return endpoints.setAutoRenewal(true); }, "POST", "/user/update", "",
         "application/json", R"({"auto_renewal":1})"},
        {"auto renewal off", [&] { return endpoints.setAutoRenewal(false); }, "POST", "/user/update", "",
         "application/json", R"({"auto_renewal":0})"},
        {"gift card trimmed", [&] { return endpoints.redeemGiftCard(" GIFT-1 "); }, "POST", "/user/redeemgiftcard", "",
         "application/x-www-form-urlencoded", "giftcard=GIFT-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearRequests();
        (void)await(c.call());
        // Exactly one request per call also rules out a retry or a side request; it is an ASSERT
        // because front() needs an entry.
        ASSERT_EQ(server->requests().size(), 1u);
        const auto& r = server->requests().front();
        EXPECT_EQ(r.method.toStdString(), c.method);
        EXPECT_EQ(r.path.toStdString(), c.path);
        EXPECT_EQ(r.query.toStdString(), c.query);
        // A prefix lets parameters such as a charset follow the type. Each type starts with the
        // empty prefix, so rows with "" set no condition here.
        EXPECT_TRUE(r.contentType.startsWith(c.contentType)) << r.contentType.toStdString();
        EXPECT_EQ(r.body.toStdString(), c.body);
        EXPECT_FALSE(r.authorization.isEmpty());
    }
}

TEST_F(PanelEndpointsWire, BlankCodesAreNeverSent) {
    // Empty, spaces, and tab with newline: trimming reduces each of them to nothing, and the call
    // has to answer by itself.
    for (const std::string blank : {"", "   ", "\t\n"}) {
        const ApiResponse coupon = await(endpoints.checkCoupon(blank, 1));
        const ApiResponse gift = await(endpoints.redeemGiftCard(blank));
        EXPECT_FALSE(coupon.success);
        EXPECT_FALSE(gift.success);
        // No status code, because no HTTP answer was ever received.
        EXPECT_FALSE(coupon.statusCode.has_value());
    }
    // Stands after the loop, so it covers both calls for each of the three texts.
    EXPECT_TRUE(server->requests().empty());
}

// Takes one deposit of 1234 cents from saving to paid. Each reader gets the real answer of the
// step before it: the trade number from the save feeds the checkout, the checks and the detail.
TEST_F(PanelEndpointsWire, AnOrderSavedAndPaidRoundTripsThroughTheReaders) {
    const ApiResponse saved = await(endpoints.saveDepositOrder(1234));
    ASSERT_TRUE(saved.success) << saved.message.value_or("");
    const auto tradeNo = panelread::tradeNoOf(saved.data);
    ASSERT_TRUE(tradeNo.has_value());
    const ApiResponse checkout = await(endpoints.checkout(*tradeNo, 1));
    const auto url = panelread::extractPaymentUrl(checkout.data);
    ASSERT_TRUE(url.has_value());
    EXPECT_NE(url->find("/pay/"), std::string::npos);
    EXPECT_EQ(panelread::orderStatusOf(await(endpoints.checkOrder(*tradeNo)).data), 0);
    server->store().payOrder(*tradeNo);
    EXPECT_EQ(panelread::orderStatusOf(await(endpoints.checkOrder(*tradeNo)).data), 3);
    const ApiResponse detail = await(endpoints.orderDetail(*tradeNo));
    // The detail answer is read as an object with a status, while the same texts also exist for a
    // bare number, as the table of statuses further down shows.
    EXPECT_STREQ(panelread::orderStatusText(detail.data), "已完成");
    // 1234 cents become 12.34; the symbol is the default, as none is passed.
    EXPECT_EQ(formatMoney(*panelread::field(detail.data, "total_amount")), QStringLiteral("¥12.34"));
}

// The queue answers the route's next requests in order, each once, before
// the standing script; then the route answers as itself again.
TEST_F(PanelEndpointsWire, QueuedAnswersComeOnceEachInOrder) {
    // The two scripts fail in different ways: this one with HTTP status 500, the other with the
    // usual 200 and a "fail" in the body. Both must count as no success, so the body's status
    // matters as well as the HTTP one.
    panel::RouteScript failing;
    failing.status = 500;
    failing.body = QByteArray(R"({"status":"fail","message":"坏了","data":null})");
    panel::RouteScript refused;
    refused.body = QByteArray(R"({"status":"fail","message":"不行","data":null})");
    server->enqueue("/user/notice/fetch", failing);
    server->enqueue("/user/notice/fetch", refused);
    EXPECT_EQ(server->queuedCount("/user/notice/fetch"), 2);
    const ApiResponse first = await(UserApi::getNotices());
    const ApiResponse second = await(UserApi::getNotices());
    // Two answers were queued, so this third request finds the queue empty and gets the route's
    // own notices.
    const ApiResponse third = await(UserApi::getNotices());
    EXPECT_FALSE(first.success);
    EXPECT_EQ(first.statusCode, 500);
    EXPECT_FALSE(second.success);
    EXPECT_EQ(second.statusCode, 200);
    EXPECT_EQ(second.message, "不行");
    EXPECT_TRUE(third.success);
    EXPECT_EQ(server->queuedCount("/user/notice/fetch"), 0);
}

TEST_F(PanelEndpointsWire, StaffHooksShowInTheUsersAnswers) {
    // The panel starts with notices of its own, so the test counts from what is there and not from
    // zero.
    const auto before = await(UserApi::getNotices()).data.size();
    server->store().addNotice("新公告", "<p>内容</p>", std::string("https://img.example.com/a.png"),
                              panel::Json::array({"弹窗"}), 1);
    const ApiJson notices = await(UserApi::getNotices()).data;
    ASSERT_EQ(notices.size(), before + 1);
    // The added notice is expected at the end of the list.
    const Notice added = Notice::fromJson(notices.back());
    EXPECT_EQ(added.title, "新公告");
    EXPECT_EQ(added.imgUrl, "https://img.example.com/a.png");
    EXPECT_EQ(added.tags, std::vector<std::string>{"弹窗"});
    EXPECT_EQ(added.show, 1);

    ASSERT_TRUE(await(UserApi::createTicket(1, "你好", "测试工单")).success);
    const ApiJson tickets = await(UserApi::getTickets()).data;
    // The id is looked up by subject in the ticket list; 0 stays if no ticket matches, and the
    // ASSERT below then stops the test before the id is used.
    std::int64_t id = 0;
    for (const auto& t : tickets)
        if (t["subject"] == "测试工单") id = t["id"].get<std::int64_t>();
    ASSERT_NE(id, 0);
    server->store().postSupportReply(id, "已处理");
    ApiJson detail = await(UserApi::getTicketDetail(id)).data;
    // A support reply sets reply_status to 1 and comes last among the messages, with is_me false
    // because the user did not write it.
    EXPECT_EQ(detail["reply_status"], 1);
    EXPECT_EQ(detail["message"].back()["message"], "已处理");
    EXPECT_FALSE(detail["message"].back()["is_me"].get<bool>());
    server->store().closeTicketAsSupport(id);
    // Fetched again, since the earlier detail is a copy that does not follow the store. Status 1
    // is the closed ticket.
    detail = await(UserApi::getTicketDetail(id)).data;
    EXPECT_EQ(detail["status"], 1);
}

// A trade number may come as a text or as a whole number, which is turned into text: 2024 gives
// "2024". An empty text, a fraction, a boolean or a container gives none, so no order call is made
// up from a useless value.
TEST(PanelReaders, TradeNumbers) {
    struct Case {
        ApiJson data;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"2024121500001", "2024121500001"}, {2024, "2024"},          {nullptr, std::nullopt}, {"", std::nullopt},
        {ApiJson::object(), std::nullopt},  {ApiJson::array(), std::nullopt}, {true, std::nullopt},
        {20.5, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(panelread::tradeNoOf(c.data), c.expected) << c.data.dump();
}

TEST(PanelReaders, OrderStatusesTextsAndPaidRules) {
    struct Case {
        ApiJson data;
        std::int64_t status;
        const char* text;
    };
    // The status is read from a bare number or from an object's status field. Unknown numbers such
    // as 7 and -1 pass through unchanged and just their text becomes 未知, while a missing or
    // wrongly typed status reads as 0, the same as a waiting order.
    const std::vector<Case> cases = {
        {0, 0, "待支付"},
        {1, 1, "开通中"},
        {2, 2, "已取消"},
        {3, 3, "已完成"},
        {4, 4, "已折抵"},
        {7, 7, "未知"},
        {-1, -1, "未知"},
        {nullptr, 0, "待支付"},
        {ApiJson{{"status", 3}}, 3, "已完成"},
        {ApiJson{{"status", nullptr}}, 0, "待支付"},
        {ApiJson::object(), 0, "待支付"},
        {ApiJson{{"status", "3"}}, 0, "待支付"},  // a wrong type counts as absent
        {"3", 0, "待支付"},
        {3.0, 3, "已完成"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(panelread::orderStatusOf(c.data), c.status) << c.data.dump();
        EXPECT_STREQ(panelread::orderStatusText(panelread::orderStatusOf(c.data)), c.text) << c.data.dump();
    }
    using panelread::PaymentVariant;
    // The two flags answer different questions: paid says the payment went through, ends says
    // waiting stops without one. No row has both set, and with both false the order is still being
    // waited for or is merely listed.
    struct Paid {
        std::int64_t status;
        PaymentVariant variant;
        bool paid;
        bool ends;
    };
    // The same status means different things per variant. Status 4 counts as paid for orders,
    // purchase and reset, but for a deposit it neither pays nor ends the wait; status 2 ends the
    // wait for purchase, deposit and reset, but not for orders.
    const std::vector<Paid> rules = {
        {3, PaymentVariant::orders, true, false},    {4, PaymentVariant::orders, true, false},
        {2, PaymentVariant::orders, false, false},   {3, PaymentVariant::purchase, true, false},
        {4, PaymentVariant::purchase, true, false},  {2, PaymentVariant::purchase, false, true},
        {3, PaymentVariant::deposit, true, false},   {4, PaymentVariant::deposit, false, false},
        {2, PaymentVariant::deposit, false, true},   {4, PaymentVariant::reset, true, false},
        {2, PaymentVariant::reset, false, true},     {0, PaymentVariant::reset, false, false},
        {1, PaymentVariant::purchase, false, false},
    };
    for (const auto& r : rules) {
        EXPECT_EQ(panelread::isPaidStatus(r.status, r.variant), r.paid) << r.status << " " << int(r.variant);
        EXPECT_EQ(panelread::endsWaiting(r.status, r.variant), r.ends) << r.status << " " << int(r.variant);
    }
}

TEST(PanelReaders, PaymentUrls) {
    struct Case {
        ApiJson data;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"https://pay.example.com/1", "https://pay.example.com/1"},
        {ApiJson{{"url", "https://a"}}, "https://a"},
        {ApiJson{{"payment_url", "https://b"}}, "https://b"},
        {ApiJson{{"url", "https://a"}, {"payment_url", "https://b"}}, "https://a"},
        {ApiJson{{"url", ""}, {"payment_url", "https://b"}}, "https://b"},
        {ApiJson{{"url", 5}, {"payment_url", "https://b"}}, "https://b"},
        {"", std::nullopt},
        {ApiJson{{"url", ""}}, std::nullopt},
        {nullptr, std::nullopt},
        {ApiJson::array({"https://a"}), std::nullopt},
        {42, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(panelread::extractPaymentUrl(c.data), c.expected) << c.data.dump();
}

TEST(PanelReaders, LenientFieldsAndSettings) {
    // One field of each JSON kind, so that each reader can be tried on the kind it wants and on
    // kinds it must turn down.
    const ApiJson object = {{"n", 5},       {"f", 7.9},   {"t", "text"}, {"o", ApiJson::object()},
                            {"l", ApiJson::array()}, {"z", nullptr}, {"b", true}};
    EXPECT_EQ(panelread::intField(object, "n"), 5);
    // The fraction is cut off, not rounded: 7.9 gives 7.
    EXPECT_EQ(panelread::intField(object, "f"), 7);
    EXPECT_EQ(panelread::intField(object, "t"), std::nullopt);
    // A boolean is not a number here, so true does not read as 1.
    EXPECT_EQ(panelread::intField(object, "b"), std::nullopt);
    EXPECT_EQ(panelread::intField(object, "missing"), std::nullopt);
    EXPECT_EQ(panelread::textField(object, "t"), "text");
    EXPECT_EQ(panelread::textField(object, "n"), std::nullopt);
    // The object and list readers hand back a pointer, and null stands for a missing field as well
    // as for one of the wrong kind.
    EXPECT_NE(panelread::objectField(object, "o"), nullptr);
    EXPECT_EQ(panelread::objectField(object, "l"), nullptr);
    EXPECT_NE(panelread::listField(object, "l"), nullptr);
    EXPECT_EQ(panelread::listField(object, "z"), nullptr);
    // A list where an object is expected has no fields, and asking it must give none and not
    // throw.
    EXPECT_EQ(panelread::intField(ApiJson::array({1}), "n"), std::nullopt);

    struct Setting {
        ApiJson data;
        std::string symbol;
        bool withdrawClosed;
        bool autoRenewal;
    };
    // Both switches are on for the number 1 alone: 1.0 counts, but true and "1" do not. A symbol
    // may have 8 characters, counted as characters and not bytes: "руб.€¥£$" has 8 in 15 bytes and
    // is kept, "123456789" has 9 and falls back to ¥, as do empty, null and non-text values.
    const std::vector<Setting> settings = {
        {ApiJson{{"currency_symbol", "$"}, {"withdraw_close", 1}, {"auto_renewal", 1}}, "$", true, true},
        {ApiJson{{"currency_symbol", nullptr}, {"withdraw_close", 0}, {"auto_renewal", 0}}, "¥", false, false},
        {ApiJson{{"currency_symbol", ""}, {"withdraw_close", true}, {"auto_renewal", "1"}}, "¥", false, false},
        {ApiJson{{"currency_symbol", 5}, {"withdraw_close", "1"}, {"auto_renewal", true}}, "¥", false, false},
        {ApiJson{{"withdraw_close", 1.0}}, "¥", true, false},
        {nullptr, "¥", false, false},
        {ApiJson{{"currency_symbol", "US$"}}, "US$", false, false},
        {ApiJson{{"currency_symbol", "руб.€¥£$"}}, "руб.€¥£$", false, false},
        {ApiJson{{"currency_symbol", std::string(18000, 'S')}}, "¥", false, false},
        {ApiJson{{"currency_symbol", "123456789"}}, "¥", false, false},
    };
    for (const auto& s : settings) {
        EXPECT_EQ(panelread::currencySymbolOf(s.data), s.symbol) << s.data.dump();
        EXPECT_EQ(panelread::withdrawClosed(s.data), s.withdrawClosed) << s.data.dump();
        EXPECT_EQ(panelread::autoRenewalOn(s.data), s.autoRenewal) << s.data.dump();
    }
}

TEST(PanelReaders, FiguresOutOfRangeOrOfAnotherKindAreAbsent) {
    using panelread::boundedInt;
    struct Case {
        ApiJson value;
        bool texts;
        std::optional<std::int64_t> expected;
    };
    // The limits 0 and 100 are both included, and a value outside gives none instead of the
    // nearest limit. Fractions are cut, so 5.9 gives 5. Texts count just when the flag is set, and
    // are trimmed first. The range has to be checked before the conversion: 1e300 fits no integer,
    // and the largest unsigned value would turn into -1 as a signed one.
    const std::vector<Case> cases = {
        {5, false, 5},
        {5.9, false, 5},
        {0, false, 0},
        {100, false, 100},
        {101, false, std::nullopt},
        {-1, false, std::nullopt},
        {1e300, false, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), false, std::nullopt},
        {std::uint64_t(18446744073709551615ull), false, std::nullopt},
        {"7", false, std::nullopt},
        {"7", true, 7},
        {" 7 ", true, 7},
        {"1e300", true, std::nullopt},
        {"NaN", true, std::nullopt},
        {true, true, std::nullopt},
        {nullptr, true, std::nullopt},
        {ApiJson::array({1}), true, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(boundedInt(c.value, 0, 100, c.texts), c.expected) << c.value.dump();

    EXPECT_EQ(panelread::priceCentsOf(1999), 1999);
    EXPECT_EQ(panelread::priceCentsOf(0), 0);
    // A plan's price is a number of whole cents, never a text.
    for (const ApiJson& bad : {ApiJson(1e300), ApiJson("NaN"), ApiJson(-1990), ApiJson(nullptr), ApiJson::object(),
                               ApiJson("1999")})
        EXPECT_EQ(panelread::priceCentsOf(bad), std::nullopt) << bad.dump();

    using Kind = panelread::Expiry::Kind;
    // Missing, null and zero mean no expiry, and a positive number in range is a time. Anything
    // else is unreadable and kept apart from none, so that a broken value is not taken for a plan
    // that never expires.
    const std::vector<std::pair<ApiJson, Kind>> expiries = {
        {ApiJson::object(), Kind::none},
        {ApiJson{{"expired_at", nullptr}}, Kind::none},
        {ApiJson{{"expired_at", 0}}, Kind::none},
        {ApiJson{{"expired_at", 0.0}}, Kind::none},
        {ApiJson{{"expired_at", 1700000000}}, Kind::at},
        {ApiJson{{"expired_at", "never"}}, Kind::unreadable},
        {ApiJson{{"expired_at", "1700000000"}}, Kind::unreadable},
        {ApiJson{{"expired_at", 1e300}}, Kind::unreadable},
        {ApiJson{{"expired_at", -5}}, Kind::unreadable},
        {ApiJson{{"expired_at", true}}, Kind::unreadable},
    };
    for (const auto& [usage, kind] : expiries) EXPECT_EQ(panelread::expiryOf(usage).kind, kind) << usage.dump();

    // A success whose data is of no use fails with the fallback, not "操作成功".
    ApiResponse ok;
    // The panel's message is a success text, which would mislead as the reason for a failure.
    ok.success = true;
    ok.message = "操作成功";
    EXPECT_EQ(panelread::refusalOr(ok, "创建订单失败"), "创建订单失败");
    ApiResponse refused;
    refused.message = "库存不足";
    EXPECT_EQ(panelread::refusalOr(refused, "创建订单失败"), "库存不足");
    // With no message from the panel the fallback is used as well.
    refused.message.reset();
    EXPECT_EQ(panelread::refusalOr(refused, "创建订单失败"), "创建订单失败");
}

TEST(PanelReaders, AmountsCountsTimesAndRatesOutOfRangeOrOfAnotherKindAreAbsent) {
    // JSON text has no notation for NaN, so the value is put in directly; dump() prints it as null
    // in the failure messages.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto twoTo64 = ApiJson::parse("18446744073709551616");  // a float: past every integer type
    const ApiJson maxUnsigned = std::uint64_t(18446744073709551615ull);
    using Cents = std::optional<std::int64_t>;
    const Cents none;

    // Amounts in cents: whole, not negative, up to kMaxPriceCents; texts only when asked for.
    struct Amount {
        // Each row is read twice, first as it stands and then with texts allowed, so a row with a
        // text shows what the flag changes.
        ApiJson value;
        Cents number;  // amountCentsOf(value)
        Cents text;    // amountCentsOf(value, true)
    };
    // An amount must be whole, so 1990.0 passes while 1.5 and 1999.9 are refused and not cut.
    // Texts are held to plain digits, with spaces around them allowed: " 250 " gives 250, but
    // "19.9", "1e3" and "-0" give none. Even -0.0 is refused as a number, though it equals zero.
    const std::vector<Amount> amounts = {
        {1999, 1999, 1999},
        {0, 0, 0},
        {1990.0, 1990, 1990},
        {panelread::kMaxPriceCents, panelread::kMaxPriceCents, panelread::kMaxPriceCents},
        {"1990", none, 1990},
        {" 250 ", none, 250},
        {0.001, none, none},
        {-0.0, none, none},
        {1.5, none, none},
        {1999.9, none, none},
        {-100, none, none},
        {-1, none, none},
        {nan, none, none},
        {1e300, none, none},
        {1e308, none, none},
        {twoTo64, none, none},
        {maxUnsigned, none, none},
        {std::numeric_limits<std::int64_t>::max(), none, none},
        {panelread::kMaxPriceCents + 1, none, none},
        {double(panelread::kMaxPriceCents) + 1024, none, none},
        {"NaN", none, none},
        {"-0", none, none},
        {"-100", none, none},
        {"19.9", none, none},
        {"1e3", none, none},
        {"", none, none},
        {"18446744073709551616", none, none},
        {true, none, none},
        {nullptr, none, none},
        {ApiJson::array({1990}), none, none},
        {ApiJson::object(), none, none},
    };
    for (const auto& a : amounts) {
        SCOPED_TRACE(a.value.dump());
        EXPECT_EQ(panelread::amountCentsOf(a.value), a.number);
        EXPECT_EQ(panelread::amountCentsOf(a.value, true), a.text);
        // A price follows the same rules as an amount without texts, so both readers are held to
        // one column and cannot drift apart.
        EXPECT_EQ(panelread::priceCentsOf(a.value), a.number);
    }

    // Counts: whole numbers from 0 up to kMaxCount (a fraction dropped).
    const std::vector<std::pair<ApiJson, Cents>> counts = {
        {0, 0},         {7, 7},         {7.9, 7},         {panelread::kMaxCount, panelread::kMaxCount},
        {-1, none},     {1e300, none},  {nan, none},      {maxUnsigned, none},
        {twoTo64, none}, {"7", none},   {true, none},     {panelread::kMaxCount + 1, none},
    };
    // Unlike an amount, a count drops its fraction, so 7.9 gives 7 where an amount would give
    // none.
    for (const auto& [value, count] : counts) EXPECT_EQ(panelread::countOf(value), count) << value.dump();
    EXPECT_EQ(panelread::countOf("7", true), 7);
    // Allowing texts does not loosen the range: "-7" is read as a number and still refused.
    EXPECT_EQ(panelread::countOf("-7", true), none);

    // Times: Unix seconds after 1970 up to the year 9999.
    const std::vector<std::pair<ApiJson, Cents>> times = {
        {1765800000, 1765800000},
        {1765800000.7, 1765800000},
        {1, 1},
        {panelread::kMaxUnixSeconds, panelread::kMaxUnixSeconds},
        {0, none},
        {-1, none},
        {-0.0, none},
        {panelread::kMaxUnixSeconds + 1, none},
        {1e300, none},
        {nan, none},
        {maxUnsigned, none},
        {twoTo64, none},
        {"1765800000", none},
        {nullptr, none},
        {ApiJson::object(), none},
    };
    // Zero is refused here, though a count of 0 is fine, because the panel's 0 means no time at
    // all. The last second allowed is kMaxUnixSeconds itself, and one more gives none.
    for (const auto& [value, seconds] : times) EXPECT_EQ(panelread::unixSecondsOf(value), seconds) << value.dump();

    // Percentages: finite numbers from 0 to 100.
    using Rate = std::optional<double>;
    struct Percent {
        ApiJson value;
        Rate number;
        Rate text;
    };
    // Fractions are kept, and both ends count. A value past the end is refused and not pulled
    // back, so 100.01 gives none and not 100. -0.0 passes because it compares equal to 0.0. The
    // texts "inf" and "nan" are names that number parsers may accept, so they have rows of their
    // own.
    const std::vector<Percent> percents = {
        {12.5, 12.5, 12.5},   {0, 0.0, 0.0},          {100, 100.0, 100.0},  {-0.0, 0.0, 0.0},
        {"12.5", Rate(), 12.5}, {" 10 ", Rate(), 10.0}, {100.01, Rate(), Rate()}, {-1, Rate(), Rate()},
        {maxUnsigned, Rate(), Rate()}, {twoTo64, Rate(), Rate()}, {nan, Rate(), Rate()}, {1e300, Rate(), Rate()},
        {"inf", Rate(), Rate()}, {"nan", Rate(), Rate()}, {"lots", Rate(), Rate()}, {"", Rate(), Rate()},
        {true, Rate(), Rate()}, {nullptr, Rate(), Rate()},
    };
    for (const auto& p : percents) {
        SCOPED_TRACE(p.value.dump());
        EXPECT_EQ(panelread::percentOf(p.value), p.number);
        EXPECT_EQ(panelread::percentOf(p.value, true), p.text);
    }
}

TEST(ServiceFormat, Money) {
    struct Case {
        ApiJson cents;
        std::string symbol;
        QString expected;
    };
    // The value is in cents and always shows two decimals, so 5 becomes 0.05. Texts are allowed
    // here, so "1990" gives 19.90, but "19.9" is not a whole number of cents and shows as 0.00.
    // The symbol is put in front as given, also when the amount cannot be read.
    const std::vector<Case> cases = {
        {0, "¥", "¥0.00"},           {1234, "¥", "¥12.34"},     {1234, "$", "$12.34"},
        {5, "¥", "¥0.05"},           {100000000, "¥", "¥1000000.00"},
        {"1990", "¥", "¥19.90"},     {" 250 ", "¥", "¥2.50"},   {"19.9", "¥", "¥0.00"},
        {nullptr, "¥", "¥0.00"},     {"abc", "¥", "¥0.00"},     {true, "¥", "¥0.00"},
        {ApiJson::object(), "€", "€0.00"},
        // An amount that cannot be read shows as a missing one, never truncated,
        // negative or wrapped.
        {-5, "¥", "¥0.00"},          {-1234, "¥", "¥0.00"},     {1990.5, "¥", "¥0.00"},
        {1990.99, "¥", "¥0.00"},     {1e308, "¥", "¥0.00"},     {"NaN", "¥", "¥0.00"},
        {std::uint64_t(18446744073709551615ull), "¥", "¥0.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatMoney(c.cents, c.symbol), c.expected) << c.cents.dump();
    EXPECT_EQ(formatMoney(std::int64_t(1999)), QStringLiteral("¥19.99"));
    // A plain integer is shown with its sign, unlike a negative JSON amount, which shows as 0.00.
    // The smallest value has no positive counterpart in 64 bits, so negating it first would
    // overflow; its last two digits, 08, must keep their zero.
    EXPECT_EQ(formatMoney(std::numeric_limits<std::int64_t>::min()),
              QStringLiteral("¥-92233720368547758.08"));
}

TEST(ServiceFormat, LocalDatePatterns) {
    // 2024-03-05 07:08:09 local time: every pattern pads to two digits.
    const QDateTime local(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::LocalTime);
    // The seconds are worked out from a local time, so the expected texts hold in whatever time
    // zone the test runs.
    const std::int64_t seconds = local.toSecsSinceEpoch();
    struct Case {
        DatePattern pattern;
        QString expected;
    };
    const std::vector<Case> cases = {
        {DatePattern::monthDay, "03-05"},
        {DatePattern::monthDayTime, "03-05 07:08"},
        {DatePattern::date, "2024-03-05"},
        {DatePattern::dateTime, "2024-03-05 07:08"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatUnixSeconds(seconds, c.pattern), c.expected);
        // A UTC time is shown in local time too.
        EXPECT_EQ(formatDate(local.toUTC(), c.pattern), c.expected);
    }
    // 24-hour clock.
    const QDateTime evening(QDate(2024, 12, 31), QTime(23, 59), Qt::LocalTime);
    // An hour past noon tells a 24-hour clock from a 12-hour one, which 07:08 above cannot do.
    EXPECT_EQ(formatDate(evening, DatePattern::dateTime), QStringLiteral("2024-12-31 23:59"));

    // A panel's time: "-" when missing, 0 or unreadable, never the epoch's eve.
    EXPECT_EQ(panelTimeText(ApiJson{{"at", seconds}}, "at", DatePattern::dateTime), QStringLiteral("2024-03-05 07:08"));
    // The text "1709593689" would be a fine time as a number, but a panel's time has to be a
    // number, so it shows as "-" like the rest.
    for (const ApiJson& odd : {ApiJson(nullptr), ApiJson(0), ApiJson(-1), ApiJson(1e300), ApiJson("1709593689"),
                               ApiJson(std::uint64_t(18446744073709551615ull))})
        EXPECT_EQ(panelTimeText(ApiJson{{"at", odd}}, "at", DatePattern::dateTime), QStringLiteral("-")) << odd.dump();
    EXPECT_EQ(panelTimeText(ApiJson::object(), "at", DatePattern::date), QStringLiteral("-"));
    // A list has no field "at", and reading one from it must give the dash and not throw.
    EXPECT_EQ(panelTimeText(ApiJson::array(), "at", DatePattern::date), QStringLiteral("-"));
}

}  // namespace
}  // namespace tessarin
