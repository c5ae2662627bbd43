/*
 * Holds one optional JSON object for the process and answers sign-up questions from it.
 * fetchConfig replaces the object after a good answer, and the getters look their keys up again on
 * each call, so they see a new fetch at once. Before the first fetch they still work, because a
 * lookup then yields null and each getter has its own result for null.
 */
#include "accel/api/site_config_service.h"

#include "accel/api/api_client.h"

#include <QPromise>

#include <exception>
#include <memory>

namespace tessarin {
namespace {

// Touched only from the UI thread, as every panel call completes there.
std::optional<ApiJson>& held() {
    static std::optional<ApiJson> config;
    return config;
}

// The value under `key`, or null when nothing is held or the key is missing.
const ApiJson& valueOf(const char* key) {
    // A static null gives the returned reference something to refer to. A reference to a found
    // value points into the held object, so it must not be kept across a fetch.
    static const ApiJson none;
    if (!held()) return none;
    const auto it = held()->find(key);
    return it == held()->end() ? none : *it;
}

// The boolean true and the text "1" do not count, while 1.0 does.
bool isOne(const ApiJson& value) {
    if (value.is_number_integer() || value.is_number_unsigned()) return value.get<long long>() == 1;
    return value.is_number_float() && value.get<double>() == 1.0;
}

}  // namespace

QFuture<bool> SiteConfigService::fetchConfig() {
    QFuture<ApiResponse> call;
    try {
        // A throw while the call is being started becomes a finished false, so callers handle one
        // kind of failure.
        call = ApiClient::instance().get("/guest/comm/config");
    } catch (const std::exception&) {
        return QtFuture::makeReadyFuture(false);
    }
    return call
        .then(&ApiClient::instance(),
              [](const ApiResponse& response) {
                  if (!response.success || !response.data.is_object()) return false;
                  held() = response.data;
                  return true;
              })
        .onFailed(&ApiClient::instance(), [] { return false; });
}

bool SiteConfigService::hasConfig() { return held().has_value(); }

bool SiteConfigService::isEmailVerify() {
    const ApiJson& value = valueOf("is_email_verify");
    // Null counts as on, so verification is also required while no settings are held.
    return value.is_null() || isOne(value);
}

bool SiteConfigService::isInviteForce() { return isOne(valueOf("is_invite_force")); }

bool SiteConfigService::isRecaptcha() { return isOne(valueOf("is_recaptcha")); }

std::string SiteConfigService::recaptchaSiteKey() {
    const ApiJson& value = valueOf("recaptcha_site_key");
    if (value.is_null()) return {};
    return ApiResponse::textOf(value).value_or("");
}

// A set flag without a site key counts as not needed.
bool SiteConfigService::needRecaptcha() { return isRecaptcha() && !recaptchaSiteKey().empty(); }

std::vector<std::string> SiteConfigService::emailWhitelist() {
    const ApiJson& value = valueOf("email_whitelist_suffix");
    std::vector<std::string> out;
    if (!value.is_array()) return out;
    // An entry without a text form keeps its place as "null".
    for (const ApiJson& entry : value) out.push_back(ApiResponse::textOf(entry).value_or("null"));
    return out;
}

void SiteConfigService::setForTest(std::optional<ApiJson> config) { held() = std::move(config); }

}  // namespace tessarin
