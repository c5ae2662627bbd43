#pragma once

// The one process-wide object the actions report through: the safe run with
// its error display, the loading run, the transient notice, the effective
// user agent, and the two values the start road keeps between calls. Start-up
// wires the presenters (the window's notice queue and message dialog) and the
// user agent's sources; without them notices are dropped.

#include "common/print.h"
#include "providers/actions/async_chain.h"
#include "providers/runtime/families.h"

#include <QFuture>
#include <QObject>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

namespace tessarin {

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
    // a message dialog unless silence. No flag: none shown.
    template <typename T>
    QFuture<Safe<T>> loadingRun(std::function<QFuture<T>()> task, Loading* flag, bool silence = false,
                                std::optional<std::string> title = std::nullopt);

    // Nothing for an empty text or without a presenter.
    void showNotifier(const std::string& text) const;
    // Fails when there is no window to show it in.
    void showMessage(const std::string& message, const std::optional<std::string>& title = std::nullopt) const;

    // The first of manual, remote default and built-in that is not blank,
    // trimmed; each reading logs the line "[UA] effective=...".
    [[nodiscard]] std::string ua() const;
    // "Moravel/v<version> clash-verge Platform/windows".
    [[nodiscard]] std::string builtInUa() const;

    void setPresenters(Presenters presenters) { presenters_ = std::move(presenters); }
    void setUserAgentSources(UserAgentSources sources) { uaSources_ = std::move(sources); }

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
QFuture<GlobalState::Safe<T>> GlobalState::loadingRun(std::function<QFuture<T>()> task, Loading* flag, bool silence,
                                                      std::optional<std::string> title) {
    RunOptions options;
    options.title = std::move(title);
    options.silence = silence;
    if (flag) {
        options.onStart = [flag] { flag->start(); };
        options.onEnd = [flag] { flag->stop(); };
    }
    return safeRun<T>(std::move(task), std::move(options));
}

}  // namespace tessarin
