/*
 * Stands in for the application state, the helper client and the admin check, so that the core
 * bridge can be tested alone. Calls made by the bridge are recorded in public fields that a test
 * reads afterwards; the other way round, a test changes a holder through its setter, which tells
 * the registered watcher. Futures come back already finished. Nothing is locked, so calls and
 * reads must not overlap between threads.
 */
#pragma once

// Doubles of the application-state side the core bridge talks to.
#include "core/app_state_port.h"

#include <QFuture>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessarin::test {

class FakeAppState final : public CoreAppState {
public:
    CoreStatus coreStatus() const override { return status; }
    void setCoreStatus(CoreStatus next) override { status = next; }
    bool isForeground() const override { return foreground; }
    void showNotifier(const std::string& message) override { notifiers.push_back(message); }
    void showNotice(const std::string& message) override { notices.push_back(message); }
    void setDelay(const Delay& delay) override { delays.push_back(delay); }
    void updateGroupsDebounce() override { ++groupRefreshes; }
    void setProvider(const std::optional<ExternalProvider>& provider) override { providers.push_back(provider); }
    void addRequest(const TrackerInfo& request) override { requests.push_back(request); }
    void fullSetup() override { ++fullSetups; }
    void updateConfigDebounce() override { ++configUpdates; }
    // Tasks wait here until the test calls drawFrame; none runs by itself.
    void afterNextFrame(std::function<void()> task) override { frameTasks.push_back(std::move(task)); }

    // The slot holds one watcher, so a second registration replaces the first. The handle is a
    // mere token: dropping it does not unregister the callback, so whatever the callback captures
    // must outlive its use.
    WatchHandle watchCurrentProfileId(
        std::function<void(std::optional<std::int64_t>, std::optional<std::int64_t>)> onChange) override {
        profileWatch = std::move(onChange);
        return std::make_shared<int>(0);
    }
    WatchHandle watchUpdateParams(
        std::function<void(const std::optional<UpdateParams>&, const UpdateParams&)> onChange) override {
        paramsWatch = std::move(onChange);
        return std::make_shared<int>(0);
    }
    // Reports the current value at once, unlike the other two watches, which wait for a change.
    // The callback is copied, not moved, because it is still called after being stored.
    WatchHandle watchOpenLogs(std::function<void(bool)> onChange) override {
        logsWatch = onChange;
        onChange(openLogs);
        return std::make_shared<int>(0);
    }

    // Holder changes as the state layer would tell them.
    void setProfileId(std::optional<std::int64_t> next) {
        // The new value is in place before the watcher runs, so a callback reading the field sees
        // it. Going from empty to 1 reports (empty, 1); setting 1 again reports nothing.
        auto previous = std::exchange(profileId, next);
        if (previous != next && profileWatch) profileWatch(previous, next);
    }
    void setParams(const UpdateParams& next) {
        // The holder starts empty, and an empty optional differs from any value, so the first call
        // reports with an empty previous value.
        auto previous = std::exchange(params, next);
        if (previous != next && paramsWatch) paramsWatch(previous, next);
    }
    void setOpenLogs(bool next) {
        if (std::exchange(openLogs, next) != next && logsWatch) logsWatch(next);
    }
    void drawFrame() {
        // The list is taken out before any task runs. A task may call afterNextFrame again, and
        // that would otherwise grow the vector under the loop; now it waits for the next frame.
        auto tasks = std::move(frameTasks);
        frameTasks.clear();
        for (auto& task : tasks) task();
    }

    CoreStatus status = CoreStatus::connecting;
    bool foreground = true;
    bool openLogs = false;
    std::optional<std::int64_t> profileId;
    std::optional<UpdateParams> params;
    std::vector<std::string> notifiers;
    std::vector<std::string> notices;
    std::vector<Delay> delays;
    int groupRefreshes = 0;
    std::vector<std::optional<ExternalProvider>> providers;
    std::vector<TrackerInfo> requests;
    int fullSetups = 0;
    int configUpdates = 0;
    std::vector<std::function<void()>> frameTasks;

    std::function<void(std::optional<std::int64_t>, std::optional<std::int64_t>)> profileWatch;
    std::function<void(const std::optional<UpdateParams>&, const UpdateParams&)> paramsWatch;
    std::function<void(bool)> logsWatch;
};

class FakeHelper final : public CoreHelperClient {
public:
    QFuture<bool> startCoreByHelper(const QString& pipeName) override {
        startedWith.push_back(pipeName);
        // The hook runs before the answer is built, so it can act on the pipe name or change
        // startAnswer for this very call.
        if (onStart) onStart(pipeName);
        return QtFuture::makeReadyFuture(startAnswer);
    }
    QFuture<bool> stopCoreByHelper() override {
        ++stops;
        return QtFuture::makeReadyFuture(true);
    }
    // Starts are refused unless a test sets this to true.
    bool startAnswer = false;
    std::function<void(const QString&)> onStart;
    std::vector<QString> startedWith;
    int stops = 0;
};

class FakeAdmin final : public AdminCheck {
public:
    QFuture<bool> checkIsAdmin() override {
        ++checks;
        // The failure travels in the future and is not thrown by the call; the text in fail
        // becomes its message.
        if (fail) return QtFuture::makeExceptionalFuture<bool>(std::make_exception_ptr(std::runtime_error(*fail)));
        return QtFuture::makeReadyFuture(admin);
    }
    bool admin = false;
    std::optional<std::string> fail;
    int checks = 0;
};

}  // namespace tessarin::test
