// The user endpoints' answers over the panel's tables: usage, plans,
// orders and their payment, tickets, invitations.
#include "panel_store.h"

#include <QDate>
#include <QDateTime>

namespace tessarin::panel {

namespace {

// Period names that are also price columns of the plans table. saveOrder puts a matching name into
// its SELECT as a column, so each entry has to exist in plans, and a period with an end also needs
// its length in periodSeconds.
const std::vector<std::string>& priceKeys() {
    static const std::vector<std::string> keys{"month_price",    "quarter_price",    "half_year_price", "year_price",
                                               "two_year_price", "three_year_price", "onetime_price"};
    return keys;
}

// Seconds a period adds to a plan's end; 0 for the one-time price (no end).
std::int64_t periodSeconds(const std::string& period) {
    // Periods are fixed lengths, not calendar ones: a month is 30 * 86400 = 2,592,000 seconds, and
    // a year is 365 days whatever leap day falls in it.
    constexpr std::int64_t day = 86400;
    if (period == "month_price") return 30 * day;
    if (period == "quarter_price") return 90 * day;
    if (period == "half_year_price") return 180 * day;
    if (period == "year_price") return 365 * day;
    if (period == "two_year_price") return 730 * day;
    if (period == "three_year_price") return 1095 * day;
    // A name missing from the list above also lands here, and payOrder turns the 0 into a NULL end
    // date.
    return 0;
}

// Keeps the column's own type in the JSON: NULL becomes null, and whole and real numbers stay
// numbers. Whatever is left is taken as text, and std::get throws if it is not.
Json valueOf(Statement& row, int i) {
    if (row.isNull(i)) return nullptr;
    const SqlValue v = row.value(i);
    if (auto* n = std::get_if<std::int64_t>(&v)) return *n;
    if (auto* d = std::get_if<double>(&v)) return *d;
    return std::get<std::string>(v);
}

// A whole number from a JSON number or a text holding one.
std::optional<std::int64_t> wholeNumber(const Json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    // A fraction is cut toward zero, so 12.9 gives 12.
    if (value.is_number_float()) return std::int64_t(value.get<double>());
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        // Digits only: a sign, a space or a decimal point gives nullopt. The limit of 15 digits
        // keeps the value well inside 64 bits, so stoll cannot throw for range.
        if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        return std::stoll(text);
    }
    return std::nullopt;
}

}  // namespace

// An unknown user gives an empty object, not a refusal. A NULL expired_at, a plan without end, is
// reported as expire 0.
Json PanelStore::usage(std::int64_t user) {
    Statement& row = db_.prepare("SELECT u, d, transfer_enable, expired_at FROM users WHERE id = ?");
    row.bind(1, user);
    Json out = Json::object();
    if (row.step())
        out = {{"upload", row.int64(0)}, {"download", row.int64(1)}, {"total", row.int64(2)},
               {"expire", row.optInt64(3).value_or(0)}};
    // One row is read and the statement is left before its end. It belongs to db_, which handed it
    // out by reference, so it is reset before the method returns.
    row.reset();
    return out;
}

Json PanelStore::subscribe(std::int64_t user, const std::string& baseUrl) {
    // The left join keeps a user whose plan_id is NULL or matches no plan; plans.name is then NULL
    // and the answer carries a null plan.
    Statement& row = db_.prepare(
        "SELECT users.email, users.plan_id, users.expired_at, users.u, users.d, users.transfer_enable, "
        "users.subscribe_token, plans.name FROM users LEFT JOIN plans ON plans.id = users.plan_id WHERE users.id = ?");
    row.bind(1, user);
    if (!row.step()) {
        // The reset has to come before the throw, since nothing after it runs.
        row.reset();
        throw PanelRefusal(403, "未登录或登陆已过期");
    }
    // The /sub/ route finds the user by this token. Of the variants listed below, mirror=1 is
    // answered as usual, slow is delayed and fail gets a 502.
    const std::string sub = baseUrl + "/sub/" + row.text(6);
    // Days to the first of next month, when the traffic is reset.
    const QDate today = QDate::currentDate();
    // Counting from day 1 lets the month and year roll over cleanly: on 15 December next is 1
    // January and reset_day is 17. On the 1st the result is the whole month's length, never 0.
    const QDate next = QDate(today.year(), today.month(), 1).addMonths(1);
    Json out = {{"email", row.text(0)},
                {"plan_id", valueOf(row, 1)},
                {"plan", row.isNull(7) ? Json(nullptr) : Json{{"id", row.int64(1)}, {"name", row.text(7)}}},
                {"expired_at", valueOf(row, 2)},
                {"u", row.int64(3)},
                {"d", row.int64(4)},
                {"transfer_enable", row.int64(5)},
                {"reset_day", today.daysTo(next)},
                {"subscribe_url", sub},
                {"subscribe_list", Json::array({sub + "?mirror=1", sub + "?mirror=slow", sub + "?mirror=fail"})}};
    row.reset();
    return out;
}

