/*
 * Connects the subscription service's ports to the running application. The lambdas look up
 * providers and services when they are called, so the ports can be built before those services are
 * handed in. The container and the request are held by reference. The remembered profile id lives
 * in the settings store under one key, which rememberedId, remember and forgetSubscriptionProfile
 * share.
 */
#include "accel/subscription/subscription_ports.h"

#include "accel/api/api_client.h"
#include "accel/subscription/subscription_log.h"
#include "common/print.h"
#include "common/shared_preferences.h"
#include "core/profile_download.h"
#include "providers/actions/async_chain.h"
#include "providers/actions/profiles_action.h"
#include "providers/actions/setup_action.h"
#include "providers/app_services.h"
#include "providers/database/profiles.h"
#include "providers/settings/settings_holders.h"

#include <stdexcept>

namespace tessarin {
namespace {

// The store is opened at start-up, long before any import.
std::shared_ptr<SharedPreferences> openedPreferences() {
    // Asking an unfinished future for its result would block, and one that ended without a result
    // has nothing to give; both come back as null, which callers treat as no store.
    auto store = sharedPreferences();
    return store.isFinished() && store.resultCount() > 0 ? store.result() : nullptr;
}

// Turns a null service into an exception that names it. It is called inside guardedStart's
// function, so the throw ends up in the future and not at the port's caller.
template <typename T>
T& needed(T* service, const char* what) {
    if (!service) throw std::logic_error(std::string("no ") + what + " handed in");
    return *service;
}

}  // namespace

SubscriptionService::Ports applicationSubscriptionPorts(StateContainer& container, Request& request) {
    SubscriptionService::Ports ports;
    ports.panelGet = [](const std::string& path) { return ApiClient::instance().get(path); };
    ports.download = [&request](const QString& url) {
        // The same bounds as a profile's own download: the body is held in
        // memory until the core has read it.
        Request::Limits limits;
        // Taken from the defaults of ProfileFiles::Options, so a change there applies to imports
        // too.
        limits.total = ProfileFiles::Options{}.timeout;
        limits.maxBytes = ProfileFiles::Options{}.maxBytes;
        return request.getFileResponseForUrl(url, limits);
    };
    // A missing service fails the step's future like any other failure.
    ports.validate = [&container](const QByteArray& text) {
        return guardedStart(
            [&] { return needed(container.read(servicesProvider)->core, "core").validateConfigWithData(text); });
    };
    ports.saveFile = [&container](const Profile& profile, const QByteArray& bytes) {
        return guardedStart([&] {
            return needed(container.read(servicesProvider)->profileFiles, "profile files").saveFile(profile, bytes);
        });
    };
    ports.profiles = [&container] { return container.read(profilesProvider); };
    ports.putProfile = [&container](const Profile& p) { container.holder(profilesActionProvider).putProfile(p); };
    ports.setProfileAndAutoApply = [&container](const Profile& p) {
        container.holder(profilesActionProvider).setProfileAndAutoApply(p);
    };
    ports.updateProfile = [&container](const Profile& p) {
        return container.holder(profilesActionProvider).updateProfile(p, true);
    };
    ports.currentProfileId = [&container] { return container.read(currentProfileIdProvider); };
    ports.applyProfileDebounce = [&container] { container.holder(setupActionProvider).applyProfileDebounce(false, true); };
    // A missing store, a missing value and a value that is not an integer all read as no id; the
    // next import then creates a profile instead of failing.
    ports.rememberedId = []() -> std::optional<std::int64_t> {
        const auto prefs = openedPreferences();
        const auto value = prefs ? prefs->get(SubscriptionService::kProfileIdKey) : std::nullopt;
        return value && value->is_number_integer() ? std::optional(value->get<std::int64_t>()) : std::nullopt;
    };
    // No id means the key is removed. Without an opened store nothing is kept, and the write's
    // outcome is not waited for.
    ports.remember = [](std::optional<std::int64_t> id) {
        const auto prefs = openedPreferences();
        if (!prefs) return;
        (void)(id ? prefs->setInt(SubscriptionService::kProfileIdKey, *id)
                  : prefs->remove(SubscriptionService::kProfileIdKey));
    };
    // One function for the whole service, so its categories share one set of open traces.
    ports.log = subscriptionLog();
    return ports;
}

// Without an opened store the answer is simply true, so a caller waiting on it is not held up.
QFuture<bool> forgetSubscriptionProfile() {
    const auto prefs = openedPreferences();
    return prefs ? prefs->remove(SubscriptionService::kProfileIdKey) : readyFuture(true);
}

}  // namespace tessarin
