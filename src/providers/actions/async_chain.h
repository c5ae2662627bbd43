#pragma once

// Chaining asynchronous steps on the UI loop: the next step runs on the
// context's thread once the previous one has a value, and an error of
// either passes on to the end of the chain. A chain whose context is gone
// is cancelled.

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <exception>
#include <type_traits>
#include <utility>

namespace tessarin {

// fn(value) (or fn() after a void future) gives the next future.
template <typename T, typename F>
auto chain(QObject* context, QFuture<T> future, F fn) {
    if constexpr (std::is_void_v<T>) {
        return future
            .then(context,
                  [fn = std::move(fn)](QFuture<void> done) mutable {
                      done.waitForFinished();  // rethrows the step's error
                      return fn();
                  })
            .unwrap();
    } else {
        return future.then(context, [fn = std::move(fn)](QFuture<T> done) mutable { return fn(done.result()); })
            .unwrap();
    }
}

// A finished future carrying `value`.
template <typename T>
QFuture<T> readyFuture(T value) {
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

inline QFuture<void> readyVoid() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

template <typename T>
QFuture<T> failedFuture(std::exception_ptr error) {
    QPromise<T> promise;
    promise.start();
    promise.setException(std::move(error));
    promise.finish();
    return promise.future();
}

template <typename Future>
struct FutureValue;
template <typename T>
struct FutureValue<QFuture<T>> {
    using type = T;
};

// Runs start() and turns what it throws into a failed future.
template <typename F>
auto guardedStart(F start) -> decltype(start()) {
    using T = typename FutureValue<decltype(start())>::type;
    try {
        return start();
    } catch (...) {
        return failedFuture<T>(std::current_exception());
    }
}

}  // namespace tessarin
