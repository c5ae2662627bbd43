/*
 * Reads and writes the application's settings through a store that may still be opening. The
 * asynchronous operations hand a step to onStore, which waits for the store, runs the step with
 * the handle and returns a future of its result. A null handle gives an absent, false or zero
 * result, which setVersion and clearPreferences turn into a StoreError. A config that cannot be
 * used is copied to another key before it is reported absent. The process-wide instance sits in a
 * slot guarded by a mutex.
 */
#include "common/preferences.h"

#include "common/async_flow.h"
#include "common/diagnostic_log.h"
#include "common/nesting_depth.h"

#include <QDateTime>

#include <mutex>

namespace tessarin {
namespace {

constexpr const char* kConfigKey = "config";
constexpr const char* kVersionKey = "version";
constexpr const char* kClashConfigKey = "clash_config";

// A JSON object stored as text under key; absent on any failure.
std::optional<Json> readObjectText(const Preferences::StoreHandle& store, const std::string& key) {
    if (!store) return std::nullopt;
    try {
        auto text = store->getString(key);
        // The nesting check works on the raw text and so has to come before the parse.
        if (!text || jsonNestingError(*text)) return std::nullopt;
        auto value = Json::parse(*text);
        if (!value.is_object()) return std::nullopt;
        return value;
    } catch (...) {
        // Malformed text makes Json::parse throw and ends here, so the caller sees the same absent
        // result as for a missing key.
        return std::nullopt;
    }
}

QFuture<bool> readyFalse() {
    return QtFuture::makeReadyFuture(false);
}

// What a step returns for a handle; onStore and afterStore choose their branch by whether this is
// a future.
template <typename F>
using StepOut = std::invoke_result_t<F&, const Preferences::StoreHandle&>;

// The parameters are taken by value because the coroutine keeps them across its waits; references
// to onStore's arguments could dangle once onStore has returned.
template <typename T, typename F>
QCoro::Task<T> afterStore(const QObject* owner, QFuture<Preferences::StoreHandle> store, F step) {
    const LifetimeGuard alive(owner);
    const Preferences::StoreHandle handle = co_await alive(store);
    if constexpr (detail::FutureOf<StepOut<F>>::value) {
        co_return co_await alive(step(handle));
    } else {
        co_return step(handle);
    }
}

// step(store) on the owner's thread once the store is open; what it gives,
// a value or a future of one, is the result. Cancelled when the owner goes
// first (a replaced instance), never left unfinished.
template <typename F>
auto onStore(const QObject* owner, const QFuture<Preferences::StoreHandle>& store, F step) {
    using Out = StepOut<F>;
    // A step's own future is unwrapped: one returning QFuture<bool>, as in saveConfigJson, gives
    // the caller QFuture<bool> and not a future inside a future. A step returning plain bool, as
    // in isInit, gives the same type.
    if constexpr (detail::FutureOf<Out>::value) {
        return asFuture(afterStore<typename detail::FutureOf<Out>::Value>(owner, store, std::move(step)));
    } else {
        return asFuture(afterStore<Out>(owner, store, std::move(step)));
    }
}

}  // namespace

Preferences::Preferences(QFuture<StoreHandle> store, QObject* parent) : QObject(parent), store_(std::move(store)) {}

QFuture<bool> Preferences::isInit() {
    return onStore(this, store_, [](const StoreHandle& store) { return store != nullptr; });
}

QFuture<std::optional<Json>> Preferences::getConfigMap() {
    return onStore(this, store_, [this](const StoreHandle& store) -> std::optional<Json> {
        if (!store) return std::nullopt;
        std::optional<Json> stored;
        try {
            stored = store->get(kConfigKey);
        } catch (...) {
            // A read that throws leaves no text to keep, so nothing is put aside here.
            return std::nullopt;
        }
        if (!stored) return std::nullopt;
        // The type test must come first, since get_ref throws on a value that is not a string. A
        // stored number 5 skips the parse, and the text "[1]" parses but is no object; both go on
        // to keepDamagedConfig.
        if (stored->is_string() && !jsonNestingError(stored->get_ref<const std::string&>())) {
            try {
                auto value = Json::parse(stored->get_ref<const std::string&>());
                if (value.is_object()) return value;
            } catch (const Json::exception&) {
            }
        }
        keepDamagedConfig(store, *stored);
        return std::nullopt;
    });
}

// The defaults are about to replace a document the user may still want: the
// damaged text goes under a key of its own, once, and the user is told.
void Preferences::keepDamagedConfig(const StoreHandle& store, const Json& damaged) {
    const std::string text = damaged.is_string() ? damaged.get<std::string>() : damaged.dump();
    if (text.empty()) return;
    for (const auto& key : store->keys()) {
        // rfind with position 0 can match only at the start, so this skips keys that do not begin
        // with the prefix.
        if (key.rfind(damagedConfigPrefix, 0) != 0) continue;
        const auto kept = store->get(key);
        // The same text is already kept, so repeated reads of one damaged config add no more
        // copies and emit no second signal. damagedConfigKey_ is left as it was.
        if (kept && kept->is_string() && kept->get_ref<const std::string&>() == text) return;
    }
    const std::string stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toStdString();
    std::string key = damagedConfigPrefix + stamp;
    // The stamp counts whole seconds, so a different damaged text kept within the same second
    // would overwrite the first. It gets the suffix "-2" instead, and the next one "-3".
    for (int n = 2; store->containsKey(key); ++n) key = damagedConfigPrefix + stamp + "-" + std::to_string(n);
    // Later writes carry this key too, so it reaches the file even if this
    // write is overtaken by the next save.
    store->setString(key, text);
    // Set before the signal, so that a slot calling damagedConfigKey() already sees the new key.
    damagedConfigKey_ = QString::fromStdString(key);
    diagnosticLog().event("Preferences", "config_damaged", DiagnosticLogLevel::warning, "kept", {}, Json{{"key", key}});
    emit configDamaged(damagedConfigKey_);
}

QFuture<bool> Preferences::saveConfigJson(const Json& config) {
    // The text is made before waiting for the store: the caller's document may change or be
    // destroyed by the time the step runs.
    const std::string text = config.dump();
    return onStore(this, store_, [text](const StoreHandle& store) {
        if (!store) return readyFalse();
        return store->setString(kConfigKey, text);
    });
}

QFuture<std::int64_t> Preferences::getVersion() {
    return onStore(this, store_, [](const StoreHandle& store) -> std::int64_t {
        if (!store) return 0;
        return store->getInt(kVersionKey).value_or(0);
    });
}

QFuture<void> Preferences::setVersion() {
    const auto write = [](const StoreHandle& store) {
        if (!store) return readyFalse();
        return store->setInt(kVersionKey, currentVersion);
    };
    return onStore(this, store_, write)
        .then([](bool ok) {
            // QFuture<void> has no value to carry the false, so the failure travels as an
            // exception.
            if (!ok) throw StoreError("the settings store could not store the version");
        });
}

QFuture<std::optional<Json>> Preferences::getClashConfigMap() {
    return onStore(this, store_, [](const StoreHandle& store) { return readObjectText(store, kClashConfigKey); });
}

QFuture<void> Preferences::clearClashConfig() {
    const auto write = [](const StoreHandle& store) {
        if (!store) return readyFalse();
        return store->remove(kClashConfigKey);
    };
    // A false result and a std::exception both end in a log entry and a normally finished future.
    // Cancellation is not a failure, so it skips both handlers and still reaches the caller.
    return onStore(this, store_, write)
        .then([](bool ok) {
            // The converted settings are stored by now; a leftover old entry is
            // only noise, so the migration goes on and the failure is logged.
            if (!ok) diagnosticLog().event("Storage", "clear_clash_config_failed", DiagnosticLogLevel::warning);
        })
        .onFailed([](const std::exception& e) {
            diagnosticLog().event("Storage", "clear_clash_config_failed", DiagnosticLogLevel::warning, {}, {},
                                  Json{{"error", e.what()}});
        });
}

QFuture<void> Preferences::clearPreferences() {
    const auto write = [](const StoreHandle& store) {
        if (!store) return readyFalse();
        return store->clear();
    };
    return onStore(this, store_, write)
        .then([](bool ok) {
            if (!ok) throw StoreError("the settings store could not be cleared");
        });
}

namespace {

std::mutex& instanceMutex() {
    static std::mutex m;
    return m;
}

std::unique_ptr<Preferences>& instanceSlot() {
    static std::unique_ptr<Preferences> slot;
    return slot;
}

}  // namespace

Preferences& preferences() {
    // The lock covers finding or making the instance, not the use of the returned reference.
    std::lock_guard lock(instanceMutex());
    auto& slot = instanceSlot();
    if (!slot) slot = std::make_unique<Preferences>(sharedPreferences());
    return *slot;
}

void installPreferences(std::unique_ptr<Preferences> instance) {
    std::lock_guard lock(instanceMutex());
    // The assignment destroys the previous instance, so references obtained earlier from
    // preferences() dangle. This happens with the lock held: anything run by that destruction must
    // not call preferences(), because the mutex is not recursive.
    instanceSlot() = std::move(instance);
}

}  // namespace tessarin