// Like usage, gives an empty object for an unknown user. plan_id and expired_at go through valueOf
// so that NULL reaches the client as null and not as a number.
Json PanelStore::info(std::int64_t user) {
    Statement& row = db_.prepare("SELECT email, balance, commission, auto_renewal, plan_id, expired_at, "
                                 "transfer_enable, created_at FROM users WHERE id = ?");
    row.bind(1, user);
    Json out = Json::object();
    if (row.step())
        out = {{"email", row.text(0)},          {"balance", row.int64(1)},      {"commission_balance", row.int64(2)},
               {"auto_renewal", row.int64(3)},  {"plan_id", valueOf(row, 4)},   {"expired_at", valueOf(row, 5)},
               {"transfer_enable", row.int64(6)}, {"created_at", row.int64(7)}};
    row.reset();
    return out;
}

Json PanelStore::plans() {
    Statement& row = db_.prepare("SELECT * FROM plans ORDER BY id");
    Json out = Json::array();
    while (row.step()) {
        Json plan = Json::object();
        // Columns are copied under their table names, so a column added to plans shows up in the
        // answer without a change here. A NULL price comes out as null, and saveOrder refuses that
        // period.
        for (int i = 0; i < row.columnCount(); ++i) plan[row.columnName(i)] = valueOf(row, i);
        out.push_back(std::move(plan));
    }
    return out;
}

Json PanelStore::notices(const std::string& baseUrl) {
    // tags holds JSON text, written by addNotice with dump() and parsed back for each row. Text
    // that is not JSON would make parse throw and lose the whole list.
    Statement& row = db_.prepare("SELECT id, title, content, img_url, tags, show, created_at FROM notices ORDER BY id");
    Json out = Json::array();
    while (row.step())
        out.push_back({{"id", row.int64(0)},
                       {"title", row.text(1)},
                       {"content", row.text(2)},
                       {"img_url", [&] {
                            // A path that starts with a slash gets the panel's address in front; a
                            // full URL or a null passes unchanged.
                            Json image = valueOf(row, 3);
                            if (image.is_string() && image.get<std::string>().starts_with('/'))
                                image = baseUrl + image.get<std::string>();
                            return image;
                        }()},
                       {"tags", Json::parse(row.text(4))},
                       {"show", row.int64(5)},
                       {"created_at", row.int64(6)}});
    return out;
}

std::int64_t PanelStore::addNotice(const std::string& title, const std::string& content,
                                  const std::optional<std::string>& imgUrl, const Json& tags, int show) {
    // Stays null unless a URL is given, so a notice without an image is stored with NULL.
    SqlValue image = nullptr;
    if (imgUrl) image = *imgUrl;
    db_.execute("INSERT INTO notices (title, content, img_url, tags, show, created_at) VALUES (?, ?, ?, ?, ?, ?)",
                {title, content, image, tags.dump(), std::int64_t(show), now()});
    // The row just inserted is taken to be the one with the highest id.
    Statement& row = db_.prepare("SELECT max(id) FROM notices");
    return row.step() ? row.int64(0) : 0;
}

void PanelStore::removeNotices() { db_.execute("DELETE FROM notices", {}); }

