#pragma once

#include "providers/container/subscription.h"

#include <functional>
#include <memory>

namespace tessarin {

class StateContainer;
namespace detail {
class ElementBase;
}

// What a holder or a derived computation reaches the container through.
// One reference per build: after a rebuild or disposal the old one answers
// mounted() == false. Copyable, so a continuation can keep it and check
// mounted() before anything else.
class Ref final {
public:
    Ref() = default;
    Ref(detail::ElementBase* element, std::shared_ptr<bool> mounted);

    // The entry's current value, once; does not keep it alive.
    template <typename E>
    [[nodiscard]] auto read(const E& entry) const;
    // The holder object of an entry, to call its operations.
    template <typename E>
    [[nodiscard]] auto& holder(const E& entry) const;
    // The value, and a rebuild of this holder when the entry (or the
    // selected part) tells a change.
    template <typename E>
    [[nodiscard]] auto watch(const E& entry) const;
    // A listener that lives until this holder is disposed or rebuilt.
    template <typename E, typename F>
    void listen(const E& entry, F&& onChange, Fire fire = Fire::onChange) const;

    // Runs when the holder is disposed or before it is rebuilt.
    void onDispose(std::function<void()> callback) const;
    [[nodiscard]] bool mounted() const { return mounted_ && *mounted_; }
    [[nodiscard]] MountToken mountToken() const { return MountToken(mounted_); }

    // The family key of this holder.
    template <typename K>
    [[nodiscard]] const K& key() const;

    [[nodiscard]] StateContainer& container() const;

private:
    detail::ElementBase* element_ = nullptr;
    std::shared_ptr<bool> mounted_;
};

}  // namespace tessarin
