/*
 * Fakes for the window and tray ports that note calls as strings and answer with futures the test
 * controls. Passing one log to both constructors puts their entries into a single order; by
 * default each object makes its own. A hanging close and a tray's destruction stay pending until
 * finishClose() or finishDestroy() is called.
 */
#pragma once

// Recording stand-ins for the window and the tray the system actions reach.

#include "providers/actions/system_action.h"

#include <QPromise>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessarin::test {

// Every call goes into `calls`, shared with other peers to show the order.
struct RecordingWindow final : WindowPort {
    explicit RecordingWindow(std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>())
        : calls(std::move(log)) {}
    std::optional<bool> visible;
    bool fails = false;
    // A close that never completes.
    bool closeHangs = false;
    std::shared_ptr<std::vector<std::string>> calls;

    // Leaves no entry in the log. The failure travels inside the future, so the call itself does
    // not throw.
    QFuture<std::optional<bool>> isVisible() override {
        if (fails)
            return QtFuture::makeExceptionalFuture<std::optional<bool>>(
                std::make_exception_ptr(std::runtime_error("gone")));
        return QtFuture::makeReadyFuture(visible);
    }
    void show() override { calls->push_back("show"); }
    void hide() override { calls->push_back("hide"); }
    QFuture<void> close() override {
        calls->push_back("close window");
        if (!closeHangs) return QtFuture::makeReadyFuture();
        // The promise is kept in hanging_ because destroying an unfinished QPromise cancels its
        // future, and the close would then end instead of hanging.
        hanging_.push_back(std::make_shared<QPromise<void>>());
        hanging_.back()->start();
        return hanging_.back()->future();
    }

    void finishClose() {
        // Finishes every pending close and forgets it, so calling this again does nothing.
        for (auto& promise : hanging_) promise->finish();
        hanging_.clear();
    }

private:
    std::vector<std::shared_ptr<QPromise<void>>> hanging_;
};

// Updates complete at once; destroy waits for the test's answer.
struct RecordingTray final : TrayPort {
    explicit RecordingTray(std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>())
        : calls(std::move(log)) {}
    std::vector<TrayState> updates;
    std::shared_ptr<std::vector<std::string>> calls;
    std::shared_ptr<QPromise<void>> destroying;

    QFuture<void> update(const TrayState& state) override {
        updates.push_back(state);
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> destroy() override {
        calls->push_back("destroy tray");
        destroying = std::make_shared<QPromise<void>>();
        destroying->start();
        return destroying->future();
    }
    // Needs an earlier destroy(): the promise is null until then, and a further destroy() replaces
    // it.
    void finishDestroy() { destroying->finish(); }
};

}  // namespace tessarin::test
