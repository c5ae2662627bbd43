#pragma once

// The application's reactive state container. Everything here runs on the
// UI event loop; nothing is locked.
//
//   auto& c = globalState().container();
//   int n = c.read(counterProvider);                       // once
//   c.holder(counterProvider).increment();                 // operations
//   c.watch(widget, counterProvider, [=](int n) { ... });  // now and on change, until widget dies
//   c.listen(manager, select(settingsProvider, [](const AppSettingProps& s) { return s.autoLaunch; }),
//            [](const std::optional<bool>& previous, const bool& next) { ... });

#include "providers/container/entries.h"
#include "common/error_sink.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessarin {

class StateContainer final : public QObject {
    Q_OBJECT

public:
    // The root container, seeded by the overrides in order.
    explicit StateContainer(std::vector<Override> overrides = {}, QObject* parent = nullptr);
    // A nested scope over `owner`'s subtree: the entries it overrides get
    // holders of their own here; everything else comes from `parentScope`.
    // It is disposed with `owner`.
    StateContainer(StateContainer& parentScope, std::vector<Override> overrides, QObject* owner);
    ~StateContainer() override;

    // Lets the views under `viewRoot` find this container without owning it.
    void attachTo(QObject* viewRoot);
    // The nearest scope or attached container above (or at) `object`.
    [[nodiscard]] static StateContainer* of(const QObject* object);

    [[nodiscard]] bool isRoot() const { return parent_.isNull() && !nested_; }
    [[nodiscard]] StateContainer& root();

    template <typename E>
    [[nodiscard]] auto read(const E& entry);
    template <typename E>
        requires detail::HasHolder<E>
    [[nodiscard]] typename E::Holder& holder(const E& entry);

    // `onChange(const std::optional<V>& previous, const V& next)`; previous
    // is empty only for the immediate call.
    template <typename E, typename F>
    [[nodiscard]] Subscription listen(const E& entry, F&& onChange, Fire fire = Fire::onChange);
    // The same, closed when `owner` is destroyed.
    template <typename E, typename F>
    void listen(QObject* owner, const E& entry, F&& onChange, Fire fire = Fire::onChange);
    // `onValue(const V& value)` now and after every change, until `owner` dies.
    template <typename E, typename F>
    void watch(QObject* owner, const E& entry, F&& onValue);

    // Whether the entry currently has a live holder here or in a parent.
    template <typename E>
    [[nodiscard]] bool contains(const E& entry) const;

    // Disposes the auto-dispose holders that nobody holds any more. Posted
    // to the event loop whenever one becomes due; tests may call it.
    void flushDisposals();

private:
    friend class detail::ElementBase;
    friend class Ref;

    template <typename E>
    std::shared_ptr<detail::StateElement<typename E::Value>> elementOf(const E& entry);
    template <typename E>
    std::shared_ptr<detail::StateElement<typename E::Value>> ownElement(const E& entry, const Override* seed);
    template <typename E>
    [[nodiscard]] std::shared_ptr<detail::ElementBase> findOwn(const E& entry) const;
    template <typename E>
    [[nodiscard]] const Override* findOverride(const E& entry) const;

    template <typename V, typename F>
    Subscription subscribe(const std::shared_ptr<detail::StateElement<V>>& element, F&& onChange, Fire fire);
    template <typename E, typename F>
    Subscription subscribeTo(const E& entry, F&& onChange, Fire fire);
    // A selection's subscription; `last` is the projection it compares the
    // next one with.
    template <typename E, typename F>
    Subscription subscribeSelection(const E& entry, F&& onChange, Fire fire,
                                    std::shared_ptr<typename E::Value>& last);

    void scheduleDisposal(std::weak_ptr<detail::ElementBase> element);
    void queueRefresh(std::weak_ptr<detail::ElementBase> element);
    void beginNotify() { ++notifyDepth_; }
    void endNotify();
    void flushRefreshes();
    std::uint64_t nextSequence() { return ++root().sequence_; }

    struct FamilyTableBase {
        virtual ~FamilyTableBase() = default;
        virtual void collect(std::vector<std::shared_ptr<detail::ElementBase>>& out) const = 0;
    };
    template <typename K>
    struct FamilyTable final : FamilyTableBase {
        struct Hash {
            std::size_t operator()(const K& k) const { return hashOf(k); }
        };
        std::unordered_map<K, std::shared_ptr<detail::ElementBase>, Hash> members;
        void collect(std::vector<std::shared_ptr<detail::ElementBase>>& out) const override {
            for (const auto& [key, element] : members) out.push_back(element);
        }
    };

