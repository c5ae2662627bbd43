#pragma once

// What the profile and proxy actions reach beyond the state holders: the
// setup actions' apply and start/stop, the navigator, and the global state's
// message dialog and toast. Start-up hands in the real ones; tests a
// recording fake (tests/support/fake_services.h).

#include <QFuture>
#include <QString>

namespace tessarin {

class ActionHost {
public:
    virtual ~ActionHost() = default;

    // Re-applies the current profile 600 ms after the last call.
    virtual void applyProfileDebounce(bool force = false, bool silence = false) = 0;
    // Starts (true) or stops (false) the proxy.
    virtual QFuture<void> updateStatus(bool isStart) = 0;
    // Pops routes until the first one, when the navigator can go back.
    virtual void popToFirstRoute() = 0;
    // A modal message: the loading run's failures.
    virtual void showMessage(const QString& title, const QString& message) = 0;
    // A transient notice: the safe run's failures.
    virtual void showToast(const QString& message) = 0;
};

}  // namespace tessarin
