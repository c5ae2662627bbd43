#pragma once

// What the captcha dialog hands back to the page that opened it.

#include <string>

namespace tessarin {

struct RecaptchaResult {
    bool success = false;
    std::string token;  // set on success
    std::string error;  // set on failure

    // The failure a dismissed dialog answers; callers show nothing for it.
    static constexpr const char* kCancelled = "用户取消验证";

    [[nodiscard]] static RecaptchaResult fromToken(std::string token) { return {true, std::move(token), {}}; }
    [[nodiscard]] static RecaptchaResult failure(std::string error) { return {false, {}, std::move(error)}; }
    [[nodiscard]] static RecaptchaResult cancelled() { return failure(kCancelled); }
    [[nodiscard]] bool isCancelled() const { return !success && error == kCancelled; }

    bool operator==(const RecaptchaResult&) const = default;
};

}  // namespace tessarin
