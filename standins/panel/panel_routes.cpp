// The signed-in user's endpoints: account, plans, orders, tickets, invitations.
#include "panel_http.h"
#include "panel_server.h"

namespace tessarin::panel {

// Fills the route table with the endpoints a signed-in user calls, from account and plans to
// orders, tickets and invitations. A handler turns the Authorization header into a user id through
// userOf, reads its fields, hands both to store_ and wraps the result in the success envelope.
// Validation and sign-in failures are thrown as PanelRefusal, which answerFor turns into a fail
// envelope, so handlers hold no error paths of their own. The constructor runs these three
// functions before registerRoutes, which passes on only the route patterns already in the table.
void PanelServer::addUserRoutes() {
    add("/user/checkLogin", "GET", [this](const QHttpServerRequest& r) {
        (void)userOf(r);
        // is_login can be a constant because userOf has already thrown a 403 for a request without
        // a valid session; the id itself is not needed.
        return success({{"is_login", true}, {"is_admin", false}});
    });
    // url() is evaluated per request, since port_ is still 0 while the constructor registers these
    // handlers.
    add("/user/getSubscribe", "GET",
        [this](const QHttpServerRequest& r) { return success(store_.subscribe(userOf(r), url().toStdString())); });
    add("/user/reportClient", "GET", [this](const QHttpServerRequest& r) {
        store_.reportClient(userOf(r));
        return success(true);
    });
    add("/user/info", "GET", [this](const QHttpServerRequest& r) { return success(store_.info(userOf(r))); });
    add("/user/comm/config", "GET", [this](const QHttpServerRequest& r) {
        (void)userOf(r);
        return success({{"telegram_discuss_link", "https://chat.example.com/tessarin"},
                        {"currency_symbol", "¥"},
                        {"currency", "CNY"},
                        {"withdraw_methods", Json::array({"支付宝", "USDT"})},
                        {"withdraw_close", 0},
                        {"commission_distribution_enable", 0}});
    });
    add("/user/notice/fetch", "GET", [this](const QHttpServerRequest& r) {
        (void)userOf(r);
        return success(store_.notices(url().toStdString()));
    });
    add("/user/plan/fetch", "GET", [this](const QHttpServerRequest& r) {
        (void)userOf(r);
        return success(store_.plans());
    });
    add("/user/update", "POST", [this](const QHttpServerRequest& r) {
        const std::int64_t user = userOf(r);
        const Json body = bodyOf(r);
        const auto value = body.find("auto_renewal");
        // The value must be a JSON integer, 0 or 1. A form body yields texts, so auto_renewal=1
        // sent as a form field is refused, as are a JSON true and an absent key.
        if (value == body.end() || !value->is_number_integer() || (*value != 0 && *value != 1))
            throw PanelRefusal(422, "自动续费参数无效");
        store_.setAutoRenewal(user, value->get<int>());
        return success(true);
    });
    add("/user/redeemgiftcard", "POST", [this](const QHttpServerRequest& r) {
        const std::int64_t user = userOf(r);
        store_.redeemGiftCard(user, textField(bodyOf(r), "giftcard", "礼品卡"));
        return success(true, "兑换成功");
    });
    add("/user/stat/getTrafficLog", "GET",
        [this](const QHttpServerRequest& r) { return success(store_.trafficLog(userOf(r))); });
}

void PanelServer::addOrderRoutes() {
    add("/user/order/getPaymentMethod", "GET", [this](const QHttpServerRequest& r) {
        (void)userOf(r);
        // These ids must agree with the check in checkout, which accepts 1 and 2 alone.
        return success(Json::array({Json{{"id", 1}, {"name", "支付宝"}, {"payment", "local"}},
                                    Json{{"id", 2}, {"name", "微信支付"}, {"payment", "local"}}}));
    });
    add("/user/order/save", "POST", [this](const QHttpServerRequest& r) {
        const std::int64_t user = userOf(r);
        return success(store_.saveOrder(user, bodyOf(r)));
    });
    add("/user/order/checkout", "POST", [this](const QHttpServerRequest& r) {
        const std::int64_t user = userOf(r);
        const Json body = bodyOf(r);
        const std::string tradeNo = textField(body, "trade_no", "订单号");
        const std::int64_t method = integerField(body, "method", "支付方式");
        if (method != 1 && method != 2) throw PanelRefusal(422, "支付方式不可用");
        // Stands before the address is built, so a refusal thrown by the store keeps the client
        // from getting a payment link.
        store_.checkoutable(user, tradeNo);
        // The order number becomes one path segment, so it is percent-encoded: a slash in it turns
        // into %2F and cannot split the path.
        const QString path = QStringLiteral("/pay/") + QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(tradeNo)));
        // Measurements of long payment addresses set this row by hand; nothing else does.
        return success((url() + path).toStdString() + store_.setting("checkout_url_tail").value_or(""));
    });
    add("/user/order/check", "GET", [this](const QHttpServerRequest& r) {
        const std::int64_t user = userOf(r);
        const std::string tradeNo = queryValue(r, QStringLiteral("trade_no"));
        if (tradeNo.empty()) throw PanelRefusal(422, "订单号不能为空");
        // Same lookup as the detail route, cut down to the status field.
        return success(store_.order(user, tradeNo)["status"]);
    });
    add("/user/order/detail", "GET", [this](const QHttpServerRequest& r) {
        const std::int64_t user = userOf(r);
        const std::string tradeNo = queryValue(r, QStringLiteral("trade_no"));
        if (tradeNo.empty()) throw PanelRefusal(422, "订单号不能为空");
        return success(store_.order(user, tradeNo));
    });
    add("/user/order/fetch", "GET", [this](const QHttpServerRequest& r) { return success(store_.orders(userOf(r))); });
    add("/user/order/cancel", "POST", [this](const QHttpServerRequest& r) {
        const std::int64_t user = userOf(r);
        store_.cancelOrder(user, textField(bodyOf(r), "trade_no", "订单号"));
        return success(true);
    });
    add("/user/coupon/check", "POST", [this](const QHttpServerRequest& r) {
        (void)userOf(r);
        const Json body = bodyOf(r);
        // C++ leaves the order of the two field readers open, so when both fields are bad either
        // message may come back.
        return success(store_.checkCoupon(textField(body, "code", "优惠券"), integerField(body, "plan_id", "套餐")));
    });
}

