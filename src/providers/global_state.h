#pragma once

// The one process-wide object the actions report through: the safe run with
// its error display, the loading run, the transient notice, the effective
// user agent, and the two values the start road keeps between calls. Start-up
// wires the presenters (the window's notice queue and message dialog) and the
// user agent's sources; without them notices are dropped.

#include "common/measure.h"
#include "common/print.h"
#include "models/app_records.h"
#include "providers/actions/async_chain.h"
#include "providers/runtime/families.h"

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace tessarin {

// A value start-up fixes: reading it before it is set is an error, and so
// is a second set unless the value is one that is replaced later.
template <typename T>
class StartupValue {
public:
    StartupValue(const char* name, bool replaceable) : name_(name), replaceable_(replaceable) {}

    void set(T value) {
        if (value_ && !replaceable_) throw std::logic_error(std::string(name_) + " can be set only once");
        value_ = std::move(value);
    }
    [[nodiscard]] const T& get() const {
        if (!value_) throw std::logic_error(std::string(name_) + " is read before it was set");
        return *value_;
    }
    [[nodiscard]] bool isSet() const { return value_.has_value(); }
    // A new run in the same process (tests).
    void reset() { value_.reset(); }

private:
    const char* name_;
    bool replaceable_;
    std::optional<T> value_;
};

// The platform's package information.
struct PackageInfo {
    std::string appName;
    std::string packageName;
    std::string version;
    std::string buildNumber;
};

// Without a platform colour, the accent of the built-in palette.
inline constexpr std::uint32_t kDefaultAccentColor = 0xFF03A9F4;

struct SafeRunOptions {
    std::optional<std::string> title;
    std::function<void()> onStart;
    std::function<void()> onEnd;
    // true: an error is shown as a notice; false: in a message dialog.
    bool silence = true;
};

class GlobalState final {
public:
    using RunOptions = SafeRunOptions;

    // What start-up hands in; each may stay empty.
    struct Presenters {
        std::function<void(const std::string& text)> notice;
        // A message dialog, not awaited; no title: the catalogue's "tip".
        std::function<void(const std::optional<std::string>& title, const std::string& message)> message;
        // The message dialog with its answer: true confirm, false cancel,
        // none dismissed. Preferred over `message` when given.
        std::function<QFuture<std::optional<bool>>(const std::optional<std::string>& title,
                                                   const std::string& message, bool cancelable)>
            dialog;
        // The list dialog of failed updates: true confirm, none dismissed.
        std::function<QFuture<std::optional<bool>>(const std::vector<UpdatingMessage>& messages)> updatingMessages;
    };
    struct UserAgentSources {
        // The core settings' globalUa.
        std::function<std::optional<std::string>()> manual;
        // The remote configuration's default user agent.
        std::function<std::optional<std::string>()> remoteDefault;
        // The package version; empty: the application's.
        std::string packageVersion;
    };

    // The safe run's result: the task's value, or none after an error.
    template <typename T>
    using Safe = std::conditional_t<std::is_void_v<T>, void, std::optional<T>>;

    // Set by init: the digest the helper service answers to its ping.
    StartupValue<std::string> coreSHA256{"coreSHA256", false};
    StartupValue<PackageInfo> packageInfo{"packageInfo", false};
    // The system accent colour (ARGB); the theme reads it on every build.
    StartupValue<std::uint32_t> accentColor{"accentColor", true};
    // The run's one state container, owned by whoever built it for the
    // whole run; set by start-up.
    StartupValue<StateContainer*> container{"container", false};
    // Text metrics and colours of the current theme; the theme manager
    // replaces both on each build.
    StartupValue<std::shared_ptr<Measure>> measure{"measure", true};
    StartupValue<std::shared_ptr<CommonTheme>> theme{"theme", true};
    // The platform's dynamic palette (ARGB tones); none on this desktop.
    std::optional<std::vector<std::uint32_t>> corePalette;
    // Cleared by init before the window is shown.
    bool isPreRelease = true;
    // Set once the start sequence has finished; the log writer adds entries
    // to the in-app list only from then on.
    bool isAttached = false;

    // Cleared by the first start of the initial kind; while false, the
    // setup action's initStatus does nothing.
    bool needsInitStatus = true;
    // MD5 of the configuration last written to "config.yaml".
    std::optional<std::string> lastConfigDigest;

    // Runs the task; an error is logged as "<title> ===> <error>" and shown,
    // the result is then none and never an error, unless showing it failed.
    template <typename T>
    QFuture<Safe<T>> safeRun(std::function<QFuture<T>()> task, RunOptions options = {});
    // The safe run with the tag's busy flag on while the task runs; errors in
    // a message dialog unless silence. No tag: no flag.
    template <typename T>
    QFuture<Safe<T>> loadingRun(std::function<QFuture<T>()> task, StateContainer& container,
                                std::optional<LoadingTag> tag, bool silence = false,
                                std::optional<std::string> title = std::nullopt);

    // Nothing for an empty text or without a presenter.
    void showNotifier(const std::string& text) const;
    // Fails when there is no window to show it in. Without a dialog that
    // answers, the answer is none.
    QFuture<std::optional<bool>> showMessage(const std::string& message,
                                             const std::optional<std::string>& title = std::nullopt,
                                             bool cancelable = true) const;

    // The failed updates, one row each; fails when there is no window.
    QFuture<std::optional<bool>> showAllUpdatingMessagesDialog(const std::vector<UpdatingMessage>& messages) const;

    // The first of manual, remote default and built-in that is not blank,
    // trimmed; each reading logs the line "[UA] effective=...".
    [[nodiscard]] std::string ua() const;
    // "Moravel/v<version> clash-verge Platform/windows".
    [[nodiscard]] std::string builtInUa() const;

    void setPresenters(Presenters presenters) { presenters_ = std::move(presenters); }
    void setUserAgentSources(UserAgentSources sources) { uaSources_ = std::move(sources); }

    // Forgets what start-up fixed (a new run in the same process: tests).
    void resetStartupValues();

    // Where the run continuations go: the UI loop.
    [[nodiscard]] QObject* context() const { return context_; }

private:
    friend GlobalState& globalState();
    GlobalState();

    // Logs and shows the error; throws only when showing it fails.
    void report(const std::exception_ptr& error, const RunOptions& options) const;

    Presenters presenters_;
    UserAgentSources uaSources_;
    QObject* context_;
};

// Made on first use, on the UI thread, and kept for the whole process.
GlobalState& globalState();

template <typename T>
QFuture<GlobalState::Safe<T>> GlobalState::safeRun(std::function<QFuture<T>()> task, RunOptions options) {
    if (options.onStart) options.onStart();
    QFuture<T> running = guardedStart([&] { return task(); });
    return running.then(context_, [this, options = std::move(options)](QFuture<T> done) -> Safe<T> {
        struct OnEnd {
            const std::function<void()>& onEnd;
            ~OnEnd() {
                if (onEnd) guarded("GlobalState.safeRun", onEnd);
            }
        } end{options.onEnd};
        try {
            // A cancelled task without an error ends quietly.
            if (done.isCanceled()) {
                done.waitForFinished();
                if constexpr (std::is_void_v<T>) return;
                else return std::nullopt;
            }
            if constexpr (std::is_void_v<T>) {
                done.waitForFinished();
                return;
            } else {
                return std::optional<T>(done.result());
            }
        } catch (...) {
            report(std::current_exception(), options);
        }
        if constexpr (!std::is_void_v<T>) return std::nullopt;
    });
}

template <typename T>
QFuture<GlobalState::Safe<T>> GlobalState::loadingRun(std::function<QFuture<T>()> task, StateContainer& container,
                                                      std::optional<LoadingTag> tag, bool silence,
                                                      std::optional<std::string> title) {
    RunOptions options;
    options.title = std::move(title);
    options.silence = silence;
    if (tag) {
        // The run may outlive the state it was started from.
        QPointer<StateContainer> state(&container);
        options.onStart = [state, tag] {
            if (state) state->holder(loadingProvider(*tag)).start();
        };
        options.onEnd = [state, tag] {
            if (state) state->holder(loadingProvider(*tag)).stop();
        };
    }
    return safeRun<T>(std::move(task), std::move(options));
}

}  // namespace tessarin
