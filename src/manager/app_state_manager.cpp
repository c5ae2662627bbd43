/*
 * Turns application state changes, pointer movement, brightness changes and container updates into
 * calls on a table of actions. start() registers the container watches and hooks the GUI
 * application; after that, work arrives through listener callbacks, the state signal and the event
 * filter. A suspend change takes a longer path: the debouncer waits, then a coroutine stops or
 * starts the listener and finally calls add() on checkIpNumProvider. The container, frame tasks
 * and debouncer are held by reference and must outlive the manager.
 */
#include "manager/app_state_manager.h"

#include "common/async_flow.h"
#include "common/diagnostic_log.h"
#include "common/error_sink.h"
#include "common/print.h"
#include "common/render.h"
#include "core/core_operations.h"
#include "providers/derived/run_derived.h"
#include "providers/actions/permissions.h"
#include "providers/actions/proxies_action.h"
#include "providers/actions/setup_action.h"
#include "providers/actions/store_action.h"
#include "providers/actions/theme_action.h"
#include "providers/runtime/network_detection.h"
#include "providers/runtime/network_state.h"
#include "providers/settings/settings_holders.h"

#include <QGuiApplication>
#include <QMouseEvent>

namespace tessarin {

AppLifecycleState lifecycleStateOf(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationActive: return AppLifecycleState::resumed;
    case Qt::ApplicationInactive: return AppLifecycleState::inactive;
    case Qt::ApplicationHidden: return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended: return AppLifecycleState::paused;
    }
    // Reached only for a value outside the four cases; it counts as inactive, which
    // onLifecycleChanged() logs without doing more.
    return AppLifecycleState::inactive;
}

// The lambdas keep plain pointers and look up each holder when called, so building the table
// touches no holder. The container and the core must outlive every copy of the table.
AppStateActions AppStateActions::from(StateContainer& container, CoreOperations& core) {
    StateContainer* c = &container;
    CoreOperations* k = &core;
    AppStateActions a;
    a.startNetworkCheck = [c] { c->holder(networkDetectionProvider).startCheck(); };
    a.savePreferences = [c] { c->holder(storeActionProvider).savePreferencesDebounce(); };
    a.updateGroups = [c] { c->holder(proxiesActionProvider).updateGroupsDebounce(); };
    a.startListener = [k] { return k->startListener(); };
    a.stopListener = [k] { return k->stopListener(); };
    a.checkPermissions = [c] { c->holder(permissionsProvider).check(); };
    a.resumeRender = [] { render().resume(); };
    a.tryCheckIp = [c] { c->holder(setupActionProvider).tryCheckIp(); };
    a.updateBrightness = [c] { c->holder(themeActionProvider).updateBrightness(); };
    return a;
}

AppStateManager::AppStateManager(StateContainer& container, AppStateActions actions, FrameTasks& frames,
                                 Debouncer& debouncer, QObject* parent)
    : QObject(parent), container_(container), actions_(std::move(actions)), frames_(frames), debouncer_(debouncer) {}

AppStateManager::~AppStateManager() {
    // The pending callback holds a bare this, and the debouncer can outlive the manager, so the
    // wait has to be dropped here.
    debouncer_.cancel(FunctionTag::suspend);
    // There is no filter to remove if start() never ran, and the application object may already be
    // gone.
    if (auto* app = QCoreApplication::instance(); started_ && app) app->removeEventFilter(this);
}

void AppStateManager::start() {
    // A second pass would register the watches again, and one change would then run its action
    // twice.
    if (started_) return;
    started_ = true;
    container_.listen(this, checkIpProvider, [this](const auto&, const VM3<bool, std::int64_t, bool>& next) {
        // The middle value is not consulted: {true, 7, true} starts a check, {true, 7, false} does
        // not.
        if (next.a && next.c) guarded("checkIp", [&] { actions_.startNetworkCheck(); });
    });
    container_.listen(this, configProvider, [this](const auto&, const auto&) {
        guarded("savePreferences", [&] { actions_.savePreferences(); });
    });
    container_.listen(this, needUpdateGroupsProvider, [this](const auto&, const auto&) {
        guarded("updateGroups", [&] { actions_.updateGroups(); });
    });
    container_.listen(this, suspendProvider, [this](const auto&, const bool& next) {
        // The start flag is read when the change arrives, not when the wait ends, so a change seen
        // while it is false arms nothing.
        if (container_.read(isStartProvider)) scheduleSuspend(next);
    });
    // The cast gives null without a GUI application; the container watches above still work then.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { onLifecycleChanged(lifecycleStateOf(state)); });
        app->installEventFilter(this);
    }
}

QCoro::Task<void> AppStateManager::suspendFlow(bool suspended) {
    const LifetimeGuard alive(this);
    try {
        // True stops the listener, false starts it. The bool answer is discarded, so only an
        // exception keeps the flow from reaching add() below.
        QFuture<bool> call = suspended ? actions_.stopListener() : actions_.startListener();
        (void)co_await alive(call);
    } catch (const FlowCancelled&) {
        // Must come before the catch-all, which would otherwise report a cancelled flow as an
        // error.
        throw;
    } catch (...) {
        ErrorSink::report(std::current_exception(), "suspend");
        co_return;
    }
    container_.holder(checkIpNumProvider).add();
}

// Stop and start share one tag, so they compete for the same 600 ms wait instead of each having
// its own.
void AppStateManager::scheduleSuspend(bool suspended) {
    // The value is bound now: the wait ends with the change that armed it,
    // whatever the holder says by then.
    debouncer_.call(
        FunctionTag::suspend,
        [this, suspended] {
            detach(suspendFlow(suspended), "suspend");
        },
        kSuspendQuiet);
}

void AppStateManager::onLifecycleChanged(AppLifecycleState state) {
    const std::string text = toString(state);
    commonPrint(text);
    diagnosticLog().info("AppLifecycle", text);
    if (state != AppLifecycleState::resumed) return;
    // The steps share one guard: if checkPermissions throws, rendering is not resumed and no IP
    // check is queued.
    guarded("AppLifecycle", [&] {
        actions_.checkPermissions();
        actions_.resumeRender();
        // The task runs after this guard has ended, so it needs its own, and the QPointer turns
        // null if the manager is destroyed before the frame.
        frames_.afterNextFrame([this, alive = QPointer<AppStateManager>(this)] {
            if (alive) guarded("tryCheckIp", [&] { actions_.tryCheckIp(); });
        });
    });
}

// start() does not set up this watch; it takes a separate call.
void AppStateManager::followBrightness(PlatformBrightness& brightness) {
    brightness.watchChanges(this, [this] { onBrightnessChanged(); });
}

void AppStateManager::onBrightnessChanged() {
    guarded("updateBrightness", [&] { actions_.updateBrightness(); });
}

void AppStateManager::onHover() {
    guarded("resumeRender", [&] { actions_.resumeRender(); });
}

bool AppStateManager::eventFilter(QObject* watched, QEvent* event) {
    // The type test must come before the cast to QMouseEvent. A move with a button held, as in a
    // drag, does not count as hovering.
    const auto type = event->type();
    if (type == QEvent::HoverMove || type == QEvent::HoverEnter) {
        onHover();
    } else if (type == QEvent::MouseMove && static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
        onHover();
    }
    // The base class returns false, so events are only observed here and still reach their
    // receivers.
    return QObject::eventFilter(watched, event);
}

}  // namespace tessarin
