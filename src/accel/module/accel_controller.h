#pragma once

// How the service views act on the application: start and stop, the
// outbound mode, the current page, the safe run, the update check's result
// with its dialogs, the logout clean-up and the profile list's sync.

#include "accel/config/app_config.h"
#include "common/scheduler.h"
#include "enum/enums.h"
#include "models/profile.h"
#include "providers/global_state.h"

#include <QFuture>

#include <functional>
#include <optional>
#include <string>

namespace tessarin {

class StateContainer;
class SubscriptionService;
class UrlLauncher;

// The update check's dialogs, on the navigator's current context. Without a
// context nothing is shown: the update answers none, the result finishes.
class UpdateDialogs {
public:
    virtual ~UpdateDialogs() = default;
    // True for the download button, false for cancel, none when dismissed.
    virtual QFuture<std::optional<bool>> showUpdate(const UpdateCheckResult& result) = 0;
    // "Up to date", or the check's error; finishes when it closes.
    virtual QFuture<void> showResult(bool error) = 0;
};

class AccelController final {
public:
    struct Deps {
        StateContainer* container = nullptr;  // required
        UpdateDialogs* dialogs = nullptr;     // none: no dialog is shown
        UrlLauncher* launcher = nullptr;      // none: nothing is opened
        SubscriptionService* subscriptions = nullptr;
        Scheduler* scheduler = nullptr;  // the logout's bound; none: the UI loop's
        // Where refusals go; none: the application log.
        std::function<void(LogLevel, const std::string&)> log;
    };

    explicit AccelController(Deps deps);

    // Starting switches the system proxy on first when it is off; stopping
    // changes no setting. Finishes once the start or stop is carried out.
    [[nodiscard]] QFuture<void> updateStatus(bool isStart);
    void changeMode(Mode mode);
    void toPage(PageLabel label);

    // The task's result, or none when it failed (the error is shown).
    template <typename T>
    QFuture<GlobalState::Safe<T>> safeRun(std::function<QFuture<T>()> task, bool needLoading = false,
                                          bool silence = true, std::optional<std::string> title = std::nullopt);

    // An update: its dialog, and the download address opened when chosen.
    // Otherwise, with handleError, the result dialog (an error for none).
    [[nodiscard]] QFuture<void> checkUpdateResultHandle(const std::optional<UpdateCheckResult>& result,
                                                        bool handleError = false);
    // The module's check for the installed version, then its handling: the
    // automatic check at start, and (in a loading run, with handleError)
    // the account page's button. With a title the check runs as a loading
    // safe run under that title (an error becomes a notice and the result
    // none); without one, as it is.
    [[nodiscard]] QFuture<void> checkForUpdate(const std::string& installedVersion, bool handleError = false,
                                               std::optional<std::string> loadingTitle = std::nullopt);

    // The local clean-up before the login is forgotten; never fails.
    [[nodiscard]] QFuture<void> handleFullLogout();
    // The profile list's sync; fails with the failed step's error.
    [[nodiscard]] QFuture<void> updateProfileWithLatestUrl(const Profile& profile);

    // A download address is opened only over https, or http to loopback.
    [[nodiscard]] static bool isOpenableDownloadUrl(const std::string& url);

private:
    [[nodiscard]] StateContainer& container() const;
    // The controller may be gone when a dialog closes or a check ends.
    static QFuture<void> handleResult(const Deps& deps, const std::optional<UpdateCheckResult>& result,
                                      bool handleError);
    static void openDownload(const Deps& deps, const std::string& url);
    void log(LogLevel level, const std::string& text) const;
    template <typename T>
    QFuture<GlobalState::Safe<T>> loadingRun(std::function<QFuture<T>()> task, bool silence,
                                             std::optional<std::string> title);

    Deps deps_;
};

template <typename T>
QFuture<GlobalState::Safe<T>> AccelController::safeRun(std::function<QFuture<T>()> task, bool needLoading,
                                                       bool silence, std::optional<std::string> title) {
    if (needLoading) return loadingRun<T>(std::move(task), silence, std::move(title));
    SafeRunOptions options;
    options.title = std::move(title);
    options.silence = silence;
    return globalState().safeRun<T>(std::move(task), std::move(options));
}

template <typename T>
QFuture<GlobalState::Safe<T>> AccelController::loadingRun(std::function<QFuture<T>()> task, bool silence,
                                                          std::optional<std::string> title) {
    return globalState().loadingRun<T>(std::move(task), container(), LoadingTag::proxies, silence, std::move(title));
}

}  // namespace tessarin
