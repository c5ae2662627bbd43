#pragma once

#include <cstdint>
#include <memory>

namespace tessarin {

namespace detail {
class ElementBase;
using ListenerId = std::uint64_t;
}  // namespace detail

// Whether a listener is also called at once with the current value.
enum class Fire { onChange, immediately };

// One listener on one holder. Closing it (or destroying it) removes the
// listener; an auto-dispose holder that nobody listens to any more is then
// disposed. Safe to outlive the holder and the container.
class [[nodiscard]] Subscription final {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<detail::ElementBase> element, detail::ListenerId id);
    ~Subscription();
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void close();
    [[nodiscard]] bool isActive() const;

private:
    std::weak_ptr<detail::ElementBase> element_;
    detail::ListenerId id_ = 0;
};

// Answers, also after an await, whether the holder that took it is still
// mounted: not disposed and not rebuilt since.
class MountToken final {
public:
    MountToken() = default;
    explicit MountToken(std::shared_ptr<const bool> flag) : flag_(std::move(flag)) {}
    [[nodiscard]] bool mounted() const { return flag_ && *flag_; }

private:
    std::shared_ptr<const bool> flag_;
};

}  // namespace tessarin