// Reads by position, in the order kOrderColumns selects, so the two must change together. The
// caller must have stepped onto a row. plan is null when the join found none, as for a deposit
// stored with plan_id 0.
Json PanelStore::orderJson(Statement& row) {
    return {{"trade_no", row.text(0)},     {"plan_id", row.int64(1)},      {"period", row.text(2)},
            {"type", row.int64(3)},        {"status", row.int64(4)},       {"total_amount", row.int64(5)},
            {"created_at", row.int64(6)},  {"updated_at", row.int64(7)},
            {"plan", row.isNull(8) ? Json(nullptr) : Json{{"id", row.int64(1)}, {"name", row.text(8)}}}};
}

// Stops before the WHERE so that orders and orderByTradeNo can each add their own condition.
static const char* kOrderColumns =
    "SELECT orders.trade_no, orders.plan_id, orders.period, orders.type, orders.status, orders.total_amount, "
    "orders.created_at, orders.updated_at, plans.name FROM orders LEFT JOIN plans ON plans.id = orders.plan_id ";

Json PanelStore::orders(std::int64_t user) {
    Statement& row = db_.prepare(std::string(kOrderColumns) + "WHERE orders.user_id = ? ORDER BY orders.created_at DESC");
    row.bind(1, user);
    Json out = Json::array();
    while (row.step()) out.push_back(orderJson(row));
    return out;
}

// Looks at the trade number alone, which is all the payment page has; order() adds the owner
// check.
std::optional<Json> PanelStore::orderByTradeNo(const std::string& tradeNo) {
    Statement& row = db_.prepare(std::string(kOrderColumns) + "WHERE orders.trade_no = ?");
    row.bind(1, tradeNo);
    std::optional<Json> out;
    if (row.step()) out = orderJson(row);
    row.reset();
    return out;
}

Json PanelStore::order(std::int64_t user, const std::string& tradeNo) {
    auto owner = db_.scalar("SELECT user_id FROM orders WHERE trade_no = ?", {tradeNo});
    // Another user's order gets the same refusal as a missing one, so the answer does not tell the
    // two apart.
    if (!owner || std::get<std::int64_t>(*owner) != user) throw PanelRefusal(422, "订单不存在");
    return *orderByTradeNo(tradeNo);
}

