#pragma once

#include "providers/container/notify_rule.h"
#include "providers/container/ref.h"
#include "providers/container/subscription.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

namespace tessarin {

enum class Lifetime { keepAlive, autoDispose };

namespace detail {

// Listeners see the previous state as a `const std::optional<S>*` and the
// next as a `const S*`; the typed wrappers cast them back.
using RawListener = std::function<void(const void* previous, const void* next)>;

// One live holder in a container: its listeners, what it watches, its
// dispose callbacks and its mount flag. The state itself lives in
// StateElement<S>.
class ElementBase : public std::enable_shared_from_this<ElementBase> {
public:
    ElementBase(StateContainer& container, std::string name, Lifetime lifetime);
    virtual ~ElementBase();
    ElementBase(const ElementBase&) = delete;
    ElementBase& operator=(const ElementBase&) = delete;

    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] Lifetime lifetime() const { return lifetime_; }
    [[nodiscard]] StateContainer& container() const { return *container_; }
    [[nodiscard]] bool isDisposed() const { return disposed_; }
    [[nodiscard]] bool isBuilding() const { return building_; }
    [[nodiscard]] std::uint64_t sequence() const { return sequence_; }

    ListenerId addListener(RawListener listener);
    void removeListener(ListenerId id);
    [[nodiscard]] std::size_t listenerCount() const { return listeners_.size(); }
    [[nodiscard]] bool disposable() const;

    // First build; throws what the build throws.
    void initialize();
    // A watched entry told a change: rebuild before the next read.
    void markDirty();
    void refreshIfDirty();
    void dispose();

    Ref& ref() { return ref_; }
    void addDependency(Subscription subscription) { dependencies_.push_back(std::move(subscription)); }
    void addDisposeCallback(std::function<void()> callback) { disposeCallbacks_.push_back(std::move(callback)); }

    // Set once by the container that owns the element.
    void setEntryType(std::type_index type) { entryType_ = type; }
    [[nodiscard]] std::type_index entryType() const { return entryType_; }
    void setUnregister(std::function<void()> unregister) { unregister_ = std::move(unregister); }
    void unregister();
    template <typename K>
    void setKey(K key) {
        key_ = std::make_shared<const K>(std::move(key));
        keyType_ = typeid(K);
    }
    template <typename K>
    [[nodiscard]] const K& key() const {
        if (!key_ || keyType_ != std::type_index(typeid(K)))
            throw std::logic_error("holder " + name_ + " has no family key of that type");
        return *static_cast<const K*>(key_.get());
    }

protected:
    // Computes and stores this generation's state. `initial` is false on a
    // rebuild, which tells the listeners when the rule says so.
    virtual void buildState(bool initial) = 0;
    // Writes from here on are ordinary writes again.
    void finishBuilding() { building_ = false; }
    void notify(const void* previous, const void* next);

private:
    void beginGeneration();
    void endGeneration();

    StateContainer* container_;
    std::string name_;
    Lifetime lifetime_;
    std::uint64_t sequence_;
    std::type_index entryType_ = typeid(void);
    std::shared_ptr<const void> key_;
    std::type_index keyType_ = typeid(void);
    std::function<void()> unregister_;

    std::map<ListenerId, RawListener> listeners_;
    ListenerId nextListenerId_ = 1;
    std::vector<Subscription> dependencies_;
    std::vector<std::function<void()>> disposeCallbacks_;
    std::shared_ptr<bool> mounted_;
    Ref ref_;
    bool building_ = false;
    bool dirty_ = false;
    bool disposed_ = false;
};

// The typed state of an element and the notify rule that guards it.
template <typename S>
class StateElement : public ElementBase {
public:
    using ElementBase::ElementBase;

    // The current state without refreshing (a write made during the build
    // counts already).
    [[nodiscard]] const S& current() const {
        if (pendingWrite_) return *pendingWrite_;
        if (!state_) throw std::logic_error("holder " + name() + " was read before its build finished");
        return *state_;
    }
    // The current state after a rebuild that became due.
    [[nodiscard]] const S& fresh() {
        refreshIfDirty();
        return current();
    }

    // Assignment: always stores the new object; listeners are told when the
    // rule says the two differ. A write during the build wins over the
    // build's result.
    void setValue(S next) {
        if (isBuilding() || !state_) {
            pendingWrite_ = std::move(next);
            if (!isBuilding()) commitPending();
            return;
        }
        std::optional<S> previous = std::exchange(state_, std::optional<S>(std::move(next)));
        if (differs(*previous, *state_)) notify(&previous, &*state_);
    }

    [[nodiscard]] virtual bool differs(const S& previous, const S& next) const {
        return NotifyRule<S>::differs(previous, next);
    }

protected:
    virtual S compute() = 0;

    void buildState(bool initial) override {
        std::optional<S> built;
        try {
            built = compute();
        } catch (...) {
            pendingWrite_.reset();
            throw;
        }
        if (!pendingWrite_) pendingWrite_ = std::move(built);  // a write made during the build wins
        finishBuilding();
        if (initial || !state_) {
            commitPending();
            return;
        }
        std::optional<S> previous = std::exchange(state_, std::move(pendingWrite_));
        pendingWrite_.reset();
        if (differs(*previous, *state_)) notify(&previous, &*state_);
    }

private:
    void commitPending() {
        state_ = std::move(pendingWrite_);
        pendingWrite_.reset();
    }

    std::optional<S> state_;
    std::optional<S> pendingWrite_;
};

// A read-only holder whose value is a function of its reference.
template <typename T>
class DerivedElement final : public StateElement<T> {
public:
    DerivedElement(StateContainer& container, std::string name, Lifetime lifetime, std::function<T(Ref&)> compute)
        : StateElement<T>(container, std::move(name), lifetime), compute_(std::move(compute)) {}

protected:
    T compute() override { return compute_(this->ref()); }

private:
    std::function<T(Ref&)> compute_;
};

}  // namespace detail
}  // namespace tessarin
