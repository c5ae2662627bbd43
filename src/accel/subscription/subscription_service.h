#pragma once

// Turns the user's panel subscription into a profile: all mirrors are
// downloaded at once and the first usable answer wins, the core validates
// the body before anything is written, and only the profile this service
// created is ever refreshed; profiles the user added are left alone.

#include "accel/api/api_response.h"
#include "common/net/request.h"
#include "enum/enums.h"
#include "models/profile.h"

#include <QFuture>
#include <QObject>
#include <qcoro6/qcoro/qcorofwd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

struct SubscribeResult {
    std::string url;
    HttpResponse response;
};

class SubscriptionService final : public QObject {
    Q_OBJECT
public:
    // The settings key holding the id of the profile the import created.
    static constexpr const char* kProfileIdKey = "accelSubscriptionProfileId";

    // What the service needs of the rest of the application.
    struct Ports {
        std::function<QFuture<ApiResponse>(const std::string& path)> panelGet;
        // Ends by the HTTP layer's limits; fails with the error's text.
        std::function<QFuture<HttpResponse>(const QString& url)> download;
        // "" when the core accepts the configuration, else its message.
        std::function<QFuture<std::string>(const QByteArray& text)> validate;
        // Validates again, writes the file, sets the last-update time.
        std::function<QFuture<Profile>(const Profile& profile, const QByteArray& bytes)> saveFile;
        std::function<std::vector<Profile>()> profiles;
        std::function<void(const Profile&)> putProfile;
        std::function<void(const Profile&)> setProfileAndAutoApply;
        // The ordinary download of a profile from its own URL, with loading shown.
        std::function<QFuture<void>(const Profile&)> updateProfile;
        std::function<std::optional<std::int64_t>()> currentProfileId;
        std::function<void()> applyProfileDebounce;  // silent
        std::function<std::optional<std::int64_t>()> rememberedId;
        std::function<void(std::optional<std::int64_t>)> remember;
        // Receives the category ("Subscribe", "ConfigImport"), level and text.
        std::function<void(const char* category, LogLevel level, const std::string& text)> log;
    };

    explicit SubscriptionService(Ports ports, QObject* parent = nullptr);

    [[nodiscard]] bool importing() const { return importing_; }

    // None when nothing usable came; never fails.
    [[nodiscard]] QFuture<std::optional<SubscribeResult>> fetchFastestSubscribeUrl();
    // True when the service profile was refreshed or created; false when
    // busy, when nothing could be fetched or on any failure.
    [[nodiscard]] QFuture<bool> autoImportSubscription();
    [[nodiscard]] QFuture<bool> forceRefreshAndReplaceSubscription();
    // The body and the profile to store for it; fails with the core's
    // message for a rejected body; none when nothing could be fetched.
    struct Latest {
        QByteArray bytes;
        Profile profile;
    };
    [[nodiscard]] QFuture<std::optional<Latest>> fetchLatestSubscription(const Profile& profile);

    // The profile list's sync. The import's own profile takes the latest
    // subscription ("获取订阅URL失败" when none came); any other profile is
    // updated from its own URL. Fails with the failed step's error.
    [[nodiscard]] QFuture<void> updateProfileWithLatestUrl(const Profile& profile);

    // The profile refreshed with a winning download: label rule, the winning
    // URL and the usage header; every other field kept.
    [[nodiscard]] static Profile refreshedProfile(const Profile& profile, const SubscribeResult& result);

private:
    struct Race;
    QCoro::Task<std::optional<SubscribeResult>> fastestFlow();
    QFuture<std::optional<SubscribeResult>> race(const std::vector<std::string>& urls);
    QCoro::Task<void> raceOne(std::shared_ptr<Race> state, std::string url);
    QCoro::Task<std::optional<SubscribeResult>> single(std::string url);
    QCoro::Task<std::optional<Latest>> latestFlow(Profile profile);
    QCoro::Task<void> updateFromLatestFlow(Profile profile);
    // One import at a time: a second one asked for meanwhile is skipped.
    QCoro::Task<bool> exclusive(const char* category, const char* trace, bool force);
    QCoro::Task<bool> autoImportFlow();
    QCoro::Task<bool> forceRefreshFlow();
    QCoro::Task<bool> importOrUpdate(SubscribeResult result, const char* success);
    QCoro::Task<bool> updateExisting(Profile profile, SubscribeResult result);
    QCoro::Task<bool> importFromResult(SubscribeResult result);
    // The validation step's log lines.
    void logValidation(const std::string& message) const;
    void reportClient();
    void log(const char* category, LogLevel level, const std::string& text) const;

    Ports ports_;
    bool importing_ = false;
};

}  // namespace tessarin