// Prices a new order and records it with status 0, waiting for payment; the user's row changes
// only in payOrder. The type is 9 for a deposit, 4 for a traffic reset and 1 for a plan.
std::string PanelStore::saveOrder(std::int64_t user, const Json& body) {
    const std::string period = body.value("period", Json()).is_string() ? body["period"].get<std::string>() : "";
    const auto planId = wholeNumber(body.value("plan_id", Json()));
    std::int64_t total = 0;
    int type = 1;
    if (period == "deposit") {
        const auto amount = wholeNumber(body.value("deposit_amount", Json()));
        // Amounts are in hundredths, as money() prints them, so the upper bound of 10,000,000 is
        // 100,000.00.
        if (!amount || *amount <= 0 || *amount > 10000000) throw PanelRefusal(422, "充值金额无效");
        total = *amount;
        type = 9;
    } else {
        if (!planId) throw PanelRefusal(422, "套餐无效");
        const bool reset = period == "reset_price";
        if (!reset && std::find(priceKeys().begin(), priceKeys().end(), period) == priceKeys().end())
            throw PanelRefusal(422, "订阅周期无效");
        if (reset) {
            // No such user, a NULL plan and a different plan all end in the same refusal: a reset
            // can be bought only for the plan the user holds.
            auto current = db_.scalar("SELECT plan_id FROM users WHERE id = ?", {user});
            if (!current || !std::holds_alternative<std::int64_t>(*current) ||
                std::get<std::int64_t>(*current) != *planId)
                throw PanelRefusal(422, "只能重置当前套餐的流量");
            type = 4;
        }
        // The column name comes from the fixed list above, never from the body.
        auto price = db_.scalar("SELECT " + quoteIdentifier(period) + " FROM plans WHERE id = ?", {*planId});
        // An empty result means there is no such plan. A plan whose price is NULL exists but is
        // not sold for this period, which the next check refuses.
        if (!price) throw PanelRefusal(422, "套餐不存在");
        if (!std::holds_alternative<std::int64_t>(*price)) throw PanelRefusal(422, "该套餐不支持此周期");
        total = std::get<std::int64_t>(*price);
        if (!reset && body.contains("coupon_code") && body["coupon_code"].is_string() &&
            !body["coupon_code"].get<std::string>().empty()) {
            // An unknown code throws and stops the order. Type 1 takes a fixed amount off, but not
            // below 0; any other type is a percentage. With a total of 1999 and a value of 20,
            // 1999 * 80 / 100 gives 1599, the remainder dropped.
            const Json coupon = checkCoupon(body["coupon_code"].get<std::string>(), *planId);
            total = coupon["type"] == 1 ? std::max<std::int64_t>(0, total - coupon["value"].get<std::int64_t>())
                                        : total * (100 - coupon["value"].get<std::int64_t>()) / 100;
        }
    }
    const std::int64_t t = now();
    // Time, then eight random digits; a clash with an existing number draws again.
    std::string tradeNo;
    do {
        // The remainder is at most 89,999,999, so adding 10,000,000 always gives eight digits, and
        // the whole number has 14 + 8 = 22.
        tradeNo = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")).toStdString() +
                  std::to_string(10000000 + std::stoll(randomHex(4), nullptr, 16) % 90000000);
    } while (db_.scalar("SELECT 1 FROM orders WHERE trade_no = ?", {tradeNo}));
    // Without a column list the values must follow the table's own column order. The literal 0 is
    // the waiting status, and a deposit that names no plan is stored with plan 0.
    db_.execute("INSERT INTO orders VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?)",
                {tradeNo, user, planId.value_or(0), period, std::int64_t(type), total, t, t});
    return tradeNo;
}

// Throws unless the order is the user's own and still waits for payment; it changes nothing.
void PanelStore::checkoutable(std::int64_t user, const std::string& tradeNo) {
    const Json o = order(user, tradeNo);
    if (o["status"] != 0) throw PanelRefusal(422, "订单状态不允许支付");
}

// Only a waiting order moves to status 2. As payOrder skips every status but 0, a cancelled order
// can no longer be paid.
void PanelStore::cancelOrder(std::int64_t user, const std::string& tradeNo) {
    const Json o = order(user, tradeNo);
    if (o["status"] != 0) throw PanelRefusal(422, "只能取消待支付的订单");
    db_.execute("UPDATE orders SET status = 2, updated_at = ? WHERE trade_no = ?", {now(), tradeNo});
}

