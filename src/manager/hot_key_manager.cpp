#include "manager/hot_key_manager.h"

#include "common/error_sink.h"
#include "common/utils.h"
#include "providers/container/state_container.h"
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
    container.listen(
        this, hotKeyActionsProvider,
        [this](const auto&, const std::vector<HotKeyAction>& next) {
            apply(next).then(QCoreApplication::instance(), [](QFuture<void> done) {
                try {
                    done.waitForFinished();
                } catch (...) {
                    ErrorSink::report(std::current_exception(), "HotKeyManager");
                }
            });
        },
        Fire::immediately);
}

QFuture<void> HotKeyManager::apply(const std::vector<HotKeyAction>& bindings) {
    if (last_ && *last_ == bindings) return QtFuture::makeReadyFuture();
    last_ = bindings;
    std::vector<HotKeyBinding> kept;
    std::vector<HotAction> actions;
    for (const auto& binding : bindings) {
        if (!binding.key || binding.modifiers.empty()) continue;
        kept.push_back({QString::fromStdString(utils::uuidV4()), static_cast<std::uint32_t>(*binding.key),
                        std::vector<KeyboardModifier>(binding.modifiers.begin(), binding.modifiers.end())});
        actions.push_back(binding.action);
    }
    QPointer<HotKeyManager> self(this);
    return platform_.unregisterAll().then(QCoreApplication::instance(), [self, kept, actions]() -> QFuture<void> {
        if (!self || kept.empty()) return QtFuture::makeReadyFuture();
        auto gathering = std::make_shared<Gathering>();
        gathering->remaining = kept.size();
        gathering->promise.start();
        QFuture<void> all = gathering->promise.future();
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const HotAction action = actions[i];
            QFuture<void> one;
            try {
                one = self->platform_.registerHotKey(kept[i], [self, action] {
                    if (self) self->run(action);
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
    }).unwrap();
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
