/*
 * Opens the panel's SQLite database, fills a new one with demo data, and handles accounts,
 * passwords and logins. The constructor fixes the order: folder and file permissions, schema,
 * seeding, then loading the facts that start-up prints. Markers in the settings table record which
 * seeding steps are done, so a restart skips them. newLogin stores a digest of the auth value it
 * hands out, and userForAuth hashes what a request carries to find that row again. Emails are
 * lowercased both on writing and on lookup.
 */
#include "panel_store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

namespace tessarin::panel {

namespace {

constexpr int kIterations = 60000;

std::string toHex(const unsigned char* data, std::size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Derives 32 bytes and returns them as 64 hex characters. The salt is used as the text it is
// given, not decoded from hex to bytes, so hashing and verifying must both pass it in that form.
std::string pbkdf2(const std::string& password, const std::string& salt, int iterations) {
    std::array<unsigned char, 32> out{};
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                          int(salt.size()), iterations, EVP_sha256(), int(out.size()), out.data()) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return toHex(out.data(), out.size());
}

std::string sha256Hex(const std::string& text) {
    std::array<unsigned char, 32> out{};
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), out.data(), &size, EVP_sha256(), nullptr);
    return toHex(out.data(), size);
}

// Changes ASCII letters only; the bytes of other UTF-8 characters pass through. The UNIQUE
// constraint on users.email compares exact text, so Demo@ and demo@ are one account only because
// callers lower both.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Written only by this process, readable only by its user.
void writeOwnerOnly(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write " + path.toStdString());
    // The mode is narrowed while the file is still empty, before the bytes go in.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(bytes);
}

// Runs on each start. IF NOT EXISTS leaves existing tables alone, so a column added here does not
// reach a database made earlier. Several inserts below name no columns (plans, orders and logins
// among them) and rely on the column order here. Money is in hundredths: the coupon for five yuan
// off has the value 500. plans.transfer_enable counts gigabytes, users.transfer_enable bytes.
const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE, password TEXT NOT NULL,
  balance INTEGER NOT NULL DEFAULT 0, commission INTEGER NOT NULL DEFAULT 0,
  plan_id INTEGER, expired_at INTEGER, u INTEGER NOT NULL DEFAULT 0, d INTEGER NOT NULL DEFAULT 0,
  transfer_enable INTEGER NOT NULL DEFAULT 0, auto_renewal INTEGER NOT NULL DEFAULT 0,
  subscribe_token TEXT NOT NULL UNIQUE, invited_by INTEGER, reported_at INTEGER, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS logins (auth_digest TEXT PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id));
CREATE TABLE IF NOT EXISTS plans (
  id INTEGER PRIMARY KEY, name TEXT NOT NULL, content TEXT, transfer_enable INTEGER NOT NULL,
  month_price INTEGER, quarter_price INTEGER, half_year_price INTEGER, year_price INTEGER,
  two_year_price INTEGER, three_year_price INTEGER, onetime_price INTEGER, reset_price INTEGER);
