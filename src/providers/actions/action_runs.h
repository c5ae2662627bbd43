/*
 * Both runs create their own promise, start the task and settle the promise from a continuation on
 * the application object's thread. A throw before the task returns its future and a failure
 * carried by that future end in the same handler, which tells the host and yields nullopt. The
 * host is held by reference, so it must outlive the work.
 */
#pragma once

// The two ways an action runs work whose failure the user must see: the
// safe run (a toast) and the loading run (an area marked busy, and a message
// with a title). Both give none on failure and never fail themselves.

#include "common/print.h"
#include "enum/enums.h"
#include "providers/actions/action_host.h"
#include "providers/container/state_container.h"
#include "providers/runtime/families.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tessarin {

// The text of an error for the user.
QString errorText(const std::exception_ptr& error);

template <typename T>
QFuture<std::optional<T>> safeRun(ActionHost& host, const std::function<QFuture<T>()>& task) {
    // Shared because the failure handler and the continuation both hold it, while a QPromise can
    // only be moved.
    auto promise = std::make_shared<QPromise<std::optional<T>>>();
    promise->start();
    QFuture<std::optional<T>> result = promise->future();
    auto fail = [&host, promise](std::exception_ptr error) {
        host.showToast(errorText(error));
        promise->addResult(std::nullopt);
        promise->finish();
    };
    QFuture<T> running;
    // The task can throw before there is a future to attach to; this path reports at once, on the
    // calling thread.
    try {
        running = task();
    } catch (...) {
        fail(std::current_exception());
        return result;
    }
    running.then(QCoreApplication::instance(), [promise, fail](QFuture<T> done) {
        try {
            // result() rethrows the task's failure, which leads to the toast below.
            promise->addResult(std::optional<T>(done.result()));
        } catch (...) {
            fail(std::current_exception());
            // The handler has already finished the promise, so the normal finish must be skipped.
            return;
        }
        promise->finish();
    });
    return result;
}

template <typename T>
QFuture<std::optional<T>> loadingRun(Ref& ref, ActionHost& host, LoadingTag tag, const QString& title,
                                     const std::function<QFuture<T>()>& task) {
    auto& loading = ref.holder(loadingProvider(tag));
    // Marked busy before the task starts, so that even a task that throws at once is paired with
    // the stop in the handler.
    loading.start();
    auto promise = std::make_shared<QPromise<std::optional<T>>>();
    promise->start();
    QFuture<std::optional<T>> result = promise->future();
    auto finish = [&loading, &host, title, promise, token = ref.mountToken()](std::optional<T> value,
                                                                              std::exception_ptr error) {
        // The busy holder is held by reference and may be gone by now, so it is touched only while
        // the token is mounted. The message and the result are delivered either way.
        if (token.mounted()) loading.stop();
        if (error) {
            const QString text = errorText(error);
            commonPrint(text.toStdString(), LogLevel::error);
            host.showMessage(title, text);
        }
        promise->addResult(std::move(value));
        promise->finish();
    };
    QFuture<T> running;
    try {
        running = task();
    } catch (...) {
        finish(std::nullopt, std::current_exception());
        return result;
    }
    running.then(QCoreApplication::instance(), [finish](QFuture<T> done) {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value = done.result();
        } catch (...) {
            error = std::current_exception();
        }
        // Success and failure share one exit, so the busy mark is cleared before the message or
        // the result goes out.
        finish(std::move(value), error);
    });
    return result;
}

}  // namespace tessarin
