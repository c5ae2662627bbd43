#pragma once

#include "providers/container/async_value.h"
#include "providers/container/element.h"

#include <functional>
#include <memory>
#include <utility>

namespace tessarin {

namespace detail {
template <typename H>
class NotifierElement;
}

// A state holder: build() gives the initial state; state() reads it,
// setState() replaces it (assignment). Private fields are set in the
// constructor, before the first build; operations are plain member
// functions. Declare its entry beside it:
//
//   class Counter final : public AutoDisposeNotifierMixin<int> {
//   public:
//       int build() override { return 0; }
//       void increment() { update([](int n) { return n + 1; }); }
//   };
//   inline constexpr Provider<Counter> counterProvider{"counterProvider", Lifetime::keepAlive};
template <typename S>
class Notifier {
public:
    using State = S;

    Notifier() = default;
    virtual ~Notifier() = default;
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    virtual S build() = 0;

    [[nodiscard]] const S& state() const { return element_->current(); }
    // Always stores `next`; listeners are told when updateShouldNotify says so.
    void setState(S next) { element_->setValue(std::move(next)); }

    // The notify rule; a holder may narrow it (element-wise lists, say).
    [[nodiscard]] virtual bool updateShouldNotify(const S& previous, const S& next) const {
        return NotifyRule<S>::differs(previous, next);
    }

protected:
    [[nodiscard]] Ref& ref() const { return element_->ref(); }

private:
    template <typename>
    friend class detail::NotifierElement;
    detail::StateElement<S>* element_ = nullptr;
};

template <typename S>
class AutoDisposeNotifierMixin : public Notifier<S> {
public:
    // Stores fn(state) only when it differs from the state by the rule; an
    // equal result is dropped and the old object stays.
    template <typename F>
    void update(F&& fn) {
        S next = std::forward<F>(fn)(this->state());
        if (!this->updateShouldNotify(this->state(), next)) return;
        this->setState(std::move(next));
    }
};

// A holder whose state is loading, data or error.
template <typename T>
class AsyncNotifier : public Notifier<AsyncValue<T>> {
public:
    // The data, or what a loading or error state still carries, or fallback.
    [[nodiscard]] T valueOr(T fallback) const { return this->state().valueOr(std::move(fallback)); }
};

template <typename T>
class AsyncNotifierMixin : public AsyncNotifier<T> {
public:
    // Stores a data state, as an assignment would.
    void setValue(T value) { this->setState(AsyncValue<T>::data(std::move(value))); }
};

namespace detail {

template <typename H>
class NotifierElement final : public StateElement<typename H::State> {
public:
    using S = typename H::State;

    NotifierElement(StateContainer& container, std::string name, Lifetime lifetime, std::function<S()> seed)
        : StateElement<S>(container, std::move(name), lifetime), seed_(std::move(seed)) {}

    [[nodiscard]] H& holder() { return *holder_; }
    [[nodiscard]] bool differs(const S& previous, const S& next) const override {
        return holder_->updateShouldNotify(previous, next);
    }

protected:
    S compute() override {
        if (!holder_) {
            holder_ = std::make_unique<H>();
            static_cast<Notifier<S>&>(*holder_).element_ = this;
        }
        // An override replaces only the initial state; class and operations stay.
        return seed_ ? seed_() : holder_->build();
    }

private:
    std::function<S()> seed_;
    std::unique_ptr<H> holder_;
};

}  // namespace detail
}  // namespace tessarin
