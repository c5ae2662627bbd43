/*
 * Wraps the home widget and runs a usage manager for as long as the scope lives, passing on to it
 * changes of the container's start flag and of the application's state.
 */
#include "accel/views/home/usage_scope.h"

#include "providers/container/state_container.h"
#include "providers/derived/run_derived.h"

#include <QGuiApplication>
#include <QVBoxLayout>

namespace tessarin {

namespace {

SubscribeUsageManager::Deps usageDepsWithStarted(StateContainer& container, SubscribeUsageManager::Deps deps) {
    if (!deps.isStarted) {
        // The callback may be called long after this returns, so the container is held through a
        // guarded pointer: once it is gone the answer is false.
        QPointer<StateContainer> guard(&container);
        deps.isStarted = [guard] { return guard && guard->read(isStartProvider); };
    }
    return deps;
}

}  // namespace

UsageScope::UsageScope(StateContainer& container, QWidget* home, SubscribeUsageManager::Deps deps, QWidget* parent)
    : QWidget(parent), manager_(usageDepsWithStarted(container, std::move(deps))), home_(home) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (home) layout->addWidget(home);
    container.listen(this, isStartProvider, [this](const std::optional<bool>&, bool) { manager_.startedChanged(); });
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { manager_.applicationStateChanged(state); });
    }
    // Started last, once both sources of changes are connected.
    manager_.start();
}

}  // namespace tessarin