void PanelServer::addSupportRoutes() {
    add("/user/ticket/fetch", "GET", [this](const QHttpServerRequest& r) {
        const std::int64_t user = userOf(r);
        const std::string id = queryValue(r, QStringLiteral("id"));
        if (id.empty()) return success(store_.tickets(user));
        // The id arrives as query text, so it is wrapped in a one-field object to reuse
        // integerField's parsing and its 422: id=12 becomes {"id":"12"}.
        return success(store_.ticket(user, integerField(Json{{"id", id}}, "id", "工单")));
    });
    add("/user/ticket/save", "POST", [this](const QHttpServerRequest& r) {
        const std::int64_t user = userOf(r);
        const Json body = bodyOf(r);
        const std::int64_t level = integerField(body, "level", "工单等级");
        // Checked at 64 bits before the cast to int; otherwise 4294967296 would narrow to 0 and
        // pass as a valid level.
        if (level < 0 || level > 2) throw PanelRefusal(422, "工单等级无效");
        store_.saveTicket(user, textField(body, "subject", "主题"), textField(body, "message", "消息"), int(level));
        return success(true);
    });
    add("/user/ticket/reply", "POST", [this](const QHttpServerRequest& r) {
        const std::int64_t user = userOf(r);
        const Json body = bodyOf(r);
        store_.replyTicket(user, integerField(body, "id", "工单"), textField(body, "message", "消息"));
        return success(true);
    });
    add("/user/ticket/close", "POST", [this](const QHttpServerRequest& r) {
        const std::int64_t user = userOf(r);
        store_.closeTicket(user, integerField(bodyOf(r), "id", "工单"));
        return success(true);
    });
    add("/user/ticket/withdraw", "POST", [this](const QHttpServerRequest& r) {
        const std::int64_t user = userOf(r);
        const Json body = bodyOf(r);
        store_.withdraw(user, integerField(body, "withdraw_amount", "提现金额"),
                        textField(body, "withdraw_account", "提现账号"), textField(body, "withdraw_method", "提现方式"));
        return success(true);
    });
    add("/user/transfer", "POST", [this](const QHttpServerRequest& r) {
        const std::int64_t user = userOf(r);
        store_.transfer(user, integerField(bodyOf(r), "transfer_amount", "划转金额"));
        return success(true);
    });
    add("/user/invite/fetch", "GET", [this](const QHttpServerRequest& r) { return success(store_.invites(userOf(r))); });
    // A GET that writes: each request asks the store for a new code, and the answer is only true,
    // without the code.
    add("/user/invite/save", "GET", [this](const QHttpServerRequest& r) {
        store_.newInviteCode(userOf(r));
        return success(true);
    });
    add("/user/invite/details", "GET", [this](const QHttpServerRequest& r) {
        const std::int64_t user = userOf(r);
        const Json query = {{"current", queryValue(r, QStringLiteral("current"))},
                            {"page_size", queryValue(r, QStringLiteral("page_size"))}};
        const std::int64_t page = integerField(query, "current", "页码");
        const std::int64_t size = integerField(query, "page_size", "每页数量");
        // Both bounds are tested before the casts to int. The largest page and size, 100000 and
        // 100, multiply to 10000000, so an offset worked out in int cannot overflow.
        if (page < 1 || page > 100000 || size < 1 || size > 100) throw PanelRefusal(422, "分页参数无效");
        return success(store_.inviteDetails(user, int(page), int(size)));
    });
}

}  // namespace tessarin::panel
