#pragma once

// The data of an asynchronous holder as a future: at once when it has data,
// else when it gets some; its error fails the future. The holder is kept
// alive (listened to) until then, or until the container ends, which
// cancels the future.

#include "providers/container/state_container.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>

#include <memory>
#include <optional>
#include <utility>

namespace tessarin {

template <typename E>
auto awaitData(StateContainer& container, const E& entry) {
    using V = typename E::Value;  // AsyncValue<T>
    using T = std::decay_t<decltype(*std::declval<const V&>().value())>;
    struct Waiting {
        QPromise<T> promise;
        QPointer<QObject> guard;
        bool settled = false;
    };
    auto waiting = std::make_shared<Waiting>();
    waiting->promise.start();
    QFuture<T> future = waiting->promise.future();
    // The listener owns the waiting state; the subscription belongs to a
    // guard object under the container and goes once the value is in.
    auto settle = [waiting](const std::optional<V>&, const V& value) {
        if (waiting->settled) return;
        if (value.hasData()) {
            waiting->promise.addResult(*value.value());
        } else if (value.hasError()) {
            waiting->promise.setException(value.error());
        } else {
            return;
        }
        waiting->settled = true;
        waiting->promise.finish();
        if (waiting->guard) waiting->guard->deleteLater();
    };
    auto* guard = new detail::SubscriptionGuard(container.listen(entry, settle, Fire::immediately), &container);
    waiting->guard = guard;
    if (waiting->settled) guard->deleteLater();
    return future;
}

}  // namespace tessarin
