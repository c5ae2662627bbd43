#pragma once

#include "common/timing.h"
#include "enum/enum_support.h"
#include "platform/frame_tasks.h"
#include "platform/platform_brightness.h"
#include "providers/container/state_container.h"

#include <QFuture>
#include <QObject>
#include <qcoro6/qcoro/qcorofwd.h>

#include <chrono>
#include <functional>

class QEvent;

namespace tessarin {

class CoreOperations;

TESSARIN_ENUM(AppLifecycleState, detached, resumed, inactive, hidden, paused)

// The application's state as the desktop tells it.
[[nodiscard]] AppLifecycleState lifecycleStateOf(Qt::ApplicationState state);

// What the lifecycle manager sets off. from() wires the state container's
// action holders and the core; tests hand in recorders.
struct AppStateActions {
    std::function<void()> startNetworkCheck;   // NetworkDetection::startCheck
    std::function<void()> savePreferences;     // StoreAction::savePreferencesDebounce
    std::function<void()> updateGroups;        // ProxiesAction::updateGroupsDebounce
    std::function<QFuture<bool>()> startListener;
    std::function<QFuture<bool>()> stopListener;
    std::function<void()> checkPermissions;    // Permissions::check
    std::function<void()> resumeRender;        // Render::resume
    std::function<void()> tryCheckIp;          // SetupAction::tryCheckIp
    std::function<void()> updateBrightness;    // ThemeAction::updateBrightness

    [[nodiscard]] static AppStateActions from(StateContainer& container, CoreOperations& core);
};

// Turns the application's lifecycle, the desktop's brightness, the pointer
// and four state holders into actions, for the whole run. The watches fire
// only for changes after start(), never for the value present then.
class AppStateManager final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSuspendQuiet{600};

    AppStateManager(StateContainer& container, AppStateActions actions, FrameTasks& frames, Debouncer& debouncer,
                    QObject* parent = nullptr);
    ~AppStateManager() override;
    AppStateManager(const AppStateManager&) = delete;
    AppStateManager& operator=(const AppStateManager&) = delete;

    // Sets up the watches and, with a GUI application, follows its state
    // and the pointer over any of its windows.
    void start();
    // Brightness changes of the desktop lead to ThemeAction::updateBrightness.
    void followBrightness(PlatformBrightness& brightness);

    void onLifecycleChanged(AppLifecycleState state);
    void onBrightnessChanged();
    // A pointer moving over the application without a button pressed.
    void onHover();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> suspendFlow(bool suspended);
    void scheduleSuspend(bool suspended);

    StateContainer& container_;
    AppStateActions actions_;
    FrameTasks& frames_;
    Debouncer& debouncer_;
    bool started_ = false;
};

}  // namespace tessarin
