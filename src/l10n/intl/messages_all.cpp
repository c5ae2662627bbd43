/*
 * Keeps one process-wide state behind one mutex: the current locale name, the catalogues
 * registered so far and the last catalogue looked up. A load registers catalogues through
 * initializeMessages and then sets the name; later reads match that name against the registered
 * ones and share the result. The lock is taken in the exported functions, never in the helpers.
 */
#include "l10n/intl/messages_all.h"

#include <QMap>

#include <mutex>
#include <optional>

namespace tessarin::intl {
namespace {

// Lookups normally come from the UI thread; the lock only keeps a stray
// read from a worker from racing the one-entry cache.
struct State {
    std::mutex mutex;
    std::optional<QString> currentName;
    std::optional<QMap<QString, std::shared_ptr<const MessageLookup>>> registry;
    std::optional<QString> cachedName;
    std::shared_ptr<const MessageLookup> cachedCatalogue;
};

State& state() {
    static State instance;
    return instance;
}

std::shared_ptr<const MessageLookup> findExact(const QString& name) {
    return builtInCatalogue(name);
}

bool messagesExistFor(const QString& name) {
    try {
        return findExact(name) != nullptr;
    } catch (...) {
        // A catalogue that throws while being built counts as one that does not exist.
        return false;
    }
}

std::shared_ptr<const MessageLookup> findGeneratedMessagesFor(const QString& name) {
    const auto matched = verifiedLocale(name, messagesExistFor);
    if (!matched) return nullptr;
    return findExact(*matched);
}

// The caller must hold the mutex, which is not recursive. A failed match is cached like a found
// catalogue, as a null pointer under its name, so repeated misses skip the search too.
std::shared_ptr<const MessageLookup> catalogueLocked(State& s) {
    const QString name = s.currentName.value_or(QStringLiteral("en_US"));
    s.currentName = name;
    // An empty cachedName never equals a name, so a reset forces a new search.
    if (s.cachedName == name) return s.cachedCatalogue;
    std::shared_ptr<const MessageLookup> found;
    if (s.registry) {
        const auto& registry = *s.registry;
        const QString key =
            verifiedLocale(name, [&](const QString& candidate) { return registry.contains(candidate); })
                .value_or(name);
        found = registry.value(key);
    }
    s.cachedName = name;
    s.cachedCatalogue = found;
    return found;
}

}  // namespace

QString currentLocaleName() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.currentName) s.currentName = QStringLiteral("en_US");
    return *s.currentName;
}

void setCurrentLocaleName(const QString& name) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.currentName = name;
}

bool initializeMessages(const QString& localeName) {
    const auto matched = verifiedLocale(localeName, [](const QString& name) { return catalogueNames().contains(name); });
    if (!matched) return false;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.registry) s.registry.emplace();
    // A second load of a registered name changes nothing, so the cache stays valid.
    if (s.registry->contains(*matched)) return true;
    const QString canonical = canonicalizedLocale(*matched);
    if (auto catalogue = findGeneratedMessagesFor(canonical)) {
        // Both spellings share one catalogue; when they are equal, the second insert just replaces
        // the first.
        s.registry->insert(*matched, catalogue);
        s.registry->insert(canonical, catalogue);
    }
    // A cached miss may now have a catalogue.
    s.cachedName.reset();
    s.cachedCatalogue.reset();
    // True means the name matched, even when no catalogue could be inserted.
    return true;
}

std::shared_ptr<const MessageLookup> currentCatalogue() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return catalogueLocked(s);
}

QString message(const QString& word) {
    const auto catalogue = currentCatalogue();
    return catalogue ? catalogue->lookup(word) : word;
}

bool registryExists() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.registry.has_value();
}

QStringList registeredNames() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.registry ? s.registry->keys() : QStringList{};
}

void resetForTesting() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.currentName.reset();
    s.registry.reset();
    s.cachedName.reset();
    s.cachedCatalogue.reset();
}

}  // namespace tessarin::intl
