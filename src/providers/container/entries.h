/*
 * Describes holders as plain values and turns them into live elements on request. Calling a family
 * with a key gives a member value, and makeElement() on an entry or member builds the element that
 * holds the state, with an optional seed that stands in for the initial or computed value.
 * Overrides carry such seeds with their types erased, so one Override type serves all entries; the
 * types are checked again when key or seed is taken out. Selections wrap an entry with a
 * projection and have no element of their own.
 */
#pragma once

// Entries: the process-wide declarations of holders. An entry is a small
// constant value; two entries with the same name are the same entry, so a
// name is declared once (the holder's class in lower camel case + "Provider").
//
//   inline constexpr Provider<Logs> logsProvider{"logsProvider", Lifetime::keepAlive};
//   inline constexpr ProviderFamily<ProxyGroups, std::int64_t> proxyGroupsProvider{"proxyGroupsProvider"};
//   inline constexpr Derived<bool> isStartProvider{"isStartProvider", Lifetime::autoDispose,
//       [](Ref& ref) { return ref.watch(runTimeProvider).has_value(); }};
//
// A family is called with its key: proxyGroupsProvider(profileId).

#include "models/record.h"
#include "providers/container/notifier.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>

namespace tessarin {

// A replacement of one entry's initial state (or a derived entry's value),
// in the root container or in a nested scope.
class Override final {
public:
    // Erases V by keeping the seed behind a shared_ptr<const void> and its type beside it. Copies
    // of the override share that one seed object. The name is copied into a string, so the
    // override does not depend on the view it was given.
    template <typename V>
    [[nodiscard]] static Override of(std::string_view name, std::function<V()> seed) {
        Override o;
        o.name_ = name;
        o.valueType_ = typeid(V);
        o.seed_ = std::make_shared<const std::function<V()>>(std::move(seed));
        return o;
    }
    template <typename V, typename K>
    [[nodiscard]] static Override ofMember(std::string_view name, K key, std::function<V()> seed) {
        Override o = of<V>(name, std::move(seed));
        // Type and key are set together, since matchesKey() relies on the type before it casts the
        // pointer back.
        o.keyType_ = typeid(K);
        o.key_ = std::make_shared<const K>(std::move(key));
        return o;
    }

    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] bool hasKey() const { return key_ != nullptr; }
    template <typename K>
    [[nodiscard]] bool matchesKey(const K& key) const {
        // The types must be identical, not just comparable: a key stored as int 7 does not match a
        // std::int64_t 7. An override without a key matches no key here.
        return key_ && keyType_ == std::type_index(typeid(K)) && *static_cast<const K*>(key_.get()) == key;
    }
    template <typename V>
    [[nodiscard]] std::function<V()> seed() const {
        // The cast below is valid only for the exact V given to of(), so a seed stored for int and
        // asked for as std::int64_t throws instead of being misread.
        if (valueType_ != std::type_index(typeid(V)))
            throw std::logic_error("override of " + name_ + " gives a value of another type");
        return *static_cast<const std::function<V()>*>(seed_.get());
    }

private:
    Override() = default;
    std::string name_;
    std::shared_ptr<const void> key_;
    std::type_index keyType_ = typeid(void);
    std::type_index valueType_ = typeid(void);
    std::shared_ptr<const void> seed_;
};

namespace detail {
// Gives the name followed by the key's text in parentheses, so members of one family can be told
// apart in element names and error reports.
template <typename K>
std::string memberText(std::string_view name, const K& key) {
    std::string out(name);
    out += '(';
    appendText(out, key);
    out += ')';
    return out;
}
}  // namespace detail

// --- holders -------------------------------------------------------------------

template <typename H>
struct Provider {
    using Holder = H;
    using Value = typename H::State;

    std::string_view name;
    Lifetime lifetime = Lifetime::autoDispose;

    [[nodiscard]] std::string toString() const { return std::string(name); }
    [[nodiscard]] Override overrideWith(std::function<Value()> seed) const {
        return Override::of<Value>(name, std::move(seed));
    }
    [[nodiscard]] Override overrideWithValue(Value seed) const {
        // The lambda returns a copy on each call, so a rebuild can run the seed again and get the
        // same value.
        return overrideWith([seed = std::move(seed)] { return seed; });
    }

    // An empty seed lets the holder's own build() give the state. With a seed, the holder object
    // is still created, so its operations work on the seeded state.
    [[nodiscard]] auto makeElement(StateContainer& c, std::function<Value()> seed) const {
        return std::make_shared<detail::NotifierElement<H>>(c, toString(), lifetime, std::move(seed));
    }
};

// One member of a family: {family, key}. Equal when family and key are.
template <typename H, typename K>
struct FamilyMember {
    using Holder = H;
    using Value = typename H::State;
    using Key = K;

    std::string_view name;
    Lifetime lifetime = Lifetime::autoDispose;
    K key;

    // Lifetime takes no part: members with the same name and key are equal even if their lifetimes
    // differ.
    bool operator==(const FamilyMember& other) const { return name == other.name && key == other.key; }
    [[nodiscard]] std::string toString() const { return detail::memberText(name, key); }
    [[nodiscard]] Override overrideWith(std::function<Value()> seed) const {
        return Override::ofMember<Value>(name, key, std::move(seed));
    }
    [[nodiscard]] Override overrideWithValue(Value seed) const {
        return overrideWith([seed = std::move(seed)] { return seed; });
    }

