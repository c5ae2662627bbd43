#pragma once

#include "database/sql.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace tessarin::panel {

using Json = nlohmann::ordered_json;

inline constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;

// A refusal the panel answers with 422 (bad input) or 403 (unknown login);
// the message is shown to the user as it is.
class PanelRefusal final : public std::runtime_error {
public:
    PanelRefusal(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

// What start-up prints: the demo login and the codes to try.
struct SeedFacts {
    std::string demoEmail;
    std::string demoPassword;
    std::string giftCard;
    std::string percentCoupon;
    std::string amountCoupon;
};

struct Login {
    std::string token;
    std::string authData;
};

// The panel's state in one SQLite file: accounts (salted PBKDF2 hashes),
// logins (only a digest of each auth value), plans, orders, tickets,
// invitations, notices, gift cards and coupons. Seeded on first open.
class PanelStore final {
public:
    // Opens or creates "<dataDir>/panel.sqlite"; seeds a new file.
    explicit PanelStore(const std::string& dataDir);

    const SeedFacts& seedFacts() const { return facts_; }
    // A value kept across restarts (development keys and the like).
    std::optional<std::string> setting(const std::string& key);
    void setSetting(const std::string& key, const std::string& value);

    // Accounts and logins.
    Login login(const std::string& email, const std::string& password);
    Login registerAccount(const std::string& email, const std::string& password, const std::string& inviteCode);
    void resetPassword(const std::string& email, const std::string& password);
    bool emailExists(const std::string& email);
    // The account an Authorization value belongs to, or none.
    std::optional<std::int64_t> userForAuth(const std::string& authorization);
    // The account a subscription token belongs to, or none.
    std::optional<std::int64_t> userForSubscribeToken(const std::string& token);

    // Answers of the user endpoints (the data of the envelope).
    Json subscribe(std::int64_t user, const std::string& baseUrl);
    Json info(std::int64_t user);
    Json plans();
    // A picture address starting with "/" is one of this server's.
    Json notices(const std::string& baseUrl);
    Json orders(std::int64_t user);
    std::string saveOrder(std::int64_t user, const Json& body);
    void checkoutable(std::int64_t user, const std::string& tradeNo);
    Json order(std::int64_t user, const std::string& tradeNo);
    std::optional<Json> orderByTradeNo(const std::string& tradeNo);
    void cancelOrder(std::int64_t user, const std::string& tradeNo);
    // Pays a waiting order: applies the plan, credits the deposit or resets
    // the traffic. Paying twice changes nothing.
    void payOrder(const std::string& tradeNo);
    Json checkCoupon(const std::string& code, std::int64_t planId);
    void setAutoRenewal(std::int64_t user, int value);
    void redeemGiftCard(std::int64_t user, const std::string& code);
    Json trafficLog(std::int64_t user);
    Json tickets(std::int64_t user);
    Json ticket(std::int64_t user, std::int64_t id);
    void saveTicket(std::int64_t user, const std::string& subject, const std::string& message, int level);
    void replyTicket(std::int64_t user, std::int64_t id, const std::string& message);
    void closeTicket(std::int64_t user, std::int64_t id);
    void withdraw(std::int64_t user, std::int64_t amount, const std::string& account, const std::string& method);
    void transfer(std::int64_t user, std::int64_t amount);
    Json invites(std::int64_t user);
    void newInviteCode(std::int64_t user);
    Json inviteDetails(std::int64_t user, int page, int pageSize);
    void reportClient(std::int64_t user);

    // Usage figures of a subscription token's account, for the userinfo header.
    Json usage(std::int64_t user);

    // Test hooks: what the panel's staff would do.
    // A notice for every account; `tags` a JSON list. Gives its id.
    std::int64_t addNotice(const std::string& title, const std::string& content,
                           const std::optional<std::string>& imgUrl, const Json& tags, int show);
    // Staff take every notice down.
    void removeNotices();
    // Support's answer on a ticket: marks it answered.
    void postSupportReply(std::int64_t ticketId, const std::string& message);
    // Support closes a ticket.
    void closeTicketAsSupport(std::int64_t ticketId);

private:
    void createSchema();
    void seed();
    void seedNoticeCases();
    void loadFacts();
    std::int64_t createUser(const std::string& email, const std::string& password, std::int64_t invitedBy);
    Login newLogin(std::int64_t user);
    Json orderJson(Statement& row);
    std::int64_t now() const;

    Connection db_;
    SeedFacts facts_;
};

// Salted PBKDF2-HMAC-SHA256, "pbkdf2$<iterations>$<salt hex>$<hash hex>".
std::string hashPassword(const std::string& password);
bool verifyPassword(const std::string& password, const std::string& stored);
// Hex of n random bytes.
std::string randomHex(int bytes);

}  // namespace tessarin::panel