    QPointer<StateContainer> parent_;
    bool nested_ = false;
    std::vector<Override> overrides_;
    std::unordered_map<std::string, std::shared_ptr<detail::ElementBase>> singles_;
    std::unordered_map<std::string, std::unique_ptr<FamilyTableBase>> families_;

    std::vector<std::weak_ptr<detail::ElementBase>> pendingDisposals_;
    bool disposalPosted_ = false;
    // Refresh bookkeeping lives in the root, shared by its scopes.
    std::deque<std::weak_ptr<detail::ElementBase>> refreshQueue_;
    int notifyDepth_ = 0;
    bool flushing_ = false;
    std::uint64_t sequence_ = 0;
};

// --- container templates ------------------------------------------------------------

template <typename E>
const Override* StateContainer::findOverride(const E& entry) const {
    for (const auto& o : overrides_) {
        if (o.name() != entry.name) continue;
        if constexpr (detail::IsMember<E>) {
            if (o.matchesKey(entry.key)) return &o;
        } else if (!o.hasKey()) {
            return &o;
        }
    }
    return nullptr;
}

template <typename E>
std::shared_ptr<detail::ElementBase> StateContainer::findOwn(const E& entry) const {
    if constexpr (detail::IsMember<E>) {
        using K = typename E::Key;
        auto table = families_.find(std::string(entry.name));
        if (table == families_.end()) return nullptr;
        const auto& members = static_cast<const FamilyTable<K>&>(*table->second).members;
        auto it = members.find(entry.key);
        return it == members.end() ? nullptr : it->second;
    } else {
        auto it = singles_.find(std::string(entry.name));
        return it == singles_.end() ? nullptr : it->second;
    }
}

template <typename E>
std::shared_ptr<detail::StateElement<typename E::Value>> StateContainer::elementOf(const E& entry) {
    StateContainer* home = this;
    const Override* seed = home->findOverride(entry);
    while (!seed && home->nested_) {
        if (!home->parent_) throw std::logic_error("nested scope outlived its parent container");
        home = home->parent_.data();
        seed = home->findOverride(entry);
    }
    return home->ownElement(entry, seed);
}

template <typename E>
std::shared_ptr<detail::StateElement<typename E::Value>> StateContainer::ownElement(const E& entry,
                                                                                     const Override* seed) {
    using V = typename E::Value;
    if (auto existing = findOwn(entry)) {
        if (existing->entryType() != std::type_index(typeid(E)))
            throw std::logic_error("two entries are named " + std::string(entry.name));
        return std::static_pointer_cast<detail::StateElement<V>>(existing);
    }
    auto element = entry.makeElement(*this, seed ? seed->template seed<V>() : std::function<V()>{});
    element->setEntryType(typeid(E));
    if constexpr (detail::IsMember<E>) {
        using K = typename E::Key;
        auto& slot = families_[std::string(entry.name)];
        if (!slot) slot = std::make_unique<FamilyTable<K>>();
        auto* table = static_cast<FamilyTable<K>*>(slot.get());
        table->members.emplace(entry.key, element);
        element->setKey(entry.key);
        element->setUnregister([table, key = entry.key] { table->members.erase(key); });
    } else {
        singles_.emplace(std::string(entry.name), element);
        element->setUnregister([this, name = std::string(entry.name)] { singles_.erase(name); });
    }
    try {
        element->initialize();
    } catch (...) {
        element->unregister();
        element->dispose();
        throw;
    }
    if (element->disposable()) scheduleDisposal(element);
    return element;
}

template <typename E>
auto StateContainer::read(const E& entry) {
    if constexpr (detail::IsSelection<E>) {
        return entry.project(elementOf(entry.entry)->fresh());
    } else {
        typename E::Value value = elementOf(entry)->fresh();
        return value;
    }
}

template <typename E>
    requires detail::HasHolder<E>
typename E::Holder& StateContainer::holder(const E& entry) {
    auto element = elementOf(entry);
    element->refreshIfDirty();
    return static_cast<detail::NotifierElement<typename E::Holder>&>(*element).holder();
}

