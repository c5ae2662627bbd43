/*
 * Watches the main window through an event filter and turns its events into calls on the supplied
 * actions. Moves and resizes each restart their own quiet timer and the geometry is stored when it
 * fires, while minimise, restore and focus act at once. A close is swallowed and becomes an
 * asynchronous back-or-exit. The timers and the debounced autostart call hold a plain pointer to
 * this object, so the destructor has to cancel them.
 */
#include "pages/window_manager.h"

#include "common/diagnostic_log.h"
#include "common/error_sink.h"
#include "common/print.h"
#include "pages/app_window.h"
#include "providers/container/state_container.h"
#include "providers/settings/settings_holders.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QWindowStateChangeEvent>

namespace tessarin {

namespace {

// Starts an action whose failure goes to the error sink.
void start(const std::function<QFuture<void>()>& action, std::string_view where) {
    if (!action) return;
    QFuture<void> running;
    // An action can fail in two ways: by throwing before it returns a future, caught here, or
    // through the future, caught in the continuation below.
    try {
        running = action();
    } catch (...) {
        ErrorSink::report(std::current_exception(), where);
        return;
    }
    // A copy, because the continuation can run after the caller's text is gone. Taking the whole
    // future rather than its value makes it run on failure too, and waitForFinished then rethrows
    // the stored exception.
    const std::string place(where);
    running.then(QCoreApplication::instance(), [place](QFuture<void> done) {
        try {
            done.waitForFinished();
        } catch (...) {
            ErrorSink::report(std::current_exception(), place);
        }
    });
}

template <typename F>
void call(const F& f) {
    if (f) f();
}

}  // namespace

WindowManager::WindowManager(AppWindow& window, WindowEventActions actions, Scheduler& scheduler,
                             Debouncer& debouncer, QObject* parent)
    : QObject(parent),
      window_(window),
      widget_(window.widget()),
      actions_(std::move(actions)),
      scheduler_(scheduler),
      debouncer_(debouncer) {
    if (widget_) {
        widget_->installEventFilter(this);
        // Starting from the real state lets the first restore of a window that began minimised
        // count as a change.
        minimized_ = widget_->isMinimized();
    }
    windowExtManager().addListener(this);
}

WindowManager::~WindowManager() {
    windowExtManager().removeListener(this);
    if (moveTimer_) scheduler_.cancel(moveTimer_);
    if (resizeTimer_) scheduler_.cancel(resizeTimer_);
    debouncer_.cancel(FunctionTag::autoLaunch);
    if (widget_) widget_->removeEventFilter(this);
}

void WindowManager::followAutoLaunch(StateContainer& container) {
    container.listen(this, select(appSettingProvider, [](const AppSettingProps& s) { return s.autoLaunch; }),
                     [this](const std::optional<bool>& previous, const bool& next) {
                         // With no previous value the opposite of next stands in, so next = true
                         // arrives as (false, true) and passes the equality check.
                         onAutoLaunchChanged(previous.value_or(!next), next);
                     });
}

void WindowManager::onAutoLaunchChanged(bool previous, bool next) {
    if (previous == next) return;
    debouncer_.call(
        FunctionTag::autoLaunch,
        [this, next] { start([this, next] { return actions_.updateAutoLaunch(next); }, "WindowManager.autoLaunch"); },
        kAutoLaunchQuiet);
}

void WindowManager::onShouldTerminate() {
    start(actions_.handleExit, "WindowManager.shouldTerminate");
}

void WindowManager::rearm(Scheduler::TimerId& timer, void (WindowManager::*store)()) {
    if (timer) scheduler_.cancel(timer);
    timer = scheduler_.schedule(kGeometryQuiet, [this, &timer, store] {
        // Cleared before storing, so a later event does not try to cancel a timer that has already
        // fired.
        timer = 0;
        (this->*store)();
    });
}

void WindowManager::storePosition() {
    if (!widget_ || !actions_.readProps || !actions_.writeProps) return;
    // Reads the current properties first and changes only the position, so a size stored by the
    // other timer is kept.
    WindowProps props = actions_.readProps();
    props.left = widget_->x();
    props.top = widget_->y();
    actions_.writeProps(props);
}

void WindowManager::storeSize() {
    if (!widget_ || !actions_.readProps || !actions_.writeProps) return;
    WindowProps props = actions_.readProps();
    props.width = widget_->width();
    props.height = widget_->height();
    actions_.writeProps(props);
}

bool WindowManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched != widget_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Move:
        rearm(moveTimer_, &WindowManager::storePosition);
        break;
    case QEvent::Resize:
        rearm(resizeTimer_, &WindowManager::storeSize);
        break;
    case QEvent::WindowStateChange: {
        // This event also comes for maximise and full screen, so only a flip against minimized_
        // pauses or resumes.
        const bool minimized = widget_->isMinimized();
        if (minimized && !minimized_) {
            call(actions_.savePreferences);
            CommonPrint::log("minimize");
            call(actions_.pauseRender);
        } else if (!minimized && minimized_) {
            CommonPrint::log("restore");
            call(actions_.resumeRender);
        }
        minimized_ = minimized;
        break;
    }
    case QEvent::WindowActivate:
        CommonPrint::log("focus");
        diagnosticLog().info("AppLifecycle", "window focus");
        call(actions_.resumeRender);
        break;
    case QEvent::Close:
        // While closing() holds, the close passes on to Qt instead of being turned into
        // back-or-exit again.
        if (window_.closing()) break;
        // The window never closes by itself: back-or-exit hides it or quits.
        event->ignore();
        start(actions_.handleBackOrExit, "WindowManager.close");
        return true;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tessarin
