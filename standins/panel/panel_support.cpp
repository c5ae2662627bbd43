// Tickets, commission and invitations over the panel's tables.
#include "panel_store.h"

namespace tessarin::panel {

namespace {

// Refuses with 422 a text that is empty or holds only spaces, tabs and line ends, since
// find_first_not_of gives npos for both. The limit counts bytes, not characters: a common Chinese
// character takes three in UTF-8, so 200 bytes hold 66 of them.
void checkText(const std::string& text, const char* what, std::size_t limit) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) throw PanelRefusal(422, std::string(what) + "不能为空");
    if (text.size() > limit) throw PanelRefusal(422, std::string(what) + "过长");
}

}  // namespace

Json PanelStore::tickets(std::int64_t user) {
    Statement& row = db_.prepare("SELECT id, subject, level, status, reply_status, created_at, updated_at FROM tickets "
                                 "WHERE user_id = ? ORDER BY updated_at DESC, id DESC");
    row.bind(1, user);
    // Starts as an array so that a user without tickets gets [] rather than null.
    Json out = Json::array();
    while (row.step())
        out.push_back({{"id", row.int64(0)},          {"subject", row.text(1)},    {"level", row.int64(2)},
                       {"status", row.int64(3)},      {"reply_status", row.int64(4)},
                       {"created_at", row.int64(5)},  {"updated_at", row.int64(6)}});
    return out;
}

// Looks the id up among the user's own tickets, so another user's ticket gets the same refusal as
// an id that does not exist. replyTicket and closeTicket rely on this check before they write.
Json PanelStore::ticket(std::int64_t user, std::int64_t id) {
    Json found;
    for (const Json& t : tickets(user))
        if (t["id"] == id) found = t;
    if (found.is_null()) throw PanelRefusal(422, "工单不存在");
    Statement& row = db_.prepare("SELECT id, is_me, message, created_at FROM ticket_messages WHERE ticket_id = ? "
                                 "ORDER BY id");
    row.bind(1, id);
    Json messages = Json::array();
    while (row.step())
        messages.push_back({{"id", row.int64(0)}, {"is_me", row.int64(1) != 0}, {"message", row.text(2)},
                            {"created_at", row.int64(3)}});
    found["message"] = std::move(messages);
    return found;
}

// Texts and level are checked before anything is written. withdraw also comes through here, so the
// same limits apply to the subject and message it builds.
void PanelStore::saveTicket(std::int64_t user, const std::string& subject, const std::string& message, int level) {
    checkText(subject, "主题", 200);
    checkText(message, "消息", 20000);
    if (level < 0 || level > 2) throw PanelRefusal(422, "工单等级无效");
    const std::int64_t t = now();
    db_.transaction([&] {
        db_.execute("INSERT INTO tickets (user_id, subject, level, status, reply_status, created_at, updated_at) "
                    "VALUES (?, ?, ?, 0, 0, ?, ?)",
                    {user, subject, std::int64_t(level), t, t});
        // lastInsertRowId is read while the arguments are built, so it still gives the new
        // ticket's id. An insert placed between the two statements would attach the message to the
        // wrong ticket.
        db_.execute("INSERT INTO ticket_messages (ticket_id, is_me, message, created_at) VALUES (?, 1, ?, ?)",
                    {db_.lastInsertRowId(), message, t});
    });
}

void PanelStore::replyTicket(std::int64_t user, std::int64_t id, const std::string& message) {
    checkText(message, "消息", 20000);
    const Json t = ticket(user, id);
    // Status 0 is open and 1, written by closeTicket and closeTicketAsSupport, is closed. A reply
    // does not reopen a ticket.
    if (t["status"] != 0) throw PanelRefusal(422, "工单已关闭");
    const std::int64_t at = now();
    db_.transaction([&] {
        db_.execute("INSERT INTO ticket_messages (ticket_id, is_me, message, created_at) VALUES (?, 1, ?, ?)",
                    {id, message, at});
        // Takes back the 1 that postSupportReply sets, and the new updated_at moves the ticket to
        // the front of tickets().
        db_.execute("UPDATE tickets SET reply_status = 0, updated_at = ? WHERE id = ?", {at, id});
    });
}

void PanelStore::closeTicket(std::int64_t user, std::int64_t id) {
    (void)ticket(user, id);
    // The UPDATE matches on the id alone, so the ticket() call before it is what keeps a user from
    // closing someone else's ticket.
    db_.execute("UPDATE tickets SET status = 1, updated_at = ? WHERE id = ?", {now(), id});
}

// The support side of replyTicket: it takes no user and so makes no ownership check, and stores
// the message with is_me 0.
void PanelStore::postSupportReply(std::int64_t ticketId, const std::string& message) {
    const std::int64_t at = now();
    db_.transaction([&] {
        db_.execute("INSERT INTO ticket_messages (ticket_id, is_me, message, created_at) VALUES (?, 0, ?, ?)",
                    {ticketId, message, at});
        db_.execute("UPDATE tickets SET reply_status = 1, updated_at = ? WHERE id = ?", {at, ticketId});
    });
}