CREATE TABLE IF NOT EXISTS orders (
  trade_no TEXT PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id), plan_id INTEGER NOT NULL,
  period TEXT NOT NULL, type INTEGER NOT NULL, status INTEGER NOT NULL, total_amount INTEGER NOT NULL,
  created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tickets (
  id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id), subject TEXT NOT NULL,
  level INTEGER NOT NULL, status INTEGER NOT NULL, reply_status INTEGER NOT NULL,
  created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS ticket_messages (
  id INTEGER PRIMARY KEY, ticket_id INTEGER NOT NULL REFERENCES tickets(id), is_me INTEGER NOT NULL,
  message TEXT NOT NULL, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS invite_codes (
  code TEXT PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id), pv INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS commissions (
  id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id), trade_no TEXT NOT NULL,
  order_amount INTEGER NOT NULL, get_amount INTEGER NOT NULL, confirmed INTEGER NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS notices (
  id INTEGER PRIMARY KEY, title TEXT NOT NULL, content TEXT NOT NULL, img_url TEXT, tags TEXT NOT NULL,
  show INTEGER NOT NULL, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS traffic (
  user_id INTEGER NOT NULL REFERENCES users(id), u INTEGER NOT NULL, d INTEGER NOT NULL, record_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS coupons (code TEXT PRIMARY KEY, name TEXT NOT NULL, type INTEGER NOT NULL,
  value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS gift_cards (code TEXT PRIMARY KEY, amount INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS gift_card_uses (code TEXT NOT NULL, user_id INTEGER NOT NULL, PRIMARY KEY (code, user_id));
)sql";

}  // namespace

// The argument counts random bytes, not characters: randomHex(16) gives 32 hex digits. A failing
// generator throws, so the zero-filled buffer is not returned as a token.
std::string randomHex(int bytes) {
    std::string raw(std::size_t(bytes), '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), bytes) != 1) throw std::runtime_error("no randomness");
    return toHex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

// A fresh salt makes equal passwords store different strings. The iteration count travels with the
// hash and verifyPassword reads it from there, so changing kIterations leaves existing passwords
// valid.
std::string hashPassword(const std::string& password) {
    const std::string salt = randomHex(16);
    return "pbkdf2$" + std::to_string(kIterations) + "$" + salt + "$" + pbkdf2(password, salt, kIterations);
}

bool verifyPassword(const std::string& password, const std::string& stored) {
    // When a '$' is missing, find returns npos, and npos + 1 wraps to 0, so the next search starts
    // again at the front and may succeed. That is why all three results are checked together
    // afterwards.
    const auto a = stored.find('$');
    const auto b = stored.find('$', a + 1);
    const auto c = stored.find('$', b + 1);
    if (a == std::string::npos || b == std::string::npos || c == std::string::npos) return false;
    if (stored.substr(0, a) != "pbkdf2") return false;
    const int iterations = std::atoi(stored.substr(a + 1, b - a - 1).c_str());
    if (iterations <= 0) return false;
    const std::string expected = stored.substr(c + 1);
    const std::string actual = pbkdf2(password, stored.substr(b + 1, c - b - 1), iterations);
    // The sizes are compared first because CRYPTO_memcmp reads actual.size() bytes from both
    // strings. Its running time does not depend on where they differ.
    return actual.size() == expected.size() && CRYPTO_memcmp(actual.data(), expected.data(), actual.size()) == 0;
}

// The data folder and the database (it holds subscription tokens) are made
// owner-only before the database is opened; SQLite gives its journal files
// the database's own permissions.
static std::string databasePath(const std::string& dataDir) {
    QDir().mkpath(QString::fromStdString(dataDir));
    ::chmod(dataDir.c_str(), 0700);
    const std::string path = QDir(QString::fromStdString(dataDir)).filePath(QStringLiteral("panel.sqlite")).toStdString();
    // O_CREAT without O_TRUNC makes an empty file when there is none and keeps the content of an
    // existing database. The mode 0600 applies only to a newly created file, so the chmod below
    // covers one that was already there.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    ::chmod(path.c_str(), 0600);
    return path;
}

PanelStore::PanelStore(const std::string& dataDir) : db_(databasePath(dataDir)) {
    db_.executeScript("PRAGMA foreign_keys=ON;");
    createSchema();
    // Reading a setting needs the schema created above. The password file is written from the
    // value seed() left in facts_; the database keeps only the hash, so later starts can get the
    // clear text from this file alone.
    if (!setting("seeded")) {
        db_.transaction([this] { seed(); });
        writeOwnerOnly(QDir(QString::fromStdString(dataDir)).filePath("demo-password.txt"),
                       QByteArray::fromStdString(facts_.demoPassword + "\n"));
    }
    // Added later: a data folder seeded before gets them on its next start.
    if (!setting("seeded_notice_cases")) db_.transaction([this] { seedNoticeCases(); });
    // Needed on a restart, when seed() has not run and facts_ is still empty. trimmed() drops the
    // newline written after the password. If the file cannot be opened, facts_ keeps what it had:
    // the seeded password on a first start, an empty one later.
    loadFacts();
    QFile password(QDir(QString::fromStdString(dataDir)).filePath("demo-password.txt"));
    if (password.open(QIODevice::ReadOnly)) facts_.demoPassword = password.readAll().trimmed().toStdString();
}

void PanelStore::createSchema() { db_.executeScript(kSchema); }

std::int64_t PanelStore::now() const { return QDateTime::currentSecsSinceEpoch(); }

std::optional<std::string> PanelStore::setting(const std::string& key) {
    auto value = db_.scalar("SELECT value FROM settings WHERE key = ?", {key});
    if (!value) return std::nullopt;
    return std::get<std::string>(*value);
}

void PanelStore::setSetting(const std::string& key, const std::string& value) {
    db_.execute("INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                {key, value});
}

void PanelStore::loadFacts() {
    facts_.demoEmail = setting("demo_email").value_or("");
    facts_.giftCard = setting("gift_card").value_or("");
    facts_.percentCoupon = setting("percent_coupon").value_or("");
    facts_.amountCoupon = setting("amount_coupon").value_or("");
}

// New accounts start on plan 1, ending three days ahead (t + 259200), with 10 GiB in bytes to
// match that plan's 10. An invitedBy of 0 or less is stored as NULL. Both callers run this inside
// a transaction.
std::int64_t PanelStore::createUser(const std::string& email, const std::string& password, std::int64_t invitedBy) {
    const std::int64_t t = now();
    db_.execute("INSERT INTO users (email, password, plan_id, expired_at, transfer_enable, subscribe_token, "
                "invited_by, created_at) VALUES (?, ?, 1, ?, ?, ?, ?, ?)",
                {lower(email), hashPassword(password), t + 3 * 86400, 10 * kGiB, randomHex(16),
                 invitedBy > 0 ? SqlValue(invitedBy) : SqlValue(nullptr), t});
    return db_.lastInsertRowId();
}

// With foreign keys on, the demo user must exist before the orders, tickets, invite codes,
// commissions and traffic that refer to it. Times here count back or forward from one t, so the
// gaps between them are exact.
void PanelStore::seed() {
    const std::int64_t t = now();
    const auto plan = [this](std::int64_t id, const char* name, const char* content, std::int64_t gb,
                             std::vector<SqlValue> prices) {
        // Four fixed values and eight prices fill the twelve placeholders. Each call must list all
        // eight in table order, month_price to reset_price, with nullptr for a price the plan does
        // not have.
        std::vector<SqlValue> values{id, std::string(name), std::string(content), gb};
        values.insert(values.end(), prices.begin(), prices.end());
        db_.execute("INSERT INTO plans VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", values);
    };
    // The three forms a plan's description comes in: lines of text, a JSON
    // list of benefits and an HTML fragment.
    // The trial is sold once (one-time only) and its traffic reset costs the same.
    plan(1, "试用套餐", "10GB 流量;1 台设备同时在线\n基础线路", 10,
         {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, std::int64_t(500), std::int64_t(500)});
    plan(2, "标准套餐",
         R"([{"feature":"100GB 月流量","support":true},{"feature":"3 台设备同时在线","support":true},)"
         R"({"feature":"专线节点","support":false},"流媒体解锁"])",
         100, {std::int64_t(1999), std::int64_t(5499), std::int64_t(9999), std::int64_t(17999), nullptr, nullptr,
               nullptr, std::int64_t(999)});
    plan(3, "高级套餐", "<p><b>300GB</b> 月流量，<a href=\"#\">全部线路</a></p><p>10 台设备&nbsp;同时在线</p>", 300,
         {std::int64_t(3999), std::int64_t(10999), nullptr, std::int64_t(39999), std::int64_t(69999),
          std::int64_t(99999), std::int64_t(199999), std::int64_t(1999)});

    facts_.demoEmail = "demo@tessarin.test";
    facts_.demoPassword = randomHex(6);
    facts_.giftCard = "GIFT-" + randomHex(4);
    facts_.percentCoupon = "SAVE20-" + randomHex(2);
    facts_.amountCoupon = "MINUS5-" + randomHex(2);
    setSetting("demo_email", facts_.demoEmail);
    setSetting("gift_card", facts_.giftCard);
    setSetting("percent_coupon", facts_.percentCoupon);
    setSetting("amount_coupon", facts_.amountCoupon);
    db_.execute("INSERT INTO gift_cards VALUES (?, 5000)", {facts_.giftCard});
    // Type 2 takes a percentage off and type 1 a fixed amount: 20 here means the customer pays
    // 80%, and 500 below is five yuan.
    db_.execute("INSERT INTO coupons VALUES (?, '八折优惠', 2, 20)", {facts_.percentCoupon});
    db_.execute("INSERT INTO coupons VALUES (?, '立减五元', 1, 500)", {facts_.amountCoupon});

    const std::int64_t demo = createUser(facts_.demoEmail, facts_.demoPassword, 0);
    // The plan ends half a day past a whole number of days: the days left
    // then read alike for hours after the seed, not just within its second.
    db_.execute("UPDATE users SET plan_id = 2, expired_at = ?, transfer_enable = ?, u = ?, d = ?, balance = 12345, "
                "commission = 2500, auto_renewal = 1 WHERE id = ?",
                {t + 20 * 86400 + 12 * 3600, 100 * kGiB, 3 * kGiB + 123456789, 27 * kGiB + 987654321, demo});
    // An order in every status, oldest first.
    const std::vector<std::tuple<int, std::int64_t, const char*, int, std::int64_t>> orders{
        {3, 2, "month_price", 1, 1999}, {4, 2, "quarter_price", 3, 5499}, {2, 3, "year_price", 1, 39999},
        {3, 0, "deposit", 9, 10000},    {1, 2, "reset_price", 4, 999},    {0, 3, "month_price", 1, 3999}};
    for (std::size_t i = 0; i < orders.size(); ++i) {
        // The tuple holds status first and type fourth, while the INSERT wants type before status,
        // as the table does. Both are integers, so a swap would raise no error. The deposit's
        // planId of 0 matches no plan, which works because plan_id has no foreign key.
        const auto& [status, planId, period, type, amount] = orders[i];
        const std::int64_t at = t - std::int64_t(orders.size() - i) * 86400;
        db_.execute("INSERT INTO orders VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    {"2026" + std::to_string(100000 + i) + randomHex(3), demo, planId, std::string(period),
                     std::int64_t(type), std::int64_t(status), amount, at, at});
    }
    const auto ticket = [&](const char* subject, int level, int status, int reply,
                            std::vector<std::pair<int, const char*>> messages) {
        db_.execute("INSERT INTO tickets (user_id, subject, level, status, reply_status, created_at, updated_at) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?)",
                    {demo, std::string(subject), std::int64_t(level), std::int64_t(status), std::int64_t(reply),
                     t - 7200, t - 3600});
        // Read before the loop, since each message insert changes the last row id.
        const std::int64_t id = db_.lastInsertRowId();
        // The time is raised before it is stored, so messages lie at t - 6600, t - 6000 and so on.
        // Six fit without passing the ticket's updated_at of t - 3600.
        std::int64_t at = t - 7200;
        for (const auto& [isMe, text] : messages)
            db_.execute("INSERT INTO ticket_messages (ticket_id, is_me, message, created_at) VALUES (?, ?, ?, ?)",
                        {id, std::int64_t(isMe), std::string(text), at += 600});
    };
    ticket("节点连接不上", 1, 0, 1,
           {{1, "香港节点今天一直超时。"}, {0, "您好，**香港 02** 正在维护，请先使用 `香港 01`。"}});
    ticket("发票申请", 0, 0, 0, {{1, "请问可以开具发票吗？"}});
    ticket("退款问题", 2, 1, 1, {{1, "重复付款了一笔。"}, {0, "已为您退回余额，工单关闭。"}});

    db_.execute("INSERT INTO invite_codes VALUES (?, ?, 42, ?)", {"INV" + randomHex(3), demo, t - 86400});
    db_.execute("INSERT INTO invite_codes VALUES (?, ?, 3, ?)", {"INV" + randomHex(3), demo, t - 3600});
    // One row per day, going back from t. The test i % 3 != 0 leaves rows 0, 3, 6 and 9
    // unconfirmed and confirms the other eight. Amounts run from 199 of 1999 to 309 of 3099.
    for (int i = 0; i < 12; ++i)
        db_.execute("INSERT INTO commissions (user_id, trade_no, order_amount, get_amount, confirmed, created_at) "
                    "VALUES (?, ?, ?, ?, ?, ?)",
                    {demo, "INVITED" + std::to_string(i), std::int64_t(1999 + i * 100), std::int64_t(199 + i * 10),
                     std::int64_t(i % 3 != 0), t - i * 86400});
    const auto notice = [&](const char* title, const char* content, const char* tags, int show) {
        db_.execute("INSERT INTO notices (title, content, img_url, tags, show, created_at) VALUES (?, ?, NULL, ?, ?, ?)",
                    {std::string(title), std::string(content), std::string(tags), std::int64_t(show), t});
    };
    notice("欢迎使用 Tessarin", "<p>感谢使用！遇到问题请<a href=\"#\">提交工单</a>。</p>", R"(["公告"])", 1);
    notice("线路维护通知", "<p>香港 02 今晚 <b>23:00</b> 维护一小时。</p>", R"(["维护","线路"])", 1);
    notice("旧公告", "<p>不在首页显示。</p>", "[]", 0);
    // Amounts grow with age, so each day can be told apart: 37 and 411 MiB one day back, 518 and
    // 5754 MiB fourteen days back. They do not add up to the totals set on the demo account.
    for (int day = 1; day <= 14; ++day)
        db_.execute("INSERT INTO traffic VALUES (?, ?, ?, ?)",
                    {demo, std::int64_t(day * 37) * 1024 * 1024, std::int64_t(day * 411) * 1024 * 1024,
                     t - day * 86400});
    setSetting("seeded", "1");
}

// A popup notice with a picture this server serves, and one whose body
// points at a local file (which the client never reads).
void PanelStore::seedNoticeCases() {
    const auto notice = [&](const char* title, const char* content, const char* image, const char* tags) {
        SqlValue picture = nullptr;
        // Building a std::string from a null pointer is undefined, so a notice without a picture
        // keeps the nullptr.
        if (image) picture = std::string(image);
        db_.execute("INSERT INTO notices (title, content, img_url, tags, show, created_at) VALUES (?, ?, ?, ?, 1, ?)",
                    {std::string(title), std::string(content), picture, std::string(tags), now()});
    };
    notice("新春特惠", "<p>全部套餐 <b>8 折</b>，活动截至月底。<a href=\"https://example.com/promo\">查看详情</a></p>",
           "/images/notice-banner.bmp", R"(["弹窗","活动"])");
    notice("客户端使用说明", "<p>本地图片不会被读取：</p><img src=\"file:///etc/hosts\"><p>如有疑问请提交工单。</p>",
           nullptr, R"(["公告"])");
    setSetting("seeded_notice_cases", "1");
}

// The digest covers the whole value with its "Bearer " prefix, so userForAuth must be given the
// Authorization value with that prefix still on. The clear value leaves only in the returned Login
// and cannot be read back from the database. Each call adds a row, so an account can hold several
// logins.
Login PanelStore::newLogin(std::int64_t user) {
    Login login{randomHex(16), "Bearer " + randomHex(24)};
    db_.execute("INSERT INTO logins VALUES (?, ?)", {sha256Hex(login.authData), user});
    return login;
}

// An unknown email and a wrong password end in the same refusal. Both the refusal and the success
// path reset the statement only after its columns are read, because SQLite column values do not
// outlast a reset.
Login PanelStore::login(const std::string& email, const std::string& password) {
    Statement& row = db_.prepare("SELECT id, password FROM users WHERE email = ?");
    row.bind(1, lower(email));
    if (!row.step() || !verifyPassword(password, row.text(1))) {
        row.reset();
        // Measurements of long refusals set this row by hand; nothing else does.
        throw PanelRefusal(422, setting("login_refusal").value_or("邮箱或密码错误"));
    }
    const std::int64_t id = row.int64(0);
    row.reset();
    return newLogin(id);
}

bool PanelStore::emailExists(const std::string& email) {
    return db_.scalar("SELECT 1 FROM users WHERE email = ?", {lower(email)}).has_value();
}

// Both refusals come before the transaction, so a taken email or a bad invite code writes nothing.
// An empty code leaves inviter at 0, which createUser stores as NULL. Account and first login
// share one transaction, so neither is meant to exist without the other.
Login PanelStore::registerAccount(const std::string& email, const std::string& password, const std::string& inviteCode) {
    if (emailExists(email)) throw PanelRefusal(422, "该邮箱已被注册");
    std::int64_t inviter = 0;
    if (!inviteCode.empty()) {
        auto owner = db_.scalar("SELECT user_id FROM invite_codes WHERE code = ?", {inviteCode});
        if (!owner) throw PanelRefusal(422, "邀请码无效");
        inviter = std::get<std::int64_t>(*owner);
    }
    Login result;
    db_.transaction([&] { result = newLogin(createUser(email, password, inviter)); });
    return result;
}

void PanelStore::resetPassword(const std::string& email, const std::string& password) {
    // changes() counts the rows this UPDATE matched, so it must be read before another statement
    // writes. Zero means no account has that email.
    db_.execute("UPDATE users SET password = ? WHERE email = ?", {hashPassword(password), lower(email)});
    if (db_.changes() == 0) throw PanelRefusal(422, "该邮箱未注册");
}

std::optional<std::int64_t> PanelStore::userForAuth(const std::string& authorization) {
    if (authorization.empty()) return std::nullopt;
    auto id = db_.scalar("SELECT user_id FROM logins WHERE auth_digest = ?", {sha256Hex(authorization)});
    if (!id) return std::nullopt;
    return std::get<std::int64_t>(*id);
}

std::optional<std::int64_t> PanelStore::userForSubscribeToken(const std::string& token) {
    auto id = db_.scalar("SELECT id FROM users WHERE subscribe_token = ?", {token});
    if (!id) return std::nullopt;
    return std::get<std::int64_t>(*id);
}

}  // namespace tessarin::panel
