#pragma once

// The usage manager mounted around the signed-in home: made when the start
// stage shows the home (after a sign-in, or at start with a stored login),
// so a fresh sign-in refreshes the usage at once, and gone with the home
// when the sign-in page replaces it.

#include "accel/usage/subscribe_usage_manager.h"

#include <QPointer>
#include <QWidget>

namespace tessarin {

class StateContainer;

class UsageScope final : public QWidget {
    Q_OBJECT
public:
    // `deps.isStarted` is filled from the container when left empty; the
    // container outlives the scope.
    UsageScope(StateContainer& container, QWidget* home, SubscribeUsageManager::Deps deps,
               QWidget* parent = nullptr);

    [[nodiscard]] QWidget* home() const { return home_; }
    [[nodiscard]] SubscribeUsageManager& manager() { return manager_; }

private:
    SubscribeUsageManager manager_;
    QPointer<QWidget> home_;
};

}  // namespace tessarin