void PanelStore::closeTicketAsSupport(std::int64_t ticketId) {
    db_.execute("UPDATE tickets SET status = 1, updated_at = ? WHERE id = ?", {now(), ticketId});
}

// The amount is in hundredths. 1205 is written as "12.05": 100 + 5 gives "105", and substr(1)
// drops the 1 but keeps the zero. The deduction and the ticket belong to one transaction, and
// saveTicket opens its own inside it, so db_.transaction has to allow nesting.
void PanelStore::withdraw(std::int64_t user, std::int64_t amount, const std::string& account, const std::string& method) {
    checkText(account, "提现账号", 200);
    if (method != "支付宝" && method != "USDT") throw PanelRefusal(422, "提现方式无效");
    if (amount <= 0) throw PanelRefusal(422, "提现金额无效");
    db_.transaction([&] {
        db_.execute("UPDATE users SET commission = commission - ? WHERE id = ? AND commission >= ?", {amount, user, amount});
        // The UPDATE both tests and deducts, so no separate read of the commission can go stale.
        // No changed row means too little commission or no such user.
        if (db_.changes() == 0) throw PanelRefusal(422, "可提现佣金不足");
        // A withdrawal is a ticket to support, as the panel handles it by hand.
        saveTicket(user, "[提现申请] " + method,
                   "提现金额：" + std::to_string(amount / 100) + "." + std::to_string(100 + amount % 100).substr(1) +
                       "\n提现账号：" + account,
                   2);
    });
}

void PanelStore::transfer(std::int64_t user, std::int64_t amount) {
    if (amount <= 0) throw PanelRefusal(422, "划转金额无效");
    db_.transaction([&] {
        // One statement changes both columns, so the sum of commission and balance stays the same.
        db_.execute("UPDATE users SET commission = commission - ?, balance = balance + ? WHERE id = ? AND "
                    "commission >= ?",
                    {amount, amount, user, amount});
        if (db_.changes() == 0) throw PanelRefusal(422, "可用佣金不足");
    });
}

Json PanelStore::invites(std::int64_t user) {
    Statement& row = db_.prepare("SELECT code, pv FROM invite_codes WHERE user_id = ? ORDER BY created_at");
    row.bind(1, user);
    Json codes = Json::array();
    while (row.step()) codes.push_back({{"code", row.text(0)}, {"pv", row.int64(1)}});
    // Gives 0 when the query returns no row or a value that is not an integer, such as NULL.
    const auto count = [&](const char* sql) {
        auto v = db_.scalar(sql, {user});
        return v && std::holds_alternative<std::int64_t>(*v) ? std::get<std::int64_t>(*v) : std::int64_t(0);
    };
    // Position gives each figure its meaning: invited users, confirmed commission, unconfirmed
    // commission, a fixed 10, and the commission the user holds now.
    const Json stat = Json::array(
        {count("SELECT count(*) FROM users WHERE invited_by = ?"),
         count("SELECT coalesce(sum(get_amount), 0) FROM commissions WHERE user_id = ? AND confirmed = 1"),
         count("SELECT coalesce(sum(get_amount), 0) FROM commissions WHERE user_id = ? AND confirmed = 0"), 10,
         count("SELECT commission FROM users WHERE id = ?")});
    return {{"codes", codes}, {"stat", stat}};
}

void PanelStore::newInviteCode(std::int64_t user) {
    auto count = db_.scalar("SELECT count(*) FROM invite_codes WHERE user_id = ?", {user});
    // With four codes a fifth is still made; with five the call is refused.
    if (count && std::get<std::int64_t>(*count) >= 5) throw PanelRefusal(422, "邀请码数量已达上限");
    // No columns are named, so the values must follow the table's column order, and an added
    // column would break this insert.
    db_.execute("INSERT INTO invite_codes VALUES (?, ?, 0, ?)", {"INV" + randomHex(3), user, now()});
}

Json PanelStore::inviteDetails(std::int64_t user, int page, int pageSize) {
    if (page < 1 || pageSize < 1 || pageSize > 100) throw PanelRefusal(422, "分页参数无效");
    Statement& row = db_.prepare("SELECT order_amount, get_amount, trade_no, created_at FROM commissions "
                                 "WHERE user_id = ? ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?");
    // Page 3 of size 20 skips 40 rows. The widening to 64 bits comes before the multiplication, so
    // a large page number cannot overflow int. The id in the sort keeps rows of the same second in
    // a fixed order across pages.
    row.bindAll({user, std::int64_t(pageSize), std::int64_t(page - 1) * pageSize});
    Json data = Json::array();
    while (row.step())
        data.push_back({{"order_amount", row.int64(0)}, {"get_amount", row.int64(1)}, {"trade_no", row.text(2)},
                        {"created_at", row.int64(3)}});
    auto total = db_.scalar("SELECT count(*) FROM commissions WHERE user_id = ?", {user});
    return {{"data", data}, {"total", std::get<std::int64_t>(total.value_or(SqlValue(std::int64_t(0))))}};
}

}  // namespace tessarin::panel
