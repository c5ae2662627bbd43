/*
 * Decides when the plan usage is fetched again and when the exhausted dialog appears. State
 * changes lead to applyTimerRule(), which arms or cancels a single timer, while stored reports and
 * clears come back through usageChanged(). dispose() is final: *alive_ stays false, so a later
 * start() does nothing.
 */
#include "accel/usage/subscribe_usage_manager.h"

#include "accel/auth/auth_service.h"
#include "accel/usage/subscribe_usage.h"

namespace tessarin {

SubscribeUsageManager::SubscribeUsageManager(Deps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {}

SubscribeUsageManager::~SubscribeUsageManager() { dispose(); }

SubscribeUsage& SubscribeUsageManager::usage() const {
    return deps_.usage ? *deps_.usage : SubscribeUsage::instance();
}

void SubscribeUsageManager::later(std::function<void()> task) {
    // The task may outlive the manager, so it shares the flag and tests it before anything touches
    // the captured this.
    auto guarded = [alive = alive_, task = std::move(task)] {
        if (*alive) task();
    };
    if (deps_.afterNextFrame)
        deps_.afterNextFrame(std::move(guarded));
    else
        scheduler().schedule(std::chrono::milliseconds(0), std::move(guarded));
}

void SubscribeUsageManager::start() {
    if (mounted_ || !*alive_) return;
    mounted_ = true;
    listening_ = connect(&usage(), &SubscribeUsage::changed, this, [this] { usageChanged(); });
    later([this] {
        if (!mounted_) return;
        (void)usage().refresh();
        applyTimerRule();
    });
}

void SubscribeUsageManager::dispose() {
    mounted_ = false;
    *alive_ = false;
    if (timer_) scheduler().cancel(timer_);
    timer_ = 0;
    disconnect(listening_);
}

void SubscribeUsageManager::startedChanged() { applyTimerRule(); }

void SubscribeUsageManager::applicationStateChanged(Qt::ApplicationState state) {
    const bool wasResumed = resumed_;
    resumed_ = state == Qt::ApplicationActive;
    applyTimerRule();
    // Covers a return to the foreground while the run is not started and no timer is armed; if the
    // timer rule has just refreshed, this call joins that fetch while it runs.
    if (mounted_ && resumed_ && !wasResumed && AuthService::isLoggedIn()) (void)usage().refresh();
}

void SubscribeUsageManager::arm() {
    timer_ = scheduler().schedule(kInterval, [this] {
        timer_ = 0;
        (void)usage().refresh();
        arm();
    });
}

void SubscribeUsageManager::applyTimerRule() {
    if (!mounted_) return;
    if (resumed_ && started() && AuthService::isLoggedIn()) {
        // A running timer is kept, since restarting it on each state change would push the next
        // refresh back by another 300 s.
        if (timer_) return;
        (void)usage().refresh();
        arm();
        return;
    }
    if (timer_) scheduler().cancel(timer_);
    timer_ = 0;
}

void SubscribeUsageManager::usageChanged() {
    if (!mounted_) return;
    if (!usage().report()) {
        dialogShown_ = false;
        dialogPending_ = false;
        return;
    }
    if (!usage().isExhausted()) {
        // Traffic is left again, so the next exhaustion may show the dialog once more.
        dialogShown_ = false;
        return;
    }
    if (dialogShown_ || dialogPending_ || !resumed_ || !started()) return;
    dialogPending_ = true;
    later([this] {
        dialogPending_ = false;
        // Checked again because the login, the run or the usage may have changed while the task
        // waited for its frame.
        if (!mounted_ || !AuthService::isLoggedIn() || !started() || !usage().isExhausted()) return;
        dialogShown_ = true;
        if (deps_.dialogs) deps_.dialogs->showExhausted();
    });
}

}  // namespace tessarin
