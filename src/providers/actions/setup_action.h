#pragma once

// Starting and stopping the proxy and applying the current profile to the
// core: the start road (the run's start time, the one-second tick, the
// core's listeners) and the apply road (TUN rights, generation on a worker,
// "config.yaml" written whole, skipped when unchanged, sent to the core and
// its answer judged).

#include "common/scheduler.h"
#include "core/config_generator.h"
#include "enum/enums.h"
#include "models/core_settings.h"
#include "models/view_state.h"
#include "providers/container/state_container.h"

#include <QFuture>
#include <qcoro6/qcoro/qcorofwd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tessarin {

struct ApplyProfileOptions {
    bool force = false;
    // Started by the core bridge right after the set-up request went out.
    std::function<void()> preloadInvoke;
    // No busy flag on the proxies page.
    bool silence = false;
};

class SetupAction final : public Notifier<std::monostate> {
public:
    static constexpr std::chrono::milliseconds kTick{1000};

    using ApplyOptions = ApplyProfileOptions;

    // How a set-up ended.
    enum class Outcome { applied, unchanged, refused, stopped };

    std::monostate build() override { return {}; }

    // The first status after start-up: an initial start, or (stopped and not
    // set to run at start) a forced apply.
    QFuture<void> initStatus();
    QFuture<void> updateStatus(bool isStart, bool isInit = false);
    // Start time cleared, tick cancelled, listeners stopped.
    QFuture<void> handleStop();
    QFuture<void> applyProfile(ApplyOptions options = {});
    // applyProfile 600 ms after the last call, with that call's options; its
    // error is logged and shown as a notice.
    void applyProfileDebounce(bool force = false, bool silence = false);
    // Pushes the live core settings 600 ms after the last call.
    QFuture<void> updateConfigDebounce();
    void changeMode(Mode mode);
    void fullSetup();
    // Once the start sequence has set init: a profile chosen while it ran (a
    // first sign-in's import, say) missed its full set-up, which is run now.
    void afterInit();
    void tryCheckIp();
    // After the next frame, an unforced apply; its error is shown as a notice.
    void autoApplyProfile();
    // The final configuration and its digest; two empty texts without a profile.
    QFuture<SharedGenerated> getProfile(const PatchClashConfig& settings, const SetupState& state);
    // The profile preview's text; an error is shown and gives "".
    QFuture<std::string> getProfileWithId(std::int64_t profileId);

    // Scheduler milliseconds of the run's start; none while stopped.
    [[nodiscard]] std::optional<std::int64_t> startTimeMs() const { return startTime_; }
    [[nodiscard]] bool tickArmed() const { return tick_.has_value(); }

private:
    using AfterStep = std::function<QFuture<void>()>;

    QFuture<void> handleStart();
    QCoro::Task<void> startListeners();
    QFuture<void> initialStart();
    QCoro::Task<void> initialStartFlow();
    QCoro::Task<void> startFlow();
    QCoro::Task<void> stopFlow();
    QCoro::Task<void> applyFlow(ApplyOptions options);
    // The apply's after-step: the groups, then the providers.
    AfterStep afterApply();
    QCoro::Task<void> refreshGroups();
    // The set-up as the apply runs it.
    QCoro::Task<Outcome> setupConfig(ApplyOptions options, AfterStep afterStep);
    // Writes "config.yaml", sends it and judges the answer; `accepted` once the core took it.
    QCoro::Task<void> sendConfig(SharedGenerated generated, SetupState state, std::function<void()> preloadInvoke,
                                 AfterStep afterStep, std::shared_ptr<bool> accepted);
    QCoro::Task<void> pushSettings();
    QCoro::Task<SharedGenerated> generate(PatchClashConfig settings, SetupState state);
    QCoro::Task<std::string> previewFlow(std::int64_t profileId);
    // The TUN switch in effect; none (success of a fresh helper
    // installation) stops the caller.
    QCoro::Task<std::optional<bool>> requestAdmin(bool enable);
    std::optional<bool> admitTun(bool tun);
    void armTick();
    void cancelTick();
    [[nodiscard]] Scheduler& scheduler() const;

    std::optional<std::int64_t> startTime_;
    // The profile the last set-up read, so afterInit can tell it was stale.
    std::optional<std::int64_t> setupProfileId_;
    std::optional<Scheduler::TimerId> tick_;
    std::uint64_t tickGeneration_ = 0;
};

inline constexpr Provider<SetupAction> setupActionProvider{"setupActionProvider", Lifetime::keepAlive};

}  // namespace tessarin