void PanelStore::payOrder(const std::string& tradeNo) {
    // The status check and all updates share one transaction, so an order is not marked paid
    // without its plan, balance or commission.
    db_.transaction([&] {
        Statement& row = db_.prepare("SELECT user_id, plan_id, period, status, total_amount FROM orders WHERE trade_no = ?");
        row.bind(1, tradeNo);
        if (!row.step()) {
            row.reset();
            throw PanelRefusal(422, "订单不存在");
        }
        const std::int64_t user = row.int64(0), planId = row.int64(1), status = row.int64(3), total = row.int64(4);
        const std::string period = row.text(2);
        // The values were copied out first because the row cannot be read after the reset.
        row.reset();
        // A repeated payment ends here without an error, so a deposit or commission is added only
        // once.
        if (status != 0) return;
        const std::int64_t t = now();
        if (period == "deposit") {
            db_.execute("UPDATE users SET balance = balance + ? WHERE id = ?", {total, user});
        } else if (period == "reset_price") {
            db_.execute("UPDATE users SET u = 0, d = 0 WHERE id = ?", {user});
        } else {
            // The plan's figure is multiplied by kGiB before it goes into the user's row. A plan
            // that no longer exists counts as 0.
            auto gb = db_.scalar("SELECT transfer_enable FROM plans WHERE id = ?", {planId});
            const std::int64_t seconds = periodSeconds(period);
            // Time is added to the later of now and the current end: with 10 days left,
            // month_price ends 40 days from now, while a past or NULL end gives 30. Zero seconds
            // clears the end. Used traffic restarts at 0 in each case.
            db_.execute("UPDATE users SET plan_id = ?, transfer_enable = ?, u = 0, d = 0, expired_at = CASE WHEN ? = 0 "
                        "THEN NULL ELSE max(coalesce(expired_at, 0), ?) + ? END WHERE id = ?",
                        {planId, std::get<std::int64_t>(gb.value_or(SqlValue(std::int64_t(0)))) * kGiB, seconds, t,
                         seconds, user});
        }
        db_.execute("UPDATE orders SET status = 3, updated_at = ? WHERE trade_no = ?", {t, tradeNo});
        // The inviter earns a tenth of every paid order, confirmed at once.
        auto inviter = db_.scalar("SELECT invited_by FROM users WHERE id = ?", {user});
        // A user without an inviter has NULL here and skips the block, as does an order that a
        // coupon brought down to 0. The tenth is cut to a whole number, so 1599 earns 159.
        if (inviter && std::holds_alternative<std::int64_t>(*inviter) && total > 0) {
            const std::int64_t who = std::get<std::int64_t>(*inviter);
            db_.execute("INSERT INTO commissions (user_id, trade_no, order_amount, get_amount, confirmed, created_at) "
                        "VALUES (?, ?, ?, ?, 1, ?)",
                        {who, tradeNo, total, total / 10, t});
            db_.execute("UPDATE users SET commission = commission + ? WHERE id = ?", {total / 10, who});
        }
    });
}

// saveOrder calls this while pricing, so a coupon is checked again when the order is placed. The
// plan only has to exist; the coupon's row names none.
Json PanelStore::checkCoupon(const std::string& code, std::int64_t planId) {
    if (!db_.scalar("SELECT 1 FROM plans WHERE id = ?", {planId})) throw PanelRefusal(422, "套餐不存在");
    Statement& row = db_.prepare("SELECT name, type, value FROM coupons WHERE code = ?");
    row.bind(1, code);
    if (!row.step()) {
        row.reset();
        throw PanelRefusal(422, "优惠券无效");
    }
    Json out = {{"name", row.text(0)}, {"type", row.int64(1)}, {"value", row.int64(2)}};
    row.reset();
    return out;
}

void PanelStore::setAutoRenewal(std::int64_t user, int value) {
    db_.execute("UPDATE users SET auto_renewal = ? WHERE id = ?", {std::int64_t(value), user});
}

void PanelStore::redeemGiftCard(std::int64_t user, const std::string& code) {
    auto amount = db_.scalar("SELECT amount FROM gift_cards WHERE code = ?", {code});
    if (!amount) throw PanelRefusal(422, "礼品卡无效");
    // A use is recorded for code and user together, so a card works once for each user and another
    // user can still redeem the same code.
    if (db_.scalar("SELECT 1 FROM gift_card_uses WHERE code = ? AND user_id = ?", {code, user}))
        throw PanelRefusal(422, "该礼品卡已使用");
    // The use and the credit are written together, so a card is not used up without its amount
    // reaching the balance.
    db_.transaction([&] {
        db_.execute("INSERT INTO gift_card_uses VALUES (?, ?)", {code, user});
        db_.execute("UPDATE users SET balance = balance + ? WHERE id = ?", {*amount, user});
    });
}

// The newest record comes first; a user without traffic gets an empty array.
Json PanelStore::trafficLog(std::int64_t user) {
    Statement& row = db_.prepare("SELECT u, d, record_at FROM traffic WHERE user_id = ? ORDER BY record_at DESC");
    row.bind(1, user);
    Json out = Json::array();
    while (row.step()) out.push_back({{"u", row.int64(0)}, {"d", row.int64(1)}, {"record_at", row.int64(2)}});
    return out;
}

void PanelStore::reportClient(std::int64_t user) {
    db_.execute("UPDATE users SET reported_at = ? WHERE id = ?", {now(), user});
}

}  // namespace tessarin::panel
