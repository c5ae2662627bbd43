#pragma once

// The panel calls most views go through, the panel notice record, and the
// path of the one call whose key travels in the path.

#include "accel/api/api_response.h"

#include <QFuture>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

struct Notice {
    std::string title;
    std::string content;  // HTML
    std::optional<std::string> imgUrl;
    std::vector<std::string> tags;
    std::int64_t show = 0;  // the home page shows the notices whose value is 1

    // Throws std::invalid_argument when "title", "content" or "img_url" is
    // present but not a text, "tags" not a list, or the value not an object.
    [[nodiscard]] static Notice fromJson(const ApiJson& json);
    // The same, its texts moved out of `json` rather than copied.
    [[nodiscard]] static Notice fromJson(ApiJson&& json);
    // An integer as it is, true 1 and false 0, another number truncated
    // toward zero, a text holding a whole decimal number its value; else 0.
    [[nodiscard]] static std::int64_t asInt(const ApiJson& value);
    bool operator==(const Notice&) const = default;
};

class UserApi final {
public:
    // Logs the attempt (e-mail masked, no password figure), posts it, and
    // on success stores "auth_data" and "token". A success whose data lacks
    // either as a usable text (AuthService::isUsableCredential) comes back
    // as a failure with its own message, and nothing is stored.
    static QFuture<ApiResponse> login(const std::string& email, const std::string& password);
    // Empty optional fields are left out of the body; the login of the
    // answer is taken as for login().
    static QFuture<ApiResponse> registerAccount(const std::string& email, const std::string& password,
                                                const std::string& inviteCode, const std::string& emailCode = {},
                                                const std::string& recaptchaData = {});
    static QFuture<ApiResponse> sendEmailVerify(const std::string& email, const std::string& recaptchaData = {},
                                                bool isForgetPassword = false);
    static QFuture<ApiResponse> resetPassword(const std::string& email, const std::string& emailCode,
                                              const std::string& password);
    static QFuture<ApiResponse> getNotices();
    static QFuture<ApiResponse> getOrders();
    static QFuture<ApiResponse> getTrafficLog();
    static QFuture<ApiResponse> getTickets();
    static QFuture<ApiResponse> getTicketDetail(std::int64_t id);
    static QFuture<ApiResponse> createTicket(int level, const std::string& message, const std::string& subject);
    static QFuture<ApiResponse> replyTicket(std::int64_t id, const std::string& message);
    static QFuture<ApiResponse> closeTicket(std::int64_t id);
    static QFuture<ApiResponse> getInviteData();
    static QFuture<ApiResponse> generateInviteCode();
    static QFuture<ApiResponse> getInviteDetails(int page);
    static QFuture<ApiResponse> transferCommission(std::int64_t amount);
    static QFuture<ApiResponse> withdrawCommission(const std::string& account, std::int64_t amount,
                                                   const std::string& method);

    // "/user/order/detail?trade_no=" and the trade number percent-encoded,
    // so a "&" or "#" in it cannot change the request; plain numbers stay as
    // they are.
    [[nodiscard]] static std::string orderDetailPath(const std::string& tradeNo);
};

}  // namespace tessarin
