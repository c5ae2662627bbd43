#pragma once

// Runs `done` with the finished future on `context`'s thread, and never once
// `context` is gone. QFuture::then(context, ...) of Qt 6.4 aborts when the
// context dies before the future ends, which a page closed mid-request does.
//
//   whenFinished(client.get("/user/info"), this, [this](QFuture<ApiResponse> f) { ... });

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <utility>

namespace tessarin {

template <typename T, typename Done>
void whenFinished(QFuture<T> future, QObject* context, Done done) {
    // Owned by the context: its end takes the watcher and the callback along.
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)]() mutable {
        watcher->deleteLater();
        done(watcher->future());
    });
    watcher->setFuture(std::move(future));
}

}  // namespace tessarin