    [[nodiscard]] auto makeElement(StateContainer& c, std::function<Value()> seed) const {
        return std::make_shared<detail::NotifierElement<H>>(c, toString(), lifetime, std::move(seed));
    }
};

template <typename H, typename K>
struct ProviderFamily {
    std::string_view name;
    Lifetime lifetime = Lifetime::autoDispose;

    // Only makes a value; no element exists until makeElement() is called. The name is passed on
    // as a view, so its text must outlive the member, as a string literal does.
    [[nodiscard]] FamilyMember<H, K> operator()(K key) const { return {name, lifetime, std::move(key)}; }
};

// --- derived holders ---------------------------------------------------------------

template <typename T>
struct Derived {
    using Value = T;

    std::string_view name;
    Lifetime lifetime = Lifetime::autoDispose;
    // A plain function pointer keeps the entry usable as a constexpr constant; a lambda converts
    // to it only if it captures nothing.
    T (*compute)(Ref&) = nullptr;

    [[nodiscard]] std::string toString() const { return std::string(name); }
    [[nodiscard]] Override overrideWith(std::function<T()> value) const {
        return Override::of<T>(name, std::move(value));
    }
    [[nodiscard]] Override overrideWithValue(T value) const {
        return overrideWith([value = std::move(value)] { return value; });
    }

    [[nodiscard]] auto makeElement(StateContainer& c, std::function<T()> seed) const {
        // A null compute gives an empty function, which throws std::bad_function_call when the
        // element is built, unless a seed replaces it.
        std::function<T(Ref&)> fn = compute;
        // The seed ignores the reference, so an overridden entry watches nothing through it and
        // the original computation never runs.
        if (seed) fn = [seed = std::move(seed)](Ref&) { return seed(); };
        return std::make_shared<detail::DerivedElement<T>>(c, toString(), lifetime, std::move(fn));
    }
};

template <typename T, typename K>
struct DerivedMember {
    using Value = T;
    using Key = K;

    std::string_view name;
    Lifetime lifetime = Lifetime::autoDispose;
    T (*compute)(Ref&, const K&) = nullptr;
    K key;

    bool operator==(const DerivedMember& other) const { return name == other.name && key == other.key; }
    [[nodiscard]] std::string toString() const { return detail::memberText(name, key); }
    [[nodiscard]] Override overrideWith(std::function<T()> value) const {
        return Override::ofMember<T>(name, key, std::move(value));
    }
    [[nodiscard]] Override overrideWithValue(T value) const {
        return overrideWith([value = std::move(value)] { return value; });
    }

    [[nodiscard]] auto makeElement(StateContainer& c, std::function<T()> seed) const {
        // Function pointer and key are captured by copy, because the element usually outlives the
        // temporary member that a family call returns.
        std::function<T(Ref&)> fn = [compute = compute, key = key](Ref& ref) { return compute(ref, key); };
        if (seed) fn = [seed = std::move(seed)](Ref&) { return seed(); };
        return std::make_shared<detail::DerivedElement<T>>(c, toString(), lifetime, std::move(fn));
    }
};

template <typename T, typename K>
struct DerivedFamily {
    std::string_view name;
    Lifetime lifetime = Lifetime::autoDispose;
    T (*compute)(Ref&, const K&) = nullptr;

    [[nodiscard]] DerivedMember<T, K> operator()(K key) const { return {name, lifetime, compute, std::move(key)}; }
};

// --- selections ------------------------------------------------------------------------

// A projection of an entry; its watchers are told only when the projected
// value changes by the projected type's rule.
template <typename E, typename P>
struct Selection {
    using Value = P;
    using Source = E;

    E entry;
    std::function<P(const typename E::Value&)> project;
};

// P is the decayed result type, so a projection that returns a reference into the state yields its
// own copy, which can later be compared with a newer one.
template <typename E, typename F>
[[nodiscard]] auto select(E entry, F&& project) {
    using P = std::decay_t<std::invoke_result_t<F, const typename E::Value&>>;
    return Selection<E, P>{std::move(entry), std::forward<F>(project)};
}

namespace detail {
// These concepts tell entry kinds apart by shape: Selection alone declares Source, family members
// have a key field, and Holder is present where the state belongs to a holder class. Giving
// another entry type a member of one of these names would change how it is classified.
template <typename E>
concept IsSelection = requires { typename E::Source; };
template <typename E>
concept IsMember = requires(const E& e) { e.key; };
template <typename E>
concept HasHolder = requires { typename E::Holder; };
}  // namespace detail

}  // namespace tessarin

template <typename H, typename K>
struct std::hash<tessarin::FamilyMember<H, K>> {
    // Only the key is hashed. Equal members have equal keys, so this agrees with operator==;
    // members of two families with the same key share a hash and are told apart by name.
    std::size_t operator()(const tessarin::FamilyMember<H, K>& member) const { return tessarin::hashOf(member.key); }
};

template <typename T, typename K>
struct std::hash<tessarin::DerivedMember<T, K>> {
    // Leaves out the name for the same reason as above, which costs a collision but not
    // correctness.
    std::size_t operator()(const tessarin::DerivedMember<T, K>& member) const { return tessarin::hashOf(member.key); }
};
