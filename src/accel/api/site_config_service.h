#pragma once

// The panel's public sign-up settings, fetched by the sign-up and reset
// pages and held for the rest of the run (a logout keeps them).

#include "accel/api/api_response.h"

#include <QFuture>

#include <optional>
#include <string>
#include <vector>

namespace tessarin {

class SiteConfigService final {
public:
    SiteConfigService() = delete;

    // GET "/guest/comm/config": true when it answered success with an
    // object, which then replaces the held settings. Anything else, a
    // missing panel address included, answers false and keeps what is held.
    [[nodiscard]] static QFuture<bool> fetchConfig();

    [[nodiscard]] static bool hasConfig();
    // Read from the held settings each time. Only the number 1 switches a
    // flag; e-mail verification stays on only while the key is missing or null.
    [[nodiscard]] static bool isEmailVerify();
    [[nodiscard]] static bool isInviteForce();
    [[nodiscard]] static bool isRecaptcha();
    [[nodiscard]] static std::string recaptchaSiteKey();
    [[nodiscard]] static bool needRecaptcha();
    // Domains without "@", in the panel's order; empty unless a list.
    [[nodiscard]] static std::vector<std::string> emailWhitelist();

    // Replaces (or with nullopt drops) the held settings; tests only.
    static void setForTest(std::optional<ApiJson> config);
};

}  // namespace tessarin
