/*
 * Carries out what the service views ask for by passing each request to a holder in the state
 * container, to the subscription service or to a logout object made for the occasion. The update
 * check has the longest path: the module's check yields an optional result, handleResult picks a
 * dialog for it, and openDownload filters the address before the launcher sees it. The handling
 * after the check is static and works on a copy of the dependencies, so it needs no living
 * controller. What it copies are plain pointers, so the services behind them must outlive any
 * pending dialog.
 */
#include "accel/module/accel_controller.h"

#include "accel/module/accel_module.h"
#include "accel/module/full_logout.h"
#include "accel/module/full_logout_ports.h"
#include "accel/subscription/subscription_service.h"
#include "common/print.h"
#include "platform/url_launcher.h"
#include "providers/actions/async_chain.h"
#include "providers/actions/setup_action.h"
#include "providers/app_services.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"

#include <QCoreApplication>
#include <QUrl>

#include <stdexcept>

namespace tessarin {

AccelController::AccelController(Deps deps) : deps_(std::move(deps)) {
    // Checked once here because container() dereferences the pointer without a test; the other
    // pointers are optional and are tested where they are used.
    if (!deps_.container) throw std::logic_error("the service controller needs the state container");
}

StateContainer& AccelController::container() const {
    return *deps_.container;
}

void AccelController::log(LogLevel level, const std::string& text) const {
    if (deps_.log) deps_.log(level, text);
    else commonPrint(text, level);
}

QFuture<void> AccelController::updateStatus(bool isStart) {
    return guardedStart([&] {
        if (isStart) {
            const NetworkProps network = container().read(networkSettingProvider);
            // The setting is written only when the proxy is off, and before the start is asked
            // for, so the setup action already finds it switched on. The other network settings
            // are carried over by the copy.
            if (!network.systemProxy) {
                NetworkProps on = network;
                on.systemProxy = true;
                container().holder(networkSettingProvider).setState(on);
            }
        }
        return container().holder(setupActionProvider).updateStatus(isStart);
    });
}

void AccelController::changeMode(Mode mode) {
    container().holder(setupActionProvider).changeMode(mode);
}

void AccelController::toPage(PageLabel label) {
    container().holder(currentPageLabelProvider).setState(label);
}

bool AccelController::isOpenableDownloadUrl(const std::string& url) {
    return isAllowedRemoteUrl(url);
}

void AccelController::openDownload(const Deps& deps, const std::string& url) {
    const auto log = [&deps](const std::string& text) {
        if (deps.log) deps.log(LogLevel::warning, text);
        else commonPrint(text, LogLevel::warning);
    };
    // The address comes from the remote document: never a file, a script
    // scheme or plain http to another machine.
    if (!isOpenableDownloadUrl(url)) {
        // A refused address is logged and dropped; the caller gets no error.
        log("[Update] download url refused, only https is opened: " + url);
        return;
    }
    if (!deps.launcher) return;
    if (!deps.launcher->open(QUrl(QString::fromStdString(url)))) log("[Update] could not open the download url: " + url);
}

QFuture<void> AccelController::checkUpdateResultHandle(const std::optional<UpdateCheckResult>& result,
                                                       bool handleError) {
    return handleResult(deps_, result, handleError);
}

QFuture<void> AccelController::handleResult(const Deps& deps, const std::optional<UpdateCheckResult>& result,
                                            bool handleError) {
    if (!deps.dialogs) return readyVoid();
    // An available update is shown whether or not handleError is set; the flag matters only for
    // the two outcomes below, no update and no result.
    if (result && result->hasUpdate) {
        const std::string url = result->downloadUrl;
        return deps.dialogs->showUpdate(*result).then(QCoreApplication::instance(),
                                                      [deps, url](std::optional<bool> chosen) {
                                                          // Comparing the optional with true makes a dismissed
                                                          // dialog (none) count like cancel (false). An update
                                                          // without an address still shows its dialog, but the
                                                          // button then opens nothing.
                                                          if (chosen == true && !url.empty()) openDownload(deps, url);
                                                      });
    }
    if (!handleError) return readyVoid();
    // The argument is true when the check gave no result at all, and false when it gave one that
    // holds no update.
    return deps.dialogs->showResult(!result.has_value());
}

QFuture<void> AccelController::checkForUpdate(const std::string& installedVersion, bool handleError,
                                              std::optional<std::string> loadingTitle) {
    using Result = std::optional<UpdateCheckResult>;
    const auto check = [installedVersion] { return AccelModule::checkForUpdate(installedVersion); };
    QFuture<Result> result;
    if (loadingTitle) {
        // The two flags are needLoading and silence. A failed run arrives as an empty Safe and is
        // turned into an empty result, so with handleError the user also gets the error form of
        // the result dialog.
        result = safeRun<Result>(check, true, true, std::move(loadingTitle))
                     .then(QCoreApplication::instance(), [](const GlobalState::Safe<Result>& safe) {
                         return safe ? *safe : Result();
                     });
    } else {
        result = check();
    }
    // handleResult itself returns a future, so the continuation yields a nested one; unwrap makes
    // the returned future finish when the dialog is done, not when it is merely opened.
    return result
        .then(QCoreApplication::instance(),
              [deps = deps_, handleError](const Result& found) { return handleResult(deps, found, handleError); })
        .unwrap();
}

QFuture<void> AccelController::handleFullLogout() {
    Scheduler& scheduler = deps_.scheduler ? *deps_.scheduler : uiScheduler();
    // The object has no parent and frees itself: the continuation takes the QFuture rather than
    // its value, so it runs however the run ends. deleteLater leaves the deletion to the event
    // loop, after the current call has unwound.
    auto* logout = new FullLogout(applicationLogoutPorts(container()), scheduler);
    return logout->run().then(QCoreApplication::instance(), [logout](QFuture<void>) { logout->deleteLater(); });
}

QFuture<void> AccelController::updateProfileWithLatestUrl(const Profile& profile) {
    // A missing service is reported through the future, so callers handle it where they handle a
    // failed sync.
    if (!deps_.subscriptions) return failedFuture<void>(
            std::make_exception_ptr(std::logic_error("the subscription service was not handed in")));
    return deps_.subscriptions->updateProfileWithLatestUrl(profile);
}

}  // namespace tessarin
