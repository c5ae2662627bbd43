#pragma once

// What the state holders and actions reach outside the state: the core, the
// platform's dialogs and frames, the stored login, the application's exit,
// and the clock their timers run on. Start-up hands them in by overriding
// servicesProvider; tests hand in fakes and a ManualScheduler.
//
//   StateContainer container({servicesProvider.overrideWithValue(services), ...});

#include "common/net/request.h"
#include "common/scheduler.h"
#include "common/timing.h"
#include "core/core_operations.h"
#include "core/profile_download.h"
#include "models/app_records.h"
#include "models/profile.h"
#include "enum/enums.h"
#include "platform/file_picker.h"
#include "platform/frame_tasks.h"
#include "platform/platform_brightness.h"
#include "providers/container/state_container.h"

#include <QFuture>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tessarin {

// The login kept in the protected credential store.
class StoredLogin {
public:
    virtual ~StoredLogin() = default;
    // Removes "auth_token" and "auth_data"; fails when the store refuses.
    virtual QFuture<void> clear() = 0;
};

// The application's orderly exit (SystemAction.handleExit). Implementations
// write a settings save that is still pending (StoreAction::flushPendingSave)
// before the process ends.
class ApplicationExit {
public:
    virtual ~ApplicationExit() = default;
    // Starts the exit; the caller does not wait for it.
    virtual void handleExit() = 0;
};

// Non-owning: the services outlive the container they are handed to.
struct AppServices {
    Scheduler* scheduler = nullptr;  // none: the UI loop's
    Debouncer* debouncer = nullptr;  // none: the process-wide one
    CoreOperations* core = nullptr;
    FilePicker* picker = nullptr;
    // Downloads and validated saves of profile files.
    ProfileFiles* profileFiles = nullptr;
    // Pops the navigator's routes until the first one when it can go back;
    // none handed in: there is no navigator.
    std::function<void()> popToFirstRoute;
    FrameTasks* frames = nullptr;
    PlatformBrightness* brightness = nullptr;
    StoredLogin* storedLogin = nullptr;
    ApplicationExit* exit = nullptr;
    // The public-address race (checkIp over Request); none: no checks run.
    std::function<QFuture<Result<IpInfo>>(const std::shared_ptr<CancelToken>& token)> checkIp;
    // The delay a proxy card shows for a measured one (proxy name, test
    // URL); none: the measured delay itself.
    std::function<std::optional<std::int64_t>(std::optional<std::int64_t> measured, const std::string& proxyName,
                                              const std::string& testUrl)>
        displayedDelay;
    [[nodiscard]] std::optional<std::int64_t> shownDelay(std::optional<std::int64_t> measured,
                                                         const std::string& proxyName,
                                                         const std::string& testUrl) const {
        return displayedDelay ? displayedDelay(measured, proxyName, testUrl) : measured;
    }
    // The rights TUN needs (HelperElevation::authorizeCore): none when
    // nothing is needed, success after a fresh helper installation, error
    // otherwise; none handed in: TUN is never authorised.
    std::function<QFuture<AuthorizeCode>()> authorizeCore;
    // A URL profile whose file is missing downloaded again
    // (ProfileFiles::checkAndUpdateAndCopy); none handed in: used as it is.
    std::function<QFuture<std::optional<Profile>>(const Profile& profile)> checkAndUpdateAndCopy;
    // The service module's update check with its result handling; none
    // handed in: no check.
    std::function<QFuture<void>()> checkForUpdate;

    [[nodiscard]] Scheduler& schedulerOrUi() const { return scheduler ? *scheduler : uiScheduler(); }
    [[nodiscard]] Debouncer& debouncerOrGlobal() const { return debouncer ? *debouncer : tessarin::debouncer(); }
    // The service, or a clear error naming what start-up did not hand in.
    template <typename T>
    [[nodiscard]] static T& need(T* service, const char* what) {
        if (!service) throw std::logic_error(std::string("no ") + what + " was handed to the state container");
        return *service;
    }
};

class Services final : public Notifier<std::shared_ptr<const AppServices>> {
public:
    // Without an override: the UI loop's timers and nothing else.
    std::shared_ptr<const AppServices> build() override { return std::make_shared<const AppServices>(); }
};

inline constexpr Provider<Services> servicesProvider{"servicesProvider", Lifetime::keepAlive};

}  // namespace tessarin