template <typename V, typename F>
Subscription StateContainer::subscribe(const std::shared_ptr<detail::StateElement<V>>& element, F&& onChange,
                                       Fire fire) {
    auto callback = std::make_shared<std::function<void(const std::optional<V>&, const V&)>>(
        std::forward<F>(onChange));
    const auto id = element->addListener([callback](const void* previous, const void* next) {
        (*callback)(*static_cast<const std::optional<V>*>(previous), *static_cast<const V*>(next));
    });
    Subscription subscription(element, id);
    if (fire == Fire::immediately) (*callback)(std::nullopt, element->fresh());
    return subscription;
}

template <typename E, typename F>
Subscription StateContainer::subscribeSelection(const E& entry, F&& onChange, Fire fire,
                                                std::shared_ptr<typename E::Value>& last) {
    using P = typename E::Value;
    auto element = elementOf(entry.entry);
    last = std::make_shared<P>(entry.project(element->fresh()));
    std::function<void(const std::optional<P>&, const P&)> callback = std::forward<F>(onChange);
    auto id = element->addListener([last, project = entry.project, callback](const void*, const void* next) {
        using V = typename E::Source::Value;
        P projected = project(*static_cast<const V*>(next));
        if (!NotifyRule<P>::differs(*last, projected)) return;
        std::optional<P> previous(std::exchange(*last, std::move(projected)));
        callback(previous, *last);
    });
    Subscription subscription(element, id);
    if (fire == Fire::immediately) callback(std::nullopt, *last);
    return subscription;
}

template <typename E, typename F>
Subscription StateContainer::subscribeTo(const E& entry, F&& onChange, Fire fire) {
    if constexpr (detail::IsSelection<E>) {
        std::shared_ptr<typename E::Value> last;
        return subscribeSelection(entry, std::forward<F>(onChange), fire, last);
    } else {
        return subscribe(elementOf(entry), std::forward<F>(onChange), fire);
    }
}

template <typename E, typename F>
Subscription StateContainer::listen(const E& entry, F&& onChange, Fire fire) {
    return subscribeTo(entry, std::forward<F>(onChange), fire);
}

namespace detail {
// Holds a subscription for the life of its QObject parent.
class SubscriptionGuard final : public QObject {
public:
    SubscriptionGuard(Subscription subscription, QObject* owner)
        : QObject(owner), subscription_(std::move(subscription)) {}

private:
    Subscription subscription_;
};
}  // namespace detail

template <typename E, typename F>
void StateContainer::listen(QObject* owner, const E& entry, F&& onChange, Fire fire) {
    if (!owner) throw std::logic_error("a listener needs an owner");
    new detail::SubscriptionGuard(subscribeTo(entry, std::forward<F>(onChange), fire), owner);
}

template <typename E, typename F>
void StateContainer::watch(QObject* owner, const E& entry, F&& onValue) {
    listen(
        owner, entry,
        [onValue = std::forward<F>(onValue)](const auto&, const auto& next) { onValue(next); }, Fire::immediately);
}

template <typename E>
bool StateContainer::contains(const E& entry) const {
    const StateContainer* home = this;
    while (home) {
        if (home->findOverride(entry) || !home->nested_) return home->findOwn(entry) != nullptr;
        home = home->parent_.data();
    }
    return false;
}

// --- reference templates --------------------------------------------------------------

template <typename E>
auto Ref::read(const E& entry) const {
    return container().read(entry);
}

template <typename E>
auto& Ref::holder(const E& entry) const {
    return container().holder(entry);
}

template <typename E>
auto Ref::watch(const E& entry) const {
    if (!element_->isBuilding()) throw std::logic_error("watch belongs in a build; operations read");
    auto* self = element_;
    const auto changed = [self](const auto&, const auto&) { self->markDirty(); };
    if constexpr (detail::IsSelection<E>) {
        // The projection is made once and shared: a second one (as a read
        // would make) can hold a second copy of a large value, such as the
        // groups with every proxy, for as long as this build lives.
        std::shared_ptr<typename E::Value> last;
        element_->addDependency(container().subscribeSelection(entry, changed, Fire::onChange, last));
        return typename E::Value(*last);
    } else {
        element_->addDependency(container().subscribeTo(entry, changed, Fire::onChange));
        return container().read(entry);
    }
}

template <typename E, typename F>
void Ref::listen(const E& entry, F&& onChange, Fire fire) const {
    element_->addDependency(container().subscribeTo(entry, std::forward<F>(onChange), fire));
}

template <typename K>
const K& Ref::key() const {
    return element_->key<K>();
}

}  // namespace tessarin
