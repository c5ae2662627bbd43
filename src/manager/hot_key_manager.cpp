/*
 * Turns the list of bindings and the recorder's on/off state into registrations at the platform.
 * Both inputs end in registerAll(), which builds the wanted set, waits for the platform to drop
 * the old grabs and only then registers the new ones. last_ and suspended_ hold the wanted state,
 * and generation_ lets a pass that was overtaken stop before registering. A press comes back
 * through the callback given at registration, which looks at suspended_ again before run() picks
 * the command.
 */
#include "manager/hot_key_manager.h"

#include "common/error_sink.h"
#include "common/utils.h"
#include "providers/container/state_container.h"
#include "providers/runtime/hot_key_holders.h"
#include "providers/settings/settings_holders.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>

#include <memory>

namespace tessarin {

namespace {

// Settles once every registration has: with the first error, if any.
struct Gathering {
    QPromise<void> promise;
    std::size_t remaining = 0;
    std::exception_ptr firstError;

    // Must be called exactly once per registration. With three pending and the second failing,
    // remaining goes 2, 1, 0; the last call sets the stored error, and finish() completes the
    // promise either way.
    void settle(const std::exception_ptr& error) {
        if (error && !firstError) firstError = error;
        if (--remaining > 0) return;
        if (firstError) promise.setException(firstError);
        promise.finish();
    }
};

}  // namespace

HotKeyManager::HotKeyManager(HotKeyPlatform& platform, HotKeyCommands commands, QObject* parent)
    : QObject(parent), platform_(platform), commands_(std::move(commands)) {}

void HotKeyManager::start(StateContainer& container) {
    // Nobody waits for these futures, so their errors are reported here or lost.
    const auto settle = [](QFuture<void> future) {
        future.then(QCoreApplication::instance(), [](QFuture<void> done) {
            try {
                done.waitForFinished();
            } catch (...) {
                ErrorSink::report(std::current_exception(), "HotKeyManager");
            }
        });
    };
    // Listened to before the list, so a recorder already open sets suspended_ first and the first
    // apply() then registers nothing.
    container.listen(
        this, hotKeyRecordingProvider,
        [this, settle](const auto&, bool recording) { settle(setSuspended(recording)); }, Fire::immediately);
    container.listen(
        this, hotKeyActionsProvider,
        [this, settle](const auto&, const std::vector<HotKeyAction>& next) { settle(apply(next)); },
        Fire::immediately);
}

QFuture<void> HotKeyManager::apply(const std::vector<HotKeyAction>& bindings) {
    if (last_ && *last_ == bindings) return QtFuture::makeReadyFuture();
    last_ = bindings;
    return registerAll();
}

QFuture<void> HotKeyManager::setSuspended(bool suspended) {
    if (suspended == suspended_) return QtFuture::makeReadyFuture();
    suspended_ = suspended;
    // Before the first list there is nothing to let go of or take again.
    if (!last_) return QtFuture::makeReadyFuture();
    return registerAll();
}

QFuture<void> HotKeyManager::registerAll() {
    // Two quick changes get 1 and 2; if the first unregistration ends after that, generation_ is
    // already 2 and that pass registers nothing.
    const std::uint64_t generation = ++generation_;
    std::vector<HotKeyBinding> kept;
    std::vector<HotAction> actions;
    for (const auto& binding : *last_) {
        if (suspended_ || !binding.key || binding.modifiers.empty()) continue;
        kept.push_back({QString::fromStdString(utils::uuidV4()), static_cast<std::uint32_t>(*binding.key),
                        std::vector<KeyboardModifier>(binding.modifiers.begin(), binding.modifiers.end())});
        actions.push_back(binding.action);
    }
    // The continuation runs in the application object's context, not this one, so the manager may
    // be gone by then.
    QPointer<HotKeyManager> self(this);
    const auto registerKept = [self, kept, actions, generation]() -> QFuture<void> {
        // A later change (a recorder opening, say) has its own unregistration coming.
        if (!self || self->generation_ != generation || kept.empty()) return QtFuture::makeReadyFuture();
        auto gathering = std::make_shared<Gathering>();
        // The full count is set before the loop, so a registration that throws at once cannot
        // bring it to zero early.
        gathering->remaining = kept.size();
        gathering->promise.start();
        QFuture<void> all = gathering->promise.future();
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const HotAction action = actions[i];
            QFuture<void> one;
            try {
                one = self->platform_.registerHotKey(kept[i], [self, action] {
                    // A press already on its way when a recorder took the keyboard.
                    if (self && !self->suspended_) self->run(action);
                });
            } catch (...) {
                gathering->settle(std::current_exception());
                continue;
            }
            one.then(QCoreApplication::instance(), [gathering](QFuture<void> done) {
                try {
                    done.waitForFinished();
                    gathering->settle(nullptr);
                } catch (...) {
                    gathering->settle(std::current_exception());
                }
            });
        }
        return all;
    };
    // A failed unregistration skips registerKept and passes its error on; unwrap() makes the
    // result wait for the inner future too.
    return platform_.unregisterAll().then(QCoreApplication::instance(), registerKept).unwrap();
}

void HotKeyManager::run(HotAction action) const {
    const std::function<void()>* command = nullptr;
    switch (action) {
    case HotAction::start: command = &commands_.start; break;
    case HotAction::view: command = &commands_.view; break;
    case HotAction::mode: command = &commands_.mode; break;
    case HotAction::proxy: command = &commands_.proxy; break;
    case HotAction::tun: command = &commands_.tun; break;
    }
    if (command && *command) guarded("HotKeyManager", *command);
}

}  // namespace tessarin
